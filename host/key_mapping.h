// Terminal key input as the PC keyboard delivered it: characters, extended keys, F1..F10.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "platform/keyboard.h"

namespace host {

// One unit of terminal input as curses reports it: a character (code is a Unicode code
// point) or a key code (code is a curses KEY_* value).
struct RawKey {
  std::int32_t code = 0;
  bool keyCode = false;
  static RawKey Char(std::int32_t c) { return {c, false}; }
  static RawKey Key(std::int32_t k) { return {k, true}; }
};

// Curses key codes by name, for code that builds RawKey values without <curses.h> (tests).
namespace curses_key {
std::int32_t Function(int n);  // F1..F63
extern const std::int32_t kEnter, kBackspace, kUp, kDown, kLeft, kRight, kHome, kEnd, kPageUp, kPageDown, kInsert,
    kDelete, kA1, kA3, kB2, kC1, kC3, kBackTab, kResize, kMouse;
}  // namespace curses_key

// What one key press becomes: a key for the typed stream, or a function-key event.
struct MappedKey {
  platform::KeyPress key;
  int functionKey = 0;  // 1..10 for an event, 0 for a typed key
  static MappedKey Typed(platform::KeyPress k) { return {k, 0}; }
  static MappedKey Function(int n) { return {{}, n}; }
  bool operator==(const MappedKey&) const = default;
};

// Maps one input that stands alone (no Esc before it). Nothing for keys the PC keyboard
// had no code for, for characters outside code page 437, and for resize or mouse reports.
//   printable ASCII and control codes 1..31 -> themselves; 10 and Enter -> 13;
//   Backspace and 127 -> 8; NUL (Ctrl-@) -> extended 3, as the PC BIOS gave it;
//   other Unicode -> its code-page-437 code (U+00A0 is 255);
//   F1..F10 -> events; F12 -> 255, the repetition key (Alt-255 on the old keypad);
//   cursor and editing keys -> extended with the PC scan codes.
std::optional<MappedKey> MapKey(RawKey in);

// The extended scan code of Alt and this character: letters (either case) 16..50,
// digits 120..129 (Alt-1 is 120, Alt-0 129), '-' 130, '=' 131; nothing for others.
std::optional<std::uint8_t> AltScanCode(std::int32_t ch);

// Turns the stream of terminal input into key presses. Terminals send Alt+key as Esc followed
// by the key, so an Esc is held until the next input tells: a character with an Alt code
// makes that extended key; anything else releases the Esc as its own key (code 27) and then
// maps normally, so nothing typed is lost. Curses hands over an Esc only after its escape
// delay, so an Esc with no input after it in the same batch was pressed alone.
class KeyDecoder {
 public:
  // Feeds one input and returns the key presses it completes (none, one or two).
  std::vector<MappedKey> Feed(RawKey in);
  // No more input is waiting: a held Esc is a key of its own.
  std::vector<MappedKey> Finish();
  bool EscapeHeld() const { return escapeHeld_; }

 private:
  bool escapeHeld_ = false;
};

// Hands a key press to the keyboard queues: events to the function keys, the rest typed.
void Deliver(const MappedKey& k, platform::Keyboard& kb);

}  // namespace host
