// The stand-in PC: BIOS facts, the I/O space with the two UARTs, screen, keyboard, clock,
// files, printers and serial ports, and the one place where the terminal may wait.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "platform/clock.h"
#include "platform/files.h"
#include "platform/keyboard.h"
#include "platform/printer.h"
#include "platform/radio_info.h"
#include "platform/serial.h"
#include "platform/text_screen.h"

namespace platform {

struct BiosFacts {
  std::uint16_t com1Base = 0x3F8;  // word at 0040:0000
  std::uint16_t com2Base = 0x2F8;  // word at 0040:0002
  std::uint8_t machineId = 0xFF;   // byte at F000:FFFE; 253 is the PCjr
};

struct MachineConfig {
  int columns = 80;
  int rows = TextScreen::kStandardRows;
  BiosFacts bios;
  std::array<std::string, 3> printerPaths{"LPT1.PRN", "LPT2.PRN", "LPT3.PRN"};
};

// Thrown where the machine waits once the program is asked to stop from outside (a signal):
// unwinds to the top level, which closes the station as END does.
struct StopRequested {
  int signal = 0;
};

class Machine {
 public:
  Machine(const MachineConfig& cfg, TimeSource& time, FileSystem& files, KeySource* keys);
  ~Machine();

  const BiosFacts& bios() const { return bios_; }
  TextScreen& screen() { return screen_; }
  const TextScreen& screen() const { return screen_; }
  Keyboard& keyboard() { return keyboard_; }
  Clock& clock() { return clock_; }
  TimeSource& time() { return time_; }
  FileSystem& files() { return files_; }
  // LPT1..LPT3 by number 1..3.
  PrinterPort& printer(int n) { return *printers_.at(static_cast<size_t>(n - 1)); }
  // COM1 and COM2 by number 1..2.
  SerialDriver& com(int n) { return *com_.at(static_cast<size_t>(n - 1)); }
  // The driver for a device name "COM1"/"COM2", or null.
  SerialDriver* ComByName(const std::string& name);
  void AttachDevice(int n, std::unique_ptr<SerialDevice> device) { com(n).SetDevice(std::move(device)); }
  // The radio's dial and mode, when one is connected; null otherwise. Not owned.
  RadioInfo* radio() const { return radio_; }
  void SetRadio(RadioInfo* radio) { radio_ = radio; }

  // Fits the UART whose base is `base` with a crystal of `hz` (a card with another crystal
  // than the PC's own); no UART at that base, nothing happens.
  void SetUartClock(std::uint16_t base, double hz);

  // Port I/O: the UART whose base is the port's 8-byte block answers; others read 0xFF.
  std::uint8_t In(std::uint16_t port);
  void Out(std::uint16_t port, std::uint8_t value);

  // Takes pending keys and serial bytes in without blocking.
  void Poll();
  // Shows the screen when the last showing is older than a frame time, so that a busy
  // loop that never waits still updates the display.
  void PresentIfDue();
  // Shows the screen, then waits until a key or a serial byte may be there, a device wants
  // servicing, or `maxMs` has passed. With simulated time the clock moves on instead.
  void WaitForActivity(int maxMs);

  // What tells the machine it is asked to stop: a signal number, or 0 to go on.
  void SetStopSource(std::function<int()> source) { stopSource_ = std::move(source); }
  // Throws StopRequested the first time the stop source names a signal; a clean-up that
  // waits afterwards runs to its end.
  void CheckStop();

 private:
  BiosFacts bios_;
  TimeSource& time_;
  Clock clock_;
  FileSystem& files_;
  TextScreen screen_;
  Keyboard keyboard_;
  std::array<std::unique_ptr<PrinterPort>, 3> printers_;
  std::array<std::unique_ptr<Uart8250>, 2> uarts_;
  std::array<std::unique_ptr<SerialDriver>, 2> com_;
  std::int64_t lastPresentMs_ = 0;
  std::function<int()> stopSource_;
  bool stopThrown_ = false;
  RadioInfo* radio_ = nullptr;
};

}  // namespace platform
