// Function-key layers and labels, the core key actions and the Alt-key command table.
#pragma once

#include "term/core/terminal.h"

namespace term {

void LoadKeyLabels(Terminal& t);
void ToggleKeyLayer(Terminal& t);
void ToggleLineMode(Terminal& t);
void ApplyLineMode(Terminal& t);
void EnterReceive(Terminal& t);
void EnterTransmit(Terminal& t);
// The F2 label of both layers: RECV or XMIT, and A or N for ART.
void SetLineModeLabel(StatusLine& status, const LineState& line);
void ConfirmQuit(Terminal& t);
void StepSpeed(Terminal& t);
void ToggleBaudot(Terminal& t);
void ToggleUnshiftOnSpace(Terminal& t);
void TogglePrinter(Terminal& t);
// Printer echo on or off, with the F6 label.
void SetPrinterEcho(platform::TextScreen& scr, const ScreenLayout& layout, StatusLine& status, ReceiveState& rx,
                    bool on);
void NewLineKey(Terminal& t);
// LTRS: the receive side back to letters.
void LettersKey(ReceiveState& rx);
// RESET: asks for (or cancels) a restart at the end of the pass.
void ToggleReset(RunControl& run);
void TogglePause(Terminal& t);
// The Alt-key command table, given the scan code of an extended key.
void AltKeyCommand(Terminal& t, int scanCode);

}  // namespace term
