// The `loop` terminal unit: every byte sent comes back as received, after the time its
// frame takes on the line at the programmed speed.
#pragma once

#include "platform/clock.h"
#include "platform/serial.h"

namespace platform {

class LoopDevice : public SerialDevice {
 public:
  explicit LoopDevice(const TimeSource& time) : time_(time) {}
  std::string Name() const override { return "loop"; }
  void Configure(const LineSettings& s) override { settings_ = s; }
  void SetModemControl(std::uint8_t mcr) override { mcr_ = mcr; }
  bool ReadyToSend() const override { return !holding_; }
  void Send(std::uint8_t b) override;
  bool TransmitterEmpty() const override { return !shifting_ && !holding_; }
  void Service(SerialDriver& driver) override;
  std::int64_t MsUntilEvent() const override;

  const LineSettings& settings() const { return settings_; }
  std::uint8_t modemControl() const { return mcr_; }
  // Milliseconds one frame takes at the current settings.
  double FrameMs() const;

 private:
  void StartFrame(std::uint8_t b, double atMs);

  const TimeSource& time_;
  LineSettings settings_;
  std::uint8_t mcr_ = 0;
  bool shifting_ = false;
  std::uint8_t shiftByte_ = 0;
  double frameEndMs_ = 0;
  bool holding_ = false;
  std::uint8_t holdByte_ = 0;
};

}  // namespace platform
