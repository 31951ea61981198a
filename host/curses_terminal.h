// The real screen and keyboard on a terminal through ncurses.
#pragma once

#include <memory>
#include <string>

#include "platform/keyboard.h"
#include "platform/text_screen.h"

namespace host {

// Owns the curses session: started by the constructor, ended by the destructor (or End),
// so every exit path leaves the terminal as it was. The constructor throws
// std::runtime_error when the terminal cannot be used (unknown TERM, no tty).
class CursesTerminal : public platform::Renderer, public platform::KeySource {
 public:
  CursesTerminal();
  ~CursesTerminal() override;
  CursesTerminal(const CursesTerminal&) = delete;
  CursesTerminal& operator=(const CursesTerminal&) = delete;

  // Size of the real terminal.
  int Rows() const;
  int Columns() const;
  // Ends the curses session and restores the terminal; later calls do nothing.
  void End();

  void Present(const platform::TextScreen& screen) override;
  void Beep() override;
  void Pump(platform::Keyboard& kb) override;
  // Standard input, until the terminal hangs up (then -1, so waits do not spin on it).
  int PollFd() const override;
  // True once the terminal has hung up: no key can come any more.
  bool Exhausted() const override;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace host
