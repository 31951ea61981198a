// The cells of the transmit window and the ring's slot arithmetic, shared by the entry, the
// sender and the editing of waiting text.
#pragma once

#include <cstdint>

#include "platform/text_screen.h"
#include "term/core/layout.h"
#include "term/transmit/transmit_state.h"

namespace term::txring {

constexpr int kFullMark = TransmitRing::kFullMark;

inline int Next(int slot) { return TransmitRing::Next(slot); }
inline int Prev(int slot) { return TransmitRing::Prev(slot); }

// The character shown in a cell of a row.
std::uint8_t CellAt(const platform::TextScreen& scr, int row, int col);
// Writes a character in txFg on txBg at (row, col).
void WriteCell(platform::TextScreen& scr, const ScreenLayout& layout, int row, int col, std::uint8_t ch);
// Draws the transmit cursor at (txRow, txCol) in the reverse pair: the character shown in
// that cell, or a blank when `blank` is set.
void DrawCursor(platform::TextScreen& scr, const ScreenLayout& layout, const TransmitState& tx, bool blank = false);

}  // namespace term::txring
