// The flood terminal unit and the wait-skipping clock.
#include "flood_device.h"

#include <algorithm>
#include <cmath>
#include <utility>

namespace bench {

FloodDevice::FloodDevice(const platform::TimeSource& time, std::string stream, double rate, std::size_t topUp)
    : time_(time), stream_(std::move(stream)), rate_(rate), topUp_(topUp) {
  // Replacing an empty stream keeps Deliver's stream_[pos_] valid.
  if (stream_.empty()) stream_ = "RY";
}

void FloodDevice::Start() {
  running_ = true;
  startMs_ = time_.MonotonicMs();
  // Counters and pacing restart from now, but pos_ is kept, so the stream carries on where it
  // stopped.
  offered_ = accepted_ = 0;
  peakQueue_ = 0;
}

void FloodDevice::Deliver(platform::SerialDriver& driver) {
  const std::size_t before = driver.BytesWaiting();
  driver.Receive(static_cast<std::uint8_t>(stream_[pos_]));
  // A byte counts as accepted only when the queue grew, which is how a byte lost to a full queue
  // is told apart.
  if (driver.BytesWaiting() > before) ++accepted_;
  ++offered_;
  if (++pos_ == stream_.size()) pos_ = 0;
}

void FloodDevice::Service(platform::SerialDriver& driver) {
  if (!running_) return;
  if (rate_ <= 0) {
    while (driver.BytesWaiting() < topUp_) Deliver(driver);
    peakQueue_ = std::max(peakQueue_, driver.BytesWaiting());
    return;
  }
  const auto elapsedMs = static_cast<double>(time_.MonotonicMs() - startMs_);
  // Bytes due since Start. At 100 bytes a second and 250 ms, 25 are due; a late call delivers the
  // missing ones in one burst.
  const auto due = static_cast<std::uint64_t>(rate_ * elapsedMs / 1000.0);
  while (offered_ < due) Deliver(driver);
  peakQueue_ = std::max(peakQueue_, driver.BytesWaiting());
}

std::int64_t FloodDevice::MsUntilEvent() const {
  if (!running_) return -1;
  if (rate_ <= 0) return 0;
  // When byte offered_ + 1 falls due: at 100 bytes a second with 25 offered, it is 260 ms, and at
  // 252 ms elapsed the wait is ceil(8) = 8 ms.
  const double nextMs = static_cast<double>(offered_ + 1) * 1000.0 / rate_;
  const double wait = nextMs - static_cast<double>(time_.MonotonicMs() - startMs_);
  return std::max<std::int64_t>(0, static_cast<std::int64_t>(std::ceil(wait)));
}

SkipWaitTime::SkipWaitTime()
    : origin_(std::chrono::steady_clock::now()),
      // 1984-03-15 17:30:45 local time, as the simulated clock starts.
      base_(platform::DaysFromCivil(1984, 3, 15) * 86400 + 17 * 3600 + 30 * 60 + 45) {}

std::int64_t SkipWaitTime::MonotonicMs() const {
  const auto worked = std::chrono::steady_clock::now() - origin_;
  return std::chrono::duration_cast<std::chrono::milliseconds>(worked).count() + skippedMs_;
}

}  // namespace bench
