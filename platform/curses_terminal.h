// The real screen and keyboard on a terminal through ncurses.
#pragma once

#include <memory>
#include <string>

#include "platform/keyboard.h"
#include "platform/text_screen.h"

namespace platform {

// Owns the curses session: started by the constructor, ended by the destructor (or End),
// so every exit path leaves the terminal as it was.
class CursesTerminal : public Renderer, public KeySource {
 public:
  CursesTerminal();
  ~CursesTerminal() override;
  CursesTerminal(const CursesTerminal&) = delete;
  CursesTerminal& operator=(const CursesTerminal&) = delete;

  // Size of the real terminal.
  int Rows() const;
  int Columns() const;
  void End();

  void Present(const TextScreen& screen) override;
  void Beep() override;
  void Pump(Keyboard& kb) override;
  int PollFd() const override { return 0; }

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace platform
