// Time for the terminal: a monotonic millisecond count for line pacing and waits, and the DOS
// date and time of day, which the operator may set; setting only moves the terminal's own
// offset from the host clock, never the host clock itself.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace platform {

// Where time comes from: the host, or a simulated clock that tests advance.
class TimeSource {
 public:
  virtual ~TimeSource() = default;
  virtual std::int64_t MonotonicMs() const = 0;
  // Local wall time, in seconds since 1970-01-01 00:00 local time (the zone offset applied).
  virtual std::int64_t LocalSeconds() const = 0;
  // Universal time, in seconds since 1970-01-01 00:00 UTC. A source that knows no zone
  // keeps its local time on UTC.
  virtual std::int64_t UtcSeconds() const { return LocalSeconds(); }
  // Lets the simulated clock move on while the terminal "waits"; the host clock ignores it.
  virtual void Advance(std::int64_t /*ms*/) {}
  virtual bool Simulated() const { return false; }
  // Waits until one of `fds` is readable or `timeoutMs` has passed. The host clock (host/)
  // blocks in the system; a simulated clock moves on by the timeout (at least 1 ms) instead,
  // and any other source returns at once.
  virtual void WaitForInput(const std::vector<int>& fds, std::int64_t timeoutMs);
};

// Starts at a given local date and time; moves only when advanced.
class SimTime : public TimeSource {
 public:
  // Local time 1984-03-15 17:30:45 unless set otherwise.
  SimTime();
  std::int64_t MonotonicMs() const override { return ms_; }
  std::int64_t LocalSeconds() const override { return base_ + ms_ / 1000; }
  std::int64_t UtcSeconds() const override { return LocalSeconds() - zoneOffset_; }
  void Advance(std::int64_t ms) override { ms_ += ms; }
  bool Simulated() const override { return true; }
  // Sets the local wall time (keeps the monotonic count).
  void SetLocal(int year, int month, int day, int hour, int minute, int second);
  // Local time minus UTC, in seconds (New York in winter: -5 * 3600); 0 unless set.
  void SetZoneOffset(std::int64_t seconds) { zoneOffset_ = seconds; }

 private:
  std::int64_t base_ = 0;
  std::int64_t ms_ = 0;
  std::int64_t zoneOffset_ = 0;
};

// Gregorian calendar rules.
bool IsLeapYear(int year);
// Days in `month` (1..12) of `year`.
int DaysInMonth(int month, int year);

// Days since 1970-01-01 of a Gregorian date, and back.
std::int64_t DaysFromCivil(int y, int m, int d);
void CivilFromDays(std::int64_t days, int& y, int& m, int& d);

// The DOS clock: host local time (or universal time, once the station keeps UTC) plus the
// operator's offset.
class Clock {
 public:
  explicit Clock(TimeSource& source) : source_(source) {}

  std::int64_t MonotonicMs() const { return source_.MonotonicMs(); }
  TimeSource& source() { return source_; }
  const TimeSource& source() const { return source_; }

  // "MM-DD-YYYY" and "HH:MM:SS".
  std::string DateText() const;
  std::string TimeText() const;
  // Seconds field of the time of day.
  int Second() const;
  // The terminal's clock in universal time, seconds since 1970-01-01 00:00 UTC: as it runs
  // when it keeps universal time, else the operator's local setting moved by the host's zone
  // offset.
  std::int64_t UtcSeconds() const {
    return universal_ ? Now() : Now() - (source_.LocalSeconds() - source_.UtcSeconds());
  }

  // Set the time of day or the date; values out of range raise "Illegal function call"
  // (error 5) as DOS refused them. Years 1980..2099 as DOS allowed.
  void SetTime(int hour, int minute, int second);
  void SetDate(int month, int day, int year);

  // Runs on universal time instead of local time; the operator's offset stays.
  void KeepUniversalTime(bool on) { universal_ = on; }

 private:
  std::int64_t Now() const { return (universal_ ? source_.UtcSeconds() : source_.LocalSeconds()) + offset_; }
  TimeSource& source_;
  std::int64_t offset_ = 0;
  bool universal_ = false;
};

}  // namespace platform
