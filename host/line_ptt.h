// Push-to-talk on RTS or DTR of a serial port, behind the common push-to-talk interface.
#pragma once

#include <cstdint>
#include <string>
#include <utility>

#include "platform/ptt.h"
#include "host/tty_device.h"

namespace host {

class LinePtt : public platform::Ptt {
 public:
  // Raises "Device Unavailable" (68) with the system's reason when the port cannot be opened.
  LinePtt(std::string path, std::uint8_t mcrLine) : line_(std::move(path), mcrLine) {}
  std::string Key(bool on) override;
  std::string Name() const override { return line_.path(); }

 private:
  host::PttLine line_;
};

}  // namespace host
