// ReceiveState: the decoder's case and history, the receive window's cursor and the
// printer echo.
#pragma once

#include <string>

#include "term/line/line_state.h"

namespace term {

struct ReceiveState {
  ShiftState rxShift = ShiftState::LTRS;
  bool unshiftOnSpace = false;
  // The last ten characters received (with shift and blank markers) for SELCAL.
  std::string rxHistory;
  // The code of the character shown before the current one.
  int16 prevRxChar = 0;
  int16 rxRow = 1, rxCol = 1;
  // A line end is to be written to the receive window at the next pass.
  bool newLineRequested = false;
  // The not-at-keys trigger now ending the history has been answered: the answer goes out
  // once per arrival, not again for every byte that leaves the history unchanged.
  bool notAtKeysAnswered = false;
  bool printerOn = false;
  int16 printerColumn = 0;
};

}  // namespace term
