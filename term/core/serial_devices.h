// Chooses the device behind a COM port from its command-line name.
#pragma once

#include <memory>
#include <string>

#include "platform/clock.h"
#include "platform/serial.h"

namespace term {

// "loop" gives the built-in loop-back terminal unit; anything else is a serial device path.
// Returns null with `error` set when the name cannot be used.
std::unique_ptr<platform::SerialDevice> MakeSerialDevice(const std::string& name, const platform::TimeSource& time,
                                                         std::string& error);

}  // namespace term
