// SELCAL routing and the unattended answer.
#include "term/receive/selcal.h"

namespace term {

// Not yet built: SELCAL routing and the not-at-keys answer.
void SelcalStart(Terminal&) {}
void SelcalEnd(Terminal&) {}
void AnswerNotAtKeys(Terminal&) {}
void SelcalMenu(Terminal&) {}

}  // namespace term
