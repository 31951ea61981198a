// SELCAL routing and the unattended (not-at-keys) answer.
#pragma once

#include "term/core/terminal.h"

namespace term {

void SelcalStart(Terminal& t);
void SelcalEnd(Terminal& t);
void AnswerNotAtKeys(Terminal& t);
// Alt-S: SELCAL on or off with its questions.
void SelcalMenu(Terminal& t);

}  // namespace term
