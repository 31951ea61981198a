// SelcalState: SELCAL and the not-at-keys answer, and what each switched on.
#pragma once

#include <string>

namespace term {

struct SelcalState {
  bool selcalOn = false;
  bool notAtKeys = false;
  bool selcalToPrinter = false;
  bool selcalToDisk = false;
  std::string selcalFileName;
  // The printer echo was switched on by SELCAL; the open capture was opened by SELCAL or by
  // the not-at-keys answer (so that the end text may undo them).
  bool selcalPrinter = false;
  bool selcalCapture = false;
};

}  // namespace term
