// IBM text attributes translated to terminal colour numbers (the ANSI order curses uses).
#pragma once

#include <cstdint>

namespace host {

// The IBM adapter numbers its colours blue=1, green=2, red=4; terminals number them
// red=1, green=2, blue=4 (curses COLOR_RED is 1, COLOR_BLUE 4). Brown shows as the
// terminal's dark yellow, light grey as its (non-bright) white.
inline constexpr int kTerminalColourOfIbm[8] = {0, 4, 2, 6, 1, 5, 3, 7};

// How one cell looks on the terminal.
struct CellLook {
  int fg = 7;          // terminal colour number: 0..7, or 8..15 for bright on 16-colour terminals
  int bg = 0;          // 0..7
  bool bold = false;   // bright foreground shown as bold where only 8 colours exist
  bool blink = false;  // attribute bit 7
  bool operator==(const CellLook&) const = default;
};

// The look of an attribute byte: low 4 bits foreground (8..15 bright), bits 4..6 background,
// bit 7 blink.
constexpr CellLook LookOfAttribute(std::uint8_t attr, bool sixteenColours) {
  CellLook look;
  int ibmFg = attr & 0x0F;
  bool bright = ibmFg >= 8;
  look.fg = kTerminalColourOfIbm[ibmFg & 7];
  if (bright && sixteenColours) look.fg += 8;
  look.bold = bright && !sixteenColours;
  look.bg = kTerminalColourOfIbm[(attr >> 4) & 7];
  look.blink = (attr & 0x80) != 0;
  return look;
}

}  // namespace host
