// A benchmark terminal unit that floods the receive queue with a prepared byte stream, and a
// clock that follows the host while the loop works but skips its waits.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/clock.h"
#include "platform/serial.h"

namespace bench {

// Delivers `stream` (repeated without end) into the driver's receive queue. Paced: at
// `rate` bytes per second of the machine's clock, counted from Start(), whether the queue
// has room or not (bytes that find it full are lost and counted by the driver). Unpaced
// (rate 0): the queue is kept topped up to `topUp` bytes, so the loop never runs dry.
// Everything sent to the device is swallowed.
class FloodDevice : public platform::SerialDevice {
 public:
  FloodDevice(const platform::TimeSource& time, std::string stream, double rate, std::size_t topUp = 2048);

  std::string Name() const override { return "flood"; }
  void Configure(const platform::LineSettings&) override {}
  void SetModemControl(std::uint8_t) override {}
  bool ReadyToSend() const override { return true; }
  void Send(std::uint8_t) override { ++sent_; }
  bool TransmitterEmpty() const override { return true; }
  void Service(platform::SerialDriver& driver) override;
  // Unpaced: 0 (bytes are always there). Paced: the time until the next byte is due, so the
  // loop's idle waits stay shorter than the gap between two bytes.
  std::int64_t MsUntilEvent() const override;

  // Begins delivery now; nothing arrives before. Restarting resets the pacing and counters.
  void Start();
  void Stop() { running_ = false; }

  double rate() const { return rate_; }
  // Bytes offered to the driver, and those it took into its queue.
  std::uint64_t Offered() const { return offered_; }
  std::uint64_t Accepted() const { return accepted_; }
  std::uint64_t Sent() const { return sent_; }
  // Deepest the receive queue has been right after a delivery.
  std::size_t PeakQueue() const { return peakQueue_; }

 private:
  void Deliver(platform::SerialDriver& driver);

  const platform::TimeSource& time_;
  std::string stream_;
  double rate_;
  std::size_t topUp_;
  bool running_ = false;
  std::int64_t startMs_ = 0;
  std::size_t pos_ = 0;
  std::uint64_t offered_ = 0;
  std::uint64_t accepted_ = 0;
  std::uint64_t sent_ = 0;
  std::size_t peakQueue_ = 0;
};

// Host time in which waits cost nothing: the monotonic count follows the steady clock plus
// every wait the terminal asked for, and a wait returns at once. A paced flood then arrives
// at its real rate while the loop works, and a benchmark never sleeps through idle passes.
class SkipWaitTime : public platform::TimeSource {
 public:
  SkipWaitTime();
  std::int64_t MonotonicMs() const override;
  std::int64_t LocalSeconds() const override { return base_ + MonotonicMs() / 1000; }
  void Advance(std::int64_t ms) override { skippedMs_ += ms; }
  // Reported as simulated so that the machine's wait advances this clock instead of polling.
  bool Simulated() const override { return true; }
  std::int64_t SkippedMs() const { return skippedMs_; }

 private:
  std::chrono::steady_clock::time_point origin_;
  std::int64_t base_;
  std::int64_t skippedMs_ = 0;
};

}  // namespace bench
