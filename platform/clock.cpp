// Host and simulated time sources and the settable DOS clock.
#include "platform/clock.h"

#include <algorithm>
#include <cstdio>

#include "platform/dos_error.h"

namespace platform {

// A zero or negative timeout still moves a simulated source on by 1 ms, so repeated waits advance
// its time.
void TimeSource::WaitForInput(const std::vector<int>& /*fds*/, std::int64_t timeoutMs) {
  if (Simulated()) Advance(std::max<std::int64_t>(timeoutMs, 1));
}

// Every fourth year is leap, except centuries not divisible by 400: 1900 is not leap, 2000 is.
bool IsLeapYear(int year) { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }

int DaysInMonth(int month, int year) {
  static const int kLen[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  // A month outside 1..12 yields 31 rather than an error.
  if (month < 1 || month > 12) return 31;
  return month == 2 && IsLeapYear(year) ? 29 : kLen[month - 1];
}

// Howard Hinnant's civil-date algorithms.
std::int64_t DaysFromCivil(int y, int m, int d) {
  // Counts January and February as the end of the previous year, so a leap day falls last in the
  // computed year.
  y -= m <= 2;
  const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
  const unsigned yoe = static_cast<unsigned>(y - era * 400);
  const unsigned doy = (153 * static_cast<unsigned>(m + (m > 2 ? -3 : 9)) + 2) / 5 + static_cast<unsigned>(d) - 1;
  const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  // The subtraction makes 1970-01-01 day 0: y becomes 1969, era 4, doe 135080, and 4*146097+135080
  // is 719468.
  return era * 146097 + static_cast<std::int64_t>(doe) - 719468;
}

void CivilFromDays(std::int64_t z, int& y, int& m, int& d) {
  z += 719468;
  const std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const unsigned doe = static_cast<unsigned>(z - era * 146097);
  const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const unsigned mp = (5 * doy + 2) / 153;
  d = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
  m = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
  y = static_cast<int>(static_cast<std::int64_t>(yoe) + era * 400 + (m <= 2));
}

SimTime::SimTime() { SetLocal(1984, 3, 15, 17, 30, 45); }

void SimTime::SetLocal(int year, int month, int day, int hour, int minute, int second) {
  // Subtracting the whole seconds already counted makes LocalSeconds equal the requested time at
  // once: with ms_ at 5500, base_ is set 5 seconds early.
  base_ = DaysFromCivil(year, month, day) * 86400 + hour * 3600 + minute * 60 + second - ms_ / 1000;
}

// Rounds toward negative infinity: FloorDiv(-1, 86400) is -1, not 0, so a second before 1970 lies
// on the previous day.
static std::int64_t FloorDiv(std::int64_t a, std::int64_t b) { return a / b - ((a % b != 0) && ((a < 0) != (b < 0))); }

std::string Clock::DateText() const {
  int y, m, d;
  CivilFromDays(FloorDiv(Now(), 86400), y, m, d);
  char buf[16];
  std::snprintf(buf, sizeof buf, "%02d-%02d-%04d", m, d, y);
  return buf;
}

std::string Clock::TimeText() const {
  std::int64_t s = Now() - FloorDiv(Now(), 86400) * 86400;
  char buf[16];
  std::snprintf(buf, sizeof buf, "%02d:%02d:%02d", static_cast<int>(s / 3600), static_cast<int>(s / 60 % 60),
                static_cast<int>(s % 60));
  return buf;
}

int Clock::Second() const {
  std::int64_t s = Now() - FloorDiv(Now(), 86400) * 86400;
  return static_cast<int>(s % 60);
}

void Clock::SetTime(int hour, int minute, int second) {
  if (hour < 0 || hour > 23 || minute < 0 || minute > 59 || second < 0 || second > 59)
    throw DosError(kIllegalFunctionCall, "no such time of day");
  std::int64_t now = Now();
  std::int64_t day = FloorDiv(now, 86400);
  std::int64_t target = day * 86400 + hour * 3600 + minute * 60 + second;
  // Only the offset moves, so the clock keeps running from the new setting: at 10:00:00,
  // SetTime(9, 30, 0) lowers offset_ by 1800.
  offset_ += target - now;
}

void Clock::SetDate(int month, int day, int year) {
  // SetDate(2, 29, 1981) raises error 5, since 1981 is not a leap year.
  if (year < 1980 || year > 2099 || month < 1 || month > 12 || day < 1 || day > DaysInMonth(month, year))
    throw DosError(kIllegalFunctionCall, "no such date");
  std::int64_t now = Now();
  std::int64_t secOfDay = now - FloorDiv(now, 86400) * 86400;
  std::int64_t target = DaysFromCivil(year, month, day) * 86400 + secOfDay;
  offset_ += target - now;
}

}  // namespace platform
