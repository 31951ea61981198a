// Curses key input mapped to the PC keyboard's characters, scan codes and function keys.
// Only the KEY_* constants of curses are used here, so this needs no terminal.
#define NCURSES_NOMACROS 1
#include "host/key_mapping.h"

#include <curses.h>

#include "platform/text_screen.h"

namespace host {

using platform::Keyboard;
using platform::KeyPress;
using platform::UnicodeToCp437;
namespace scan = platform::scan;

namespace {

constexpr std::int32_t kEsc = 27;

std::optional<MappedKey> Typed(std::uint8_t c) { return MappedKey::Typed(KeyPress::Char(c)); }
std::optional<MappedKey> Extended(int scanCode) {
  return MappedKey::Typed(KeyPress::Extended(static_cast<std::uint8_t>(scanCode)));
}

bool IsAsciiLetterOrDigit(std::int32_t c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}

// The order counts: 10 and 13 are caught before the plain ASCII range, and 127 before the range
// ends, so both become 8.
std::optional<MappedKey> MapCharacter(std::int32_t c) {
  if (c == 0) return Extended(3);  // Ctrl-@: the PC BIOS gave code 0 with scan code 3
  if (c == 10 || c == 13) return Typed(13);
  if (c == 127 || c == 8) return Typed(8);
  if (c > 0 && c < 127) return Typed(static_cast<std::uint8_t>(c));
  if (c < 0) return std::nullopt;
  // 8-bit meta sets bit 7 of the key; the Latin-1 letters it collides with have no Baudot
  // code, while the Alt keys are the station's commands.
  if (c >= 0xA0 && c <= 0xFF && IsAsciiLetterOrDigit(c & 0x7F)) return Extended(*AltScanCode(c & 0x7F));
  int cp437 = UnicodeToCp437(static_cast<char32_t>(c));
  // A negative code-page result means the character has no code page 437 code.
  if (cp437 < 0) return std::nullopt;
  return Typed(static_cast<std::uint8_t>(cp437));
}

std::optional<MappedKey> MapKeyCode(std::int32_t k) {
  // KEY_F(n) - KEY_F0 is n, so F1..F10 become events 1..10. Subtracting KEY_F(48) likewise turns
  // F49..F58 into 1..10.
  if (k >= KEY_F(1) && k <= KEY_F(10)) return MappedKey::Function(k - KEY_F0);
  // Alt-F1..Alt-F10, as xterm and its followers report them (F49..F58).
  if (k >= KEY_F(49) && k <= KEY_F(58)) return MappedKey::Function(k - KEY_F(48));
  switch (k) {
    case KEY_F(12): return Typed(255);
    case KEY_ENTER: return Typed(13);
    case KEY_BACKSPACE: return Typed(8);
    case KEY_UP: return Extended(scan::kUp);
    case KEY_DOWN: return Extended(scan::kDown);
    case KEY_LEFT: return Extended(scan::kLeft);
    case KEY_RIGHT: return Extended(scan::kRight);
    case KEY_HOME:
    case KEY_A1: return Extended(scan::kHome);
    case KEY_END:
    case KEY_C1: return Extended(scan::kEnd);
    case KEY_PPAGE:
    case KEY_A3: return Extended(scan::kPgUp);
    case KEY_NPAGE:
    case KEY_C3: return Extended(scan::kPgDn);
    case KEY_IC: return Extended(scan::kInsert);
    case KEY_DC: return Extended(scan::kDelete);
    case KEY_BTAB: return Extended(15);  // Shift-Tab
    default: return std::nullopt;        // resize, mouse, F11, modified keys the PC lacked
  }
}

}  // namespace

std::optional<MappedKey> MapKey(RawKey in) { return in.keyCode ? MapKeyCode(in.code) : MapCharacter(in.code); }

std::optional<std::uint8_t> AltScanCode(std::int32_t ch) {
  // Lower case is folded to upper, so 'q' and 'Q' give the same scan code.
  if (ch >= 'a' && ch <= 'z') ch -= 'a' - 'A';
  if (ch >= 'A' && ch <= 'Z') return static_cast<std::uint8_t>(scan::kAltLetter[ch - 'A']);
  if (ch >= '1' && ch <= '9') return static_cast<std::uint8_t>(scan::kAlt1 + (ch - '1'));
  if (ch == '0') return static_cast<std::uint8_t>(scan::kAlt1 + 9);
  // These follow Alt-0 (129) in the PC scan-code order.
  if (ch == '-') return 130;
  if (ch == '=') return 131;
  return std::nullopt;
}

// An Esc held from the batch before counts as typed by hand only in the kPrefix state. So the
// batch Esc,'3' gives Alt-3, while Esc alone and then '3' in a later batch gives F3. Any letter
// after a held Esc is its Alt key either way.
std::vector<MappedKey> KeyDecoder::Feed(RawKey in) {
  std::vector<MappedKey> out;
  const bool character = !in.keyCode;
  if (escape_ != Escape::kNone) {
    const bool byHand = escape_ == Escape::kPrefix;
    escape_ = Escape::kNone;
    if (character && in.code == kEsc) {  // the second Esc gives the prefix up
      out.push_back(MappedKey::Typed(KeyPress::Char(kEsc)));
      return out;
    }
    if (character && byHand && in.code >= '0' && in.code <= '9') {
      out.push_back(MappedKey::Function(in.code == '0' ? 10 : in.code - '0'));
      return out;
    }
    if (character) {
      if (auto alt = AltScanCode(in.code)) {
        out.push_back(MappedKey::Typed(KeyPress::Extended(*alt)));
        return out;
      }
    }
    // Nothing matched: the Esc goes out alone, and the current input falls through to be mapped
    // normally, behind it.
    out.push_back(MappedKey::Typed(KeyPress::Char(kEsc)));
  }
  // A new Esc is never sent out at once; it waits here for the next input or for Finish.
  if (character && in.code == kEsc) {
    escape_ = Escape::kInBatch;
    return out;
  }
  if (auto k = MapKey(in)) out.push_back(*k);
  return out;
}

// Only Finish moves kInBatch to kPrefix and starts the clock. For example, a prefix taken at 5000
// gives nothing at 5999 and a plain Esc at 6000.
std::vector<MappedKey> KeyDecoder::Finish(std::int64_t nowMs) {
  std::vector<MappedKey> out;
  if (escape_ == Escape::kInBatch) {
    escape_ = Escape::kPrefix;
    prefixSinceMs_ = nowMs;
  } else if (escape_ == Escape::kPrefix && nowMs - prefixSinceMs_ >= kPrefixMs) {
    escape_ = Escape::kNone;
    out.push_back(MappedKey::Typed(KeyPress::Char(kEsc)));
  }
  return out;
}

// A non-zero function-key number goes to the function-key events; everything else is typed.
void Deliver(const MappedKey& k, Keyboard& kb) {
  if (k.functionKey != 0) {
    kb.PushFunctionKey(k.functionKey);
  } else {
    kb.PushKey(k.key);
  }
}

namespace curses_key {
// KEY_F is a macro in <curses.h>, so it is offered here as a function for code built without that
// header.
std::int32_t Function(int n) { return KEY_F(n); }
const std::int32_t kEnter = KEY_ENTER, kBackspace = KEY_BACKSPACE, kUp = KEY_UP, kDown = KEY_DOWN, kLeft = KEY_LEFT,
                   kRight = KEY_RIGHT, kHome = KEY_HOME, kEnd = KEY_END, kPageUp = KEY_PPAGE, kPageDown = KEY_NPAGE,
                   kInsert = KEY_IC, kDelete = KEY_DC, kA1 = KEY_A1, kA3 = KEY_A3, kB2 = KEY_B2, kC1 = KEY_C1,
                   kC3 = KEY_C3, kBackTab = KEY_BTAB, kResize = KEY_RESIZE, kMouse = KEY_MOUSE;
}  // namespace curses_key

}  // namespace host
