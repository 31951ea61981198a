// Received text to the receive window, the printer and the capture file.
#pragma once

#include "term/core/terminal.h"

namespace term {

// Shows, prints and captures rxChar.
void ShowReceived(Terminal& t);
// Puts rxChar into the receive window.
void WriteReceiveWindow(Terminal& t);
// Sends one character (rxChar) to the printer; failures are skipped silently.
void PrintReceived(Terminal& t);
// RX FLE: start or stop a capture to disk.
void ToggleCapture(Terminal& t);
// Writes a line end (CR LF) to the capture file on channel 3.
void WriteCaptureLineEnd(Terminal& t);

}  // namespace term
