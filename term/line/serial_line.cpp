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

void OpenSerialLine(Terminal& t) {
  // Reading the line status clears whatever the UART latched before the port was opened.
  (void)t.m.In(t.line.lsrPort);

  // The UART runs from the crystal the settings name (XTAL), so the divisors give the speeds
  // they were worked out for.
  t.m.SetUartClock(t.line.comBase, t.settings.uartClock);

  // The driver opens at 110 baud; speed and frame are programmed into the UART afterwards.
  // RTS is left down and no hand-shake line is waited for, except for a packet controller.
  const std::string options = t.settings.packetMode ? ":110,N,8,1" : ":110,N,7,2,RS,CS0,DS0,CD0";
  Attempt(t, [&] {
    platform::SerialDriver* driver = t.m.ComByName(t.line.comName);
    if (!driver) throw platform::DosError(platform::kDeviceUnavailable, t.line.comName);
    t.serial = driver;
    t.serial->Open(options);
    // A terminal unit that keys its own transmitter learns which lines mean Transmit.
    if (platform::SerialDevice* d = t.serial->device()) {
      d->SetKeyingLines(static_cast<std::uint8_t>(t.line.mcrReceiveBits), static_cast<std::uint8_t>(t.line.mcrTransmitBits));
    }
  });

  if (t.settings.packetMode) ToggleLineMode(t);
  SetFraming(t);
  SetModemControlBits(t.m, t.line, t.line.mcrReceiveBits);
}

void SetFraming(Terminal& t) {
  const bool ascii = t.line.baudotMode == 0;
  t.m.Out(t.line.lcrPort, ascii ? Low8(t.settings.asciiLineControl) : kBaudotLineControl);
  t.status.keyLabels[kLabelMode] = ascii ? "ASCII " : "BAUDOT";
  t.line.speedIndex = 0;
  SetSpeed(t);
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

void SetSpeed(Terminal& t) {
  const SpeedTable& table = t.settings.speeds[t.line.baudotMode == 0 ? kAsciiSpeeds : kBaudotSpeeds];
  const auto slot = static_cast<std::size_t>(std::clamp<int>(t.line.speedIndex + 1, 1, kMaxSpeeds));
  const int rate = table.rate[slot];
  t.status.keyLabels[kLabelSpeed] = table.label[slot];

  // A rate of 0 (or less) has no divisor: the UART keeps its speed. A divisor beyond the
  // 16-bit latch is held at the slowest speed the UART can run.
  const int divisor = SpeedDivisor(t.settings.uartClock, rate);
  if (divisor > 0) {
    const int latch = std::min(divisor, kLargestDivisor);
    const std::uint8_t ier = t.m.In(t.line.ierPort);
    t.m.Out(t.line.ierPort, 0);
    t.m.Out(t.line.lcrPort, static_cast<std::uint8_t>(t.m.In(t.line.lcrPort) | platform::uart::kLcrDlab));
    t.m.Out(t.line.comBase, Low8(latch % 256));
    t.m.Out(static_cast<std::uint16_t>(t.line.comBase + 1), Low8(latch / 256));
    t.m.Out(t.line.lcrPort, static_cast<std::uint8_t>(t.m.In(t.line.lcrPort) & ~platform::uart::kLcrDlab));
    t.m.Out(t.line.ierPort, ier);
  }
  DrawKeyLine(t.screen(), t.layout, t.status);
}

void SetModemControlBits(platform::Machine& io, const LineState& line, int bits) {
  const std::uint8_t kept = io.In(line.mcrPort) & static_cast<std::uint8_t>(~kModemLines);
  io.Out(line.mcrPort, static_cast<std::uint8_t>(kept | (bits & kModemLines)));
}

bool TransmitterEmpty(platform::Machine& io, const LineState& line) {
  return (io.In(line.lsrPort) & kTransmitterIdle) == kTransmitterIdle;
}

}  // namespace term
