// Ring arithmetic of the transmit buffer and the cells of the transmit window, shared by the
// entry, the sender and the editing of waiting text.
#pragma once

#include <cstdint>

#include "platform/text_screen.h"
#include "term/core/layout.h"
#include "term/transmit/transmit_state.h"

namespace term::txring {

// txRingFull is on while this many codes or more wait.
constexpr int kFullMark = kTxRingSize - 2;

inline int Next(int slot) { return slot >= kTxRingSize ? 0 : slot + 1; }
inline int Prev(int slot) { return slot <= 0 ? kTxRingSize : slot - 1; }

inline int Waiting(const TransmitRing& ring) {
  const int n = ring.txWriteIndex - ring.txReadIndex;
  return n < 0 ? n + kTxRingSize + 1 : n;
}
inline bool Empty(const TransmitRing& ring) { return ring.txWriteIndex == ring.txReadIndex; }
// Codes the ring can still take.
inline int Room(const TransmitRing& ring) { return kTxRingSize - Waiting(ring); }

// The character shown in a cell of a row.
std::uint8_t CellAt(const platform::TextScreen& scr, int row, int col);
// Writes a character in txFg on txBg at (row, col).
void WriteCell(platform::TextScreen& scr, const ScreenLayout& layout, int row, int col, std::uint8_t ch);
// Draws the transmit cursor at (txRow, txCol) in the reverse pair: the character shown in
// that cell, or a blank when `blank` is set.
void DrawCursor(platform::TextScreen& scr, const ScreenLayout& layout, const TransmitState& tx, bool blank = false);

}  // namespace term::txring
