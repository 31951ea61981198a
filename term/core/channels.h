// Channels: the numbered file channels of the terminal, with the serial line and the printer
// that channels 1 and 4 become.
#pragma once

#include <array>
#include <memory>

#include "platform/files.h"
#include "platform/printer.h"
#include "platform/serial.h"

namespace term {

// The numbered file channels.
enum Channel : int {
  kParameterChannel = 1,  // the parameter file and TTYID.RTY during start-up; then the line
  kSerialChannel = 1,
  kSendChannel = 2,  // the file being sent, and TXBUFFER.RTY
  kCaptureChannel = 3,
  kPrinterChannel = 4,
  kLogChannel = 5,
};
constexpr int kChannelCount = 5;

struct Channels {
  // File channels 1..5 (channel 1 holds a file only during start-up).
  std::array<std::unique_ptr<platform::File>, kChannelCount + 1> channel{};
  // Channel 1 once the serial line is open, and channel 4, the printer.
  platform::SerialDriver* serial = nullptr;
  platform::PrinterPort* printer = nullptr;

  // Closes every channel (files, serial line, printer).
  void CloseAllChannels();
  void CloseChannel(int n);
};

}  // namespace term
