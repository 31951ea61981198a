// Loop-back terminal unit paced at the line speed.
#include "platform/loop_device.h"

#include <algorithm>
#include <cmath>

namespace platform {

double LoopDevice::FrameMs() const {
  // A zero or negative speed falls back to 110 baud so the division never meets zero; at 110 baud,
  // 7 data bits, even parity and 2 stop bits a frame is 11 bits, 11 * 1000 / 110 = 100 ms.
  double baud = settings_.baud > 0 ? settings_.baud : 110.0;
  return settings_.BitsPerFrame() * 1000.0 / baud;
}

void LoopDevice::StartFrame(std::uint8_t b, double atMs) {
  shifting_ = true;
  shiftByte_ = b;
  frameEndMs_ = atMs + FrameMs();
}

void LoopDevice::Send(std::uint8_t b) {
  if (!shifting_) {
    StartFrame(b, static_cast<double>(time_.MonotonicMs()));
  } else {
    holding_ = true;
    holdByte_ = b;
  }
}

void LoopDevice::Service(SerialDriver& driver) {
  double now = static_cast<double>(time_.MonotonicMs());
  // A late service catches up several frames; each next frame starts at the previous frame's end,
  // not at now, so pacing does not drift.
  while (shifting_ && now >= frameEndMs_) {
    // Bits above the data width are dropped: with 7 data bits 0xC1 comes back as 0x41.
    auto mask = static_cast<std::uint8_t>((1u << settings_.dataBits) - 1);
    driver.Receive(shiftByte_ & mask);
    shifting_ = false;
    if (holding_) {
      holding_ = false;
      StartFrame(holdByte_, frameEndMs_);
    }
    // Refill the holding register at once, as the transmit interrupt would have.
    std::uint8_t next;
    if (shifting_ && !holding_ && driver.TakeOutput(next)) {
      holding_ = true;
      holdByte_ = next;
    }
  }
}

std::int64_t LoopDevice::MsUntilEvent() const {
  if (!shifting_) return -1;
  double wait = frameEndMs_ - static_cast<double>(time_.MonotonicMs());
  // Rounded up so a wait never ends before the frame does; a frame already over gives 0.
  return std::max<std::int64_t>(0, static_cast<std::int64_t>(std::ceil(wait)));
}

}  // namespace platform
