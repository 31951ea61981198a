// The main polling loop: outer passes with the status line, ten inner passes each.
#pragma once

#include "term/core/terminal.h"

namespace term {

// One inner pass; false when a reset request leaves the loop.
bool InnerPass(Terminal& t);
// One outer pass and its ten inner passes; false when a reset request leaves the loop.
bool OuterPass(Terminal& t);
// Runs outer passes until a reset request; waits briefly whenever a pass found nothing to do.
void MainLoop(Terminal& t);
// Runs pending function-key handlers (the event model: called between loop steps).
void ServiceFunctionKeys(Terminal& t);

}  // namespace term
