// Terminal: the state record together with the machine it runs on and its open channels.
// Every operation of ttyterm takes the Terminal and works on its fields.
#pragma once

#include <array>
#include <memory>
#include <string>

#include "platform/machine.h"
#include "term/core/terminal_state.h"

namespace term {

class Terminal;
using KeyAction = void (*)(Terminal&);

class Terminal {
 public:
  explicit Terminal(platform::Machine& machine) : m(machine) {}

  TerminalState st;
  platform::Machine& m;

  // File channels 1..5 (channel 1 holds a file only during start-up).
  std::array<std::unique_ptr<platform::File>, 6> channel{};
  // Channel 1 once the serial line is open, and channel 4, the printer.
  platform::SerialDriver* serial = nullptr;
  platform::PrinterPort* printer = nullptr;

  // Function-key bindings F1..F10 (index 0 unused); null when unbound.
  std::array<KeyAction, 11> keyBinding{};
  // Error number of the last failure the handlers saw (for "ERROR NUMBER").
  int lastErrorCode = 0;

  platform::TextScreen& screen() { return m.screen(); }
  platform::Clock& clock() { return m.clock(); }

  // Closes every channel (files, serial line, printer).
  void CloseAllChannels();
  void CloseChannel(int n);
};

// Selects a colour pair on the screen (BASIC's COLOR).
inline void Colour(Terminal& t, int fg, int bg) { t.screen().SetColour(fg, bg); }

}  // namespace term
