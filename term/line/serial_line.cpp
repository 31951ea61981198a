// The serial line: UART register addresses, opening the port, framing, speed divisor and the
// modem-control lines that key the transmitter.
#include "term/line/serial_line.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstddef>
#include <string>

#include "platform/dos_error.h"
#include "platform/serial.h"
#include "term/core/errors.h"
#include "term/core/key_actions.h"
#include "term/core/screen_layout.h"

namespace term {

namespace {

constexpr std::uint8_t kBaudotLineControl = 0x04;  // 5 data bits, 1.5 stop bits, no parity
constexpr std::uint8_t kModemLines = platform::uart::kMcrDtr | platform::uart::kMcrRts;
constexpr std::uint8_t kTransmitterIdle = platform::uart::kLsrThre | platform::uart::kLsrTemt;
constexpr int kLargestDivisor = 0xFFFF;  // the divisor latch is 16 bits wide

std::uint8_t Low8(int value) { return static_cast<std::uint8_t>(value & 0xFF); }

// A setting of 0, 1, 10 or 11: tens digit for Receive, units digit for Transmit.
bool AssertedInReceive(int16 setting) { return setting > 1; }
bool AssertedInTransmit(int16 setting) { return setting == 1 || setting == 11; }

}  // namespace

void DeriveLineControl(const Settings& settings, LineState& line) {
  line.comBase = settings.comBase;
  line.lcrPort = static_cast<std::uint16_t>(line.comBase + platform::uart::kLcr);
  line.ierPort = static_cast<std::uint16_t>(line.comBase + platform::uart::kIer);
  line.mcrPort = static_cast<std::uint16_t>(line.comBase + platform::uart::kMcr);
  line.lsrPort = static_cast<std::uint16_t>(line.comBase + platform::uart::kLsr);
  line.comName = settings.comPort == 1 ? "COM1" : "COM2";
  line.mcrReceiveBits = static_cast<int16>((AssertedInReceive(settings.rtsSetting) ? platform::uart::kMcrRts : 0) |
                                           (AssertedInReceive(settings.dtrSetting) ? platform::uart::kMcrDtr : 0));
  line.mcrTransmitBits = static_cast<int16>((AssertedInTransmit(settings.rtsSetting) ? platform::uart::kMcrRts : 0) |
                                            (AssertedInTransmit(settings.dtrSetting) ? platform::uart::kMcrDtr : 0));
}

void OpenSerialLine(StationIo io, const Settings& settings, LineState& line, ReceiveState& rx, TransmitState& tx) {
  // Reading the line status clears whatever the UART latched before the port was opened.
  (void)io.m.In(line.lsrPort);

  // The UART runs from the crystal the settings name (XTAL), so the divisors give the speeds
  // they were worked out for.
  io.m.SetUartClock(line.comBase, settings.uartClock);

  // The driver opens at 110 baud; speed and frame are programmed into the UART afterwards.
  // RTS is left down and no hand-shake line is waited for, except for a packet controller.
  const std::string options = settings.packetMode ? ":110,N,8,1" : ":110,N,7,2,RS,CS0,DS0,CD0";
  Attempt(io, [&] {
    platform::SerialDriver* driver = io.m.ComByName(line.comName);
    if (!driver) throw platform::DosError(platform::kDeviceUnavailable, line.comName);
    io.channels.serial = driver;
    io.channels.serial->Open(options);
    // A terminal unit that keys its own transmitter learns which lines mean Transmit.
    if (platform::SerialDevice* d = io.channels.serial->device()) {
      d->SetKeyingLines(static_cast<std::uint8_t>(line.mcrReceiveBits),
                        static_cast<std::uint8_t>(line.mcrTransmitBits));
    }
  });

  if (settings.packetMode) ToggleLineMode(io.m, io.layout, io.status, line, rx, tx);
  SetFraming(io.m, io.layout, io.status, settings, line);
  SetModemControlBits(io.m, line, line.mcrReceiveBits);
}

void SetFraming(platform::Machine& m, const ScreenLayout& layout, StatusLine& status, const Settings& settings,
                LineState& line) {
  const bool ascii = line.baudotMode == 0;
  m.Out(line.lcrPort, ascii ? Low8(settings.asciiLineControl) : kBaudotLineControl);
  status.keyLabels[kLabelMode] = ascii ? "ASCII " : "BAUDOT";
  line.speedIndex = 0;
  SetSpeed(m, layout, status, settings, line);
}

int SpeedDivisor(double uartClock, int rate) {
  if (rate <= 0) return 0;
  // Single precision, so that quotients close to a half round as the established divisor
  // tables have them.
  const float quotient = static_cast<float>(uartClock) / static_cast<float>(rate);
  if (!std::isfinite(quotient) || quotient < 0) return 0;
  if (quotient >= static_cast<float>(INT_MAX)) return INT_MAX;
  return static_cast<int>(std::lround(quotient));
}

void SetSpeed(platform::Machine& m, const ScreenLayout& layout, StatusLine& status, const Settings& settings,
              LineState& line) {
  const SpeedTable& table = settings.speeds[line.baudotMode == 0 ? kAsciiSpeeds : kBaudotSpeeds];
  const auto slot = static_cast<std::size_t>(std::clamp<int>(line.speedIndex + 1, 1, kMaxSpeeds));
  const int rate = table.rate[slot];
  status.keyLabels[kLabelSpeed] = table.label[slot];

  // A rate of 0 (or less) has no divisor: the UART keeps its speed. A divisor beyond the
  // 16-bit latch is held at the slowest speed the UART can run.
  const int divisor = SpeedDivisor(settings.uartClock, rate);
  if (divisor > 0) {
    const int latch = std::min(divisor, kLargestDivisor);
    const std::uint8_t ier = m.In(line.ierPort);
    m.Out(line.ierPort, 0);
    m.Out(line.lcrPort, static_cast<std::uint8_t>(m.In(line.lcrPort) | platform::uart::kLcrDlab));
    m.Out(line.comBase, Low8(latch % 256));
    m.Out(static_cast<std::uint16_t>(line.comBase + 1), Low8(latch / 256));
    m.Out(line.lcrPort, static_cast<std::uint8_t>(m.In(line.lcrPort) & ~platform::uart::kLcrDlab));
    m.Out(line.ierPort, ier);
  }
  DrawKeyLine(m.screen(), layout, status);
}

void SetModemControlBits(platform::Machine& io, const LineState& line, int bits) {
  const std::uint8_t kept = io.In(line.mcrPort) & static_cast<std::uint8_t>(~kModemLines);
  io.Out(line.mcrPort, static_cast<std::uint8_t>(kept | (bits & kModemLines)));
}

bool TransmitterEmpty(platform::Machine& io, const LineState& line) {
  return (io.In(line.lsrPort) & kTransmitterIdle) == kTransmitterIdle;
}

}  // namespace term
