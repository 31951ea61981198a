// Questions to the operator: a line typed with editing, read as one field or as a whole line.
// They use the machine's keyboard, screen and time only.
#pragma once

#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

#include "platform/machine.h"
#include "term/core/layout.h"

namespace term {

// The keyboard can give no more input (a finished test script): a question cannot be answered.
class InputEnded : public std::runtime_error {
 public:
  InputEnded() : std::runtime_error("keyboard input ended while a question was waiting") {}
};

// Waits for one key of the typed stream (function-key presses stay queued as events).
platform::KeyPress WaitKey(platform::Machine& m);
// Waits up to `ms` milliseconds for a key; nothing when none came.
std::optional<platform::KeyPress> WaitKeyFor(platform::Machine& m, int ms);

// Reads a line typed at the cursor: printable keys are echoed, Backspace removes the last
// one, Enter ends the line (which is then closed on screen). At most 255 characters.
// Esc abandons the question: nothing comes back, and the caller leaves everything as it was
// (every question below too).
std::optional<std::string> ReadLine(platform::Machine& m);

// Prints `question` and "? ", reads a line and returns its one field; when anything but
// blanks follows the field, prints "?Redo from start" and asks again.
std::optional<std::string> AskField(platform::Machine& m, std::string_view question);
// As AskField, but the field must be a number (empty reads as 0); returns it.
std::optional<double> AskNumber(platform::Machine& m, std::string_view question);
// Prints `question` (which already ends in "? ") and returns the whole typed line.
std::optional<std::string> AskLine(platform::Machine& m, std::string_view question);

// The questions of the working screen, asked on the status line. Each asking blanks the line
// first (PreparePrompt), a refused answer is answered there with "?Redo from start" (shown
// until the operator types again, two seconds at most) and the question asked there again.
// An answer longer than the room left on the line scrolls: its last characters stay in view
// and nothing is written outside the line. The caller redraws the line afterwards.
// `offered`, when not empty, stands as the answer when the question is asked: Enter keeps
// it, Backspace edits it, and the first other key typed replaces it.
std::optional<std::string> AskFieldOnStatusLine(platform::Machine& m, const ScreenLayout& layout,
                                                std::string_view question, std::string_view offered = {});
// As AskLine, on the status line.
std::optional<std::string> AskLineOnStatusLine(platform::Machine& m, const ScreenLayout& layout,
                                               std::string_view question);

// Holds until the seconds field of the clock equals the current one plus `seconds`
// (modulo 60) or a key comes (the key, typed or a function key, is discarded).
void PauseSeconds(platform::Machine& m, int seconds);

}  // namespace term
