// SELCAL routing and the unattended (not-at-keys) answer.
#pragma once

#include "term/core/terminal.h"

namespace term {

// The call or general call text arrived: printer echo on and capture opened, as chosen.
void SelcalStart(Terminal& t);
// An end text arrived: undoes what SELCAL or the not-at-keys answer switched on.
void SelcalEnd(Terminal& t);
// The trigger text arrived: the date line and AWAY.MSG queued, WHILE.OUT recording.
void AnswerNotAtKeys(Terminal& t);
// Opens selcalFileName as an uncompressed capture marked as SELCAL's, unless a capture is open.
void OpenSelcalCapture(Terminal& t);
// Alt-S: SELCAL on or off with its questions.
void SelcalMenu(Terminal& t);

}  // namespace term
