// Device selection for the COM ports.
#include "term/serial_devices.h"

#include "platform/loop_device.h"

namespace term {

std::unique_ptr<platform::SerialDevice> MakeSerialDevice(const std::string& name, const platform::TimeSource& time,
                                                         std::string& error) {
  if (name == "loop") return std::make_unique<platform::LoopDevice>(time);
  error = "serial device paths are not supported yet; use 'loop'";
  return nullptr;
}

}  // namespace term
