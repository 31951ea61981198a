// Start-up, the outer cycle and the restarts of ttyterm.
#pragma once

#include "term/core/terminal.h"

namespace term {

// Start-up sequence from the banner to the derived values (steps 1 to 21). After a full
// restart (resetRequested on) it asks for the parameter-file name.
void StartUp(Terminal& t);
// The outer cycle up to the main loop: screen, devices, keys, time set-up, windows.
void OuterCycle(Terminal& t);
// Returns every field to zero or empty for a full restart (resetRequested stays on).
void ClearForFullRestart(Terminal& t);
// The whole program: start-up, outer cycle, main loop and restarts. Ends by QuitProgram
// or FatalError.
void RunTerminal(Terminal& t);

}  // namespace term
