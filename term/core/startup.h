// Start-up, the outer cycle and the restarts of ttyterm.
#pragma once

#include <string>

#include "term/core/station_io.h"
#include "term/line/line_state.h"
#include "term/receive/receive_state.h"

namespace term {

class Terminal;

// Start-up sequence from the banner to the derived values (steps 1 to 21). After a full
// restart (resetRequested on) it asks for the parameter-file name.
void StartUp(Terminal& t);
// The outer cycle up to the main loop: screen, devices, keys, time set-up, windows.
void OuterCycle(Terminal& t);
// Every way out of the program and every restart: the capture ended as RX FLE ends it, the
// modem-control lines back to the receive pattern (the transmitter unkeyed), then every
// channel closed (the serial line gets its settings back). Never throws.
void CloseStation(StationIo io, const LineState& line, ReceiveState& rx);
// Returns every field to zero or empty for a full restart (resetRequested stays on).
void ClearForFullRestart(Terminal& t);
// The whole program: start-up, outer cycle, main loop and restarts. Ends by QuitProgram
// or FatalError.
void RunTerminal(Terminal& t);
// RunTerminal with every way out: whatever ends it (END, a fatal error, a stop signal), the
// station is closed by CloseStation. Returns the program's exit status (0 after END, 1 after
// a fatal error with `report` saying why, 128 + the signal for a stop signal).
int RunStation(Terminal& t, std::string& report);

}  // namespace term
