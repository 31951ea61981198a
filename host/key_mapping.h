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
//   a letter or digit with bit 7 set (xterm's 8-bit meta: Alt-l is 0xEC) -> that Alt key;
//   other Unicode -> its code-page-437 code (U+00A0 is 255);
//   F1..F10, and Alt-F1..Alt-F10 for desktops that keep F1 and F10 -> events;
//   F12 -> 255, the repetition key (Alt-255 on the old keypad);
//   cursor and editing keys -> extended with the PC scan codes.
std::optional<MappedKey> MapKey(RawKey in);

// The extended scan code of Alt and this character: letters (either case) 16..50,
// digits 120..129 (Alt-1 is 120, Alt-0 129), '-' 130, '=' 131; nothing for others.
std::optional<std::uint8_t> AltScanCode(std::int32_t ch);

// Turns the stream of terminal input into key presses. Terminals send Alt+key as Esc followed
// by the key in one go; by hand, Esc is a prefix that waits about a second for its key. So an
// Esc is held until the next input tells:
//   - a character with an Alt code (letter, digit, '-', '=') makes that extended key; typed
//     by hand after an Esc that came alone, the digits 1..9 and 0 are F1..F10 instead, for
//     desktops that keep some function keys for themselves;
//   - a second Esc gives up the prefix: one Esc key (code 27), at once;
//   - anything else releases the Esc as its own key and then maps normally, so nothing typed
//     is lost;
//   - nothing within kPrefixMs: the Esc is a key of its own.
// Curses hands over an Esc only after its escape delay, so an Esc with no input after it in
// the same batch was pressed alone.
class KeyDecoder {
 public:
  static constexpr std::int64_t kPrefixMs = 1000;

  // Feeds one input of the batch waiting now and returns the key presses it completes (none,
  // one or two).
  std::vector<MappedKey> Feed(RawKey in);
  // No more input is waiting at `nowMs` (monotonic milliseconds): an Esc that came last
  // starts to wait as a prefix; one that has waited kPrefixMs is a key of its own. Called
  // after every batch, and also when no input came, so that a lone Esc is not held for ever.
  std::vector<MappedKey> Finish(std::int64_t nowMs);
  bool EscapeHeld() const { return escape_ != Escape::kNone; }

 private:
  enum class Escape { kNone, kInBatch, kPrefix };
  Escape escape_ = Escape::kNone;
  std::int64_t prefixSinceMs_ = 0;
};

// Hands a key press to the keyboard queues: events to the function keys, the rest typed.
void Deliver(const MappedKey& k, platform::Keyboard& kb);

}  // namespace host
