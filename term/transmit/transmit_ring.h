// Ring arithmetic of the transmit buffer and the cells of the transmit window, shared by the
// entry, the sender and the editing of waiting text.
#pragma once

#include <cstdint>

#include "term/core/terminal.h"

namespace term::txring {

// txRingFull is on while this many codes or more wait.
constexpr int kFullMark = kTxRingSize - 2;

inline int Next(int slot) { return slot >= kTxRingSize ? 0 : slot + 1; }
inline int Prev(int slot) { return slot <= 0 ? kTxRingSize : slot - 1; }

inline int Waiting(const TerminalState& s) {
  const int n = s.txWriteIndex - s.txReadIndex;
  return n < 0 ? n + kTxRingSize + 1 : n;
}
inline bool Empty(const TerminalState& s) { return s.txWriteIndex == s.txReadIndex; }
// Codes the ring can still take.
inline int Room(const TerminalState& s) { return kTxRingSize - Waiting(s); }

// The character shown in a cell of the transmit cursor's row.
std::uint8_t CellAt(Terminal& t, int col);
// Writes a character in txFg on txBg at (txRow, col).
void WriteCell(Terminal& t, int col, std::uint8_t ch);
// Draws the transmit cursor at (txRow, txCol) in the reverse pair: the character shown in
// that cell, or a blank when `blank` is set.
void DrawCursor(Terminal& t, bool blank = false);

}  // namespace term::txring
