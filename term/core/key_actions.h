// Function-key layers and labels, the core key actions and the Alt-key command table.
#pragma once

#include "platform/machine.h"
#include "term/config/settings.h"
#include "term/config/station_log.h"
#include "term/core/layout.h"
#include "term/core/run_control.h"
#include "term/core/station_io.h"
#include "term/core/status_line.h"
#include "term/line/line_state.h"
#include "term/receive/receive_state.h"
#include "term/transmit/transmit_state.h"

namespace term {

class Terminal;

void LoadKeyLabels(StatusLine& status, const LineState& line, const ReceiveState& rx);
void ToggleKeyLayer(Terminal& t);
// F2's entry, and the switch between Receive and Transmit it makes.
void ToggleLineMode(Terminal& t);
void ToggleLineMode(platform::Machine& m, const ScreenLayout& layout, StatusLine& status, LineState& line,
                    ReceiveState& rx, TransmitState& tx);
// Receive or Transmit as lineMode says (out of range: Receive).
void ApplyLineMode(platform::Machine& m, const ScreenLayout& layout, StatusLine& status, LineState& line,
                   ReceiveState& rx, TransmitState& tx);
// Receive waits (receiveSwitchPending) until the UART has sent its last bit.
void EnterReceive(platform::Machine& m, const ScreenLayout& layout, StatusLine& status, LineState& line,
                  ReceiveState& rx);
void EnterTransmit(platform::Machine& m, const ScreenLayout& layout, StatusLine& status, LineState& line,
                   ReceiveState& rx, TransmitState& tx);
// The F2 label of both layers: RECV or XMIT, and A or N for ART.
void SetLineModeLabel(StatusLine& status, const LineState& line);
// Each key's entry (Terminal&) hands the key to the function below it, which takes the
// records the key changes.
void ConfirmQuit(Terminal& t);
// Asks DO YOU REALLY WANT TO QUIT; on Y the screen is cleared and true returned (the entry
// then closes the station and ends the program).
bool QuitConfirmed(platform::Machine& m, const ScreenLayout& layout, StatusLine& status);
void StepSpeed(Terminal& t);
void StepSpeed(platform::Machine& m, const ScreenLayout& layout, StatusLine& status, const Settings& settings,
               LineState& line);
void ToggleBaudot(Terminal& t);
void ToggleBaudot(platform::Machine& m, const ScreenLayout& layout, StatusLine& status, const Settings& settings,
                  LineState& line);
void ToggleUnshiftOnSpace(Terminal& t);
void ToggleUnshiftOnSpace(platform::TextScreen& scr, const ScreenLayout& layout, StatusLine& status, ReceiveState& rx);
void TogglePrinter(Terminal& t);
// Printer echo on or off, with the F6 label.
void SetPrinterEcho(platform::TextScreen& scr, const ScreenLayout& layout, StatusLine& status, ReceiveState& rx,
                    bool on);
void NewLineKey(Terminal& t);
void NewLineKey(ErrorReport io, ReceiveState& rx);
// LTRS: the receive side back to letters.
void LettersKey(ReceiveState& rx);
// RESET: asks for (or cancels) a restart at the end of the pass.
void ToggleReset(RunControl& run);
void TogglePause(Terminal& t);
void TogglePause(platform::TextScreen& scr, const ScreenLayout& layout, StatusLine& status, TransmitState& tx);
// Alt-G: the most recent call in the receive window that is not the station's own into the
// QSO ID (pressed again, the call before it), shown on the message row with WORKED BEFORE
// when the logs hold it.
void TakeCallFromScreen(StationIo io, const Settings& settings, TransmitState& tx, WorkedLog& worked);
// The Alt-key command table, given the scan code of an extended key.
void AltKeyCommand(Terminal& t, int scanCode);

}  // namespace term
