// The two function-key layers, the core key actions and the Alt-key command table.
// The key bindings are the one place that unpacks the Terminal: each entry has the binding's
// type, void(Terminal&), and hands the key to a function taking only the records it changes.
#include "term/core/key_actions.h"

#include <optional>
#include <string>

#include "term/config/date_time.h"
#include "term/config/station_log.h"
#include "term/core/errors.h"
#include "term/core/operator_input.h"
#include "term/core/screen_layout.h"
#include "term/core/startup.h"
#include "term/core/terminal.h"
#include "term/core/tuning_display.h"
#include "term/line/serial_line.h"
#include "term/receive/call_signs.h"
#include "term/receive/receive_display.h"
#include "term/receive/selcal.h"
#include "term/transmit/editing.h"
#include "term/transmit/stored_messages.h"
#include "term/transmit/transmit_buffer.h"

namespace term {

namespace {

// The radio's dial for the log, when a radio is connected and has been read.
std::optional<double> DialHz(platform::Machine& m) {
  // With no radio connected the dial is nullopt, so Alt-L logs the contact without a frequency.
  if (!m.radio()) return std::nullopt;
  return m.radio()->DialHz();
}

// Each entry has the KeyAction shape, void(Terminal&), and passes only the records its key changes
// to the function that does the work.
void CaptureOnKey(Terminal& t) { ToggleCapture(t.io(), t.line, t.receive, t.selcal); }
void DateTimeOnKey(Terminal& t) { FormatDateTime(t.wallClock(), t.settings, t.clock, t.sources); }
void QueueCq(Terminal& t) { QueueFile(t.io(), t.sources, "CQ.RTY"); }
void QueueRys(Terminal& t) { QueueFile(t.io(), t.sources, "RYS.RTY"); }
void SendFileOnKey(Terminal& t) { AskAndQueueFile(t.io(), t.sources); }
void TtyIdOnKey(Terminal& t) { SendTtyId(t.wallClock(), t.settings, t.clock, t.transmit, t.sources); }
// A call is looked up for WORKED BEFORE only when the prompt left a non-empty QSO ID.
void OtherCallOnKey(Terminal& t) {
  AskOtherCall(t.m, t.layout, t.status, t.transmit);
  if (!t.transmit.otherCall.empty()) ShowWorkedBefore(t.io(), t.worked, t.transmit.otherCall);
}
void LettersOnKey(Terminal& t) { LettersKey(t.receive); }
void ResetOnKey(Terminal& t) { ToggleReset(t.run); }

// The first key that the layers bind differently, and how many follow it.
constexpr int kFirstLayeredKey = 3;
// The layers rebind F3..F10 only, so ToggleKeyLayer rewrites keyBinding[3] through keyBinding[10]
// and leaves every other binding alone.
constexpr int kLayeredKeys = 8;

// F3..F10 of each layer.
constexpr KeyAction kFirstLayerKeys[kLayeredKeys] = {CaptureOnKey, ToggleUnshiftOnSpace, ConfirmQuit, TogglePrinter,
                                                     StepSpeed,    ToggleBaudot,         NewLineKey,  LettersOnKey};
// Entry i of either table is the action of F(3+i): entry 2, for example, is F5, which is END
// (ConfirmQuit) in the first layer and RESET in the second.
constexpr KeyAction kSecondLayerKeys[kLayeredKeys] = {SendFileOnKey, QueueCq,    ResetOnKey,     QueueRys,
                                                      TogglePause,   TtyIdOnKey, OtherCallOnKey, DateTimeOnKey};

// The label is cut or padded with blanks to kLabelLength, so an empty text gives a blank label of
// that width.
void SetLabel(StatusLine& status, int n, const std::string& text) {
  std::string label = text;
  label.resize(kLabelLength, ' ');
  status.keyLabels[static_cast<size_t>(n)] = label;
}

}  // namespace

void LoadKeyLabels(StatusLine& status, const LineState& line, const ReceiveState& rx) {
  // The first layer's labels come first and the second layer's follow; entry 0 is never read.
  // Blank entries stay blank or are filled by the calls below, which depend on the current state.
  static const char* const kFixed[2 * kLabelsPerLayer + 1] = {
      "",       "KEYS  ", "",       "RX FLE", "",       "END   ", "PRT OF", "45.5  ", "",       "NEW LN", "LTRS  ",
      "KEYS  ", "",       "TX FLE", "TX CQ ", "RESET ", "TX RYS", "PSE OF", "TTY ID", "QSO ID", "DT&TM "};
  // Labels are numbered from 1, so slot 0 is never written.
  for (int i = 1; i <= 2 * kLabelsPerLayer; ++i) SetLabel(status, i, kFixed[i]);
  SetLabel(status, kLabelMode, line.baudotMode == 0 ? "ASCII " : "BAUDOT");
  SetLabel(status, kLabelUos, rx.unshiftOnSpace ? "UOS ON" : "UOS OF");
  // This writes the F2 label of both layers.
  SetLineModeLabel(status, line);
}

// The label line is redrawn for the new layer before the F3..F10 bindings are swapped to that
// layer's table.
void ToggleKeyLayer(Terminal& t) {
  t.status.keyLayer = !t.status.keyLayer;
  DrawKeyLine(t.screen(), t.layout, t.status);
  const KeyAction* actions = t.status.keyLayer ? kSecondLayerKeys : kFirstLayerKeys;
  for (int i = 0; i < kLayeredKeys; ++i) t.keyBinding[static_cast<size_t>(kFirstLayeredKey + i)] = actions[i];
}

void ToggleLineMode(Terminal& t) { ToggleLineMode(t.m, t.layout, t.status, t.line, t.receive, t.transmit); }

void ToggleLineMode(platform::Machine& m, const ScreenLayout& layout, StatusLine& status, LineState& line,
                    ReceiveState& rx, TransmitState& tx) {
  // Stepping past the last mode gives a value of 2 or more, which ApplyLineMode turns back into
  // Receive, so the key alternates between the two modes.
  line.lineMode = static_cast<LineMode>(static_cast<int>(line.lineMode) + 1);
  ApplyLineMode(m, layout, status, line, rx, tx);
}

void ApplyLineMode(platform::Machine& m, const ScreenLayout& layout, StatusLine& status, LineState& line,
                   ReceiveState& rx, TransmitState& tx) {
  if (static_cast<int>(line.lineMode) >= 2) line.lineMode = LineMode::Receive;
  if (line.lineMode == LineMode::Receive)
    EnterReceive(m, layout, status, line, rx);
  else
    EnterTransmit(m, layout, status, line, rx, tx);
}

void EnterReceive(platform::Machine& m, const ScreenLayout& layout, StatusLine& status, LineState& line,
                  ReceiveState& rx) {
  // While the UART still holds bits, the switch is only marked pending; TransmitStep in the main
  // loop calls EnterReceive again on each pass until the line is empty. Unkeying earlier would cut
  // off the last character.
  if (!TransmitterEmpty(m, line)) {
    line.receiveSwitchPending = true;
    return;
  }
  line.receiveSwitchPending = false;
  // The receive modem-control bits are set only once the transmitter is empty.
  SetModemControlBits(m, line, line.mcrReceiveBits);
  SetLineModeLabel(status, line);
  // The next inner pass starts a fresh line in the receive window.
  rx.newLineRequested = true;
  DrawKeyLine(m.screen(), layout, status);
}

void EnterTransmit(platform::Machine& m, const ScreenLayout& layout, StatusLine& status, LineState& line,
                   ReceiveState& rx, TransmitState& tx) {
  // Back to Transmit before the line had emptied: the switch to Receive still waiting is
  // called off, or it would unkey the transmitter under the text that is still to go.
  line.receiveSwitchPending = false;
  SetModemControlBits(m, line, line.mcrTransmitBits);
  SetLineModeLabel(status, line);
  tx.txShift = ShiftState::NONE;
  // The transmitter gets up to a second to come up before the first character.
  const int second = m.clock().Second();
  // The wait ends when the clock's second changes or after 1100 ms, whichever comes first. Keying
  // at 12.9 s, for example, waits about 0.1 s. WaitForActivity(20) keeps each check about 20 ms
  // apart.
  const std::int64_t limit = m.time().MonotonicMs() + 1100;
  while (m.clock().Second() == second && m.time().MonotonicMs() < limit) m.WaitForActivity(20);
  rx.newLineRequested = true;
  DrawKeyLine(m.screen(), layout, status);
}

void SetLineModeLabel(StatusLine& status, const LineState& line) {
  std::string label = line.lineMode == LineMode::Receive ? "RECV  " : "XMIT  ";
  // Index 5 is the last of the six characters, so the label reads, for example, "RECV A" with ART
  // on or "XMIT N" with it off.
  label[5] = line.artMode ? 'A' : 'N';
  status.keyLabels[kLabelLineMode] = label;
  status.keyLabels[kSecondLayer + kLabelLineMode] = label;
}

void ConfirmQuit(Terminal& t) {
  if (QuitConfirmed(t.m, t.layout, t.status)) {
    // The station is closed before QuitProgram unwinds the stack; status 0 and an empty reason
    // mark a normal END.
    CloseStation(t.io(), t.line, t.receive);
    throw QuitProgram{0, ""};
  }
}

bool QuitConfirmed(platform::Machine& m, const ScreenLayout& layout, StatusLine& status) {
  platform::TextScreen& scr = m.screen();
  SaveCursor(scr, status);
  PreparePrompt(scr, layout);
  scr.Beep();
  scr.Print("DO YOU REALLY WANT TO QUIT (Y/N)?");
  const platform::KeyPress k = WaitKey(m);
  // Only an unextended Y or y confirms; any other key, including an extended one, counts as no.
  if (!k.extended && (k.code == 'Y' || k.code == 'y')) {
    // On yes the screen is cleared in white on black.
    Colour(scr, 7, 0);
    scr.Clear();
    return true;
  }
  // The prompt wrote over the status line, so on no it is redrawn and the cursor is put back.
  RedrawStatusLine(scr, layout, status, m.clock());
  RestoreCursor(scr, status);
  return false;
}

void StepSpeed(Terminal& t) { StepSpeed(t.m, t.layout, t.status, t.settings, t.line); }

void StepSpeed(platform::Machine& m, const ScreenLayout& layout, StatusLine& status, const Settings& settings,
               LineState& line) {
  // The speed index wraps at the number of speeds for the current framing (entry 1 of speeds for
  // Baudot, entry 0 for ASCII): with 3 speeds, index 2 steps to 3 and then back to 0.
  line.speedIndex = static_cast<int16>(line.speedIndex + 1);
  const int count = settings.speeds[line.baudotMode ? 1 : 0].count;
  if (line.speedIndex >= count) line.speedIndex = 0;
  SetSpeed(m, layout, status, settings, line);
}

void ToggleBaudot(Terminal& t) { ToggleBaudot(t.m, t.layout, t.status, t.settings, t.line); }

void ToggleBaudot(platform::Machine& m, const ScreenLayout& layout, StatusLine& status, const Settings& settings,
                  LineState& line) {
  // baudotMode alternates between 0 (ASCII) and 1 (Baudot); SetFraming then applies the new
  // framing.
  line.baudotMode = static_cast<int16>(line.baudotMode + 1);
  if (line.baudotMode >= 2) line.baudotMode = 0;
  SetFraming(m, layout, status, settings, line);
}

void ToggleUnshiftOnSpace(Terminal& t) { ToggleUnshiftOnSpace(t.screen(), t.layout, t.status, t.receive); }

void ToggleUnshiftOnSpace(platform::TextScreen& scr, const ScreenLayout& layout, StatusLine& status, ReceiveState& rx) {
  rx.unshiftOnSpace = !rx.unshiftOnSpace;
  SetLabel(status, kLabelUos, rx.unshiftOnSpace ? "UOS ON" : "UOS OF");
  DrawKeyLine(scr, layout, status);
}

// The key passes the opposite of the current echo setting, so each press toggles it.
void TogglePrinter(Terminal& t) { SetPrinterEcho(t.screen(), t.layout, t.status, t.receive, !t.receive.printerOn); }

void SetPrinterEcho(platform::TextScreen& scr, const ScreenLayout& layout, StatusLine& status, ReceiveState& rx,
                    bool on) {
  rx.printerOn = on;
  SetLabel(status, kLabelPrinter, on ? "PRT ON" : "PRT OF");
  DrawKeyLine(scr, layout, status);
}

void NewLineKey(Terminal& t) { NewLineKey(t.io(), t.receive); }

// A new line goes to every place that is running: CR LF to the printer when echo is on, a line end
// to the capture file (which also counts the line), and a request to the receive window.
void NewLineKey(ErrorReport io, ReceiveState& rx) {
  if (rx.printerOn) {
    PrintReceived(io, rx, '\r');
    PrintReceived(io, rx, '\n');
  }
  if (io.capture.captureOn) {
    WriteCaptureLineEnd(io);
    io.capture.captureLines = static_cast<int16>(io.capture.captureLines + 1);
  }
  rx.newLineRequested = true;
}

void LettersKey(ReceiveState& rx) { rx.rxShift = ShiftState::LTRS; }

// The flag is read at the start of each inner pass, and a set flag ends the main loop. Pressing
// RESET again before that cancels the request.
void ToggleReset(RunControl& run) { run.resetRequested = !run.resetRequested; }

void TogglePause(Terminal& t) { TogglePause(t.screen(), t.layout, t.status, t.transmit); }

void TogglePause(platform::TextScreen& scr, const ScreenLayout& layout, StatusLine& status, TransmitState& tx) {
  tx.paused = !tx.paused;
  SetLabel(status, kLabelPause, tx.paused ? "PSE ON" : "PSE OF");
  DrawKeyLine(scr, layout, status);
}

void TakeCallFromScreen(StationIo io, const Settings& settings, TransmitState& tx, WorkedLog& worked) {
  // PickCall skips the station's own calls, taken from the TTY ID text and both SELCALs. Passing
  // the current QSO ID lets a repeated press reach the call before it.
  const std::optional<std::string> call =
      PickCall(ReceiveWindowText(io.screen(), io.layout),
               OwnCalls(tx.ttyIdText, settings.asciiSelcal, settings.baudotSelcal), tx.otherCall);
  if (!call) {
    ShowStatusMessage(io.screen(), io.layout, io.status, io.wallClock(), "NO CALL SIGN IN THE RECEIVE WINDOW");
  } else {
    tx.otherCall = *call;
    ShowWorkedBefore(io, worked, *call, "QSO ID " + *call);
  }
  // The status message moved the cursor and changed the colour, so both are put back for typing in
  // the transmit window.
  RestoreCursor(io.screen(), io.status);
  Colour(io.screen(), io.layout.txFg, io.layout.txBg);
}

void AltKeyCommand(Terminal& t, int scanCode) {
  using namespace platform::scan;
  // The tuning readout gets the first look at every Alt key. A key it takes is handled there, and
  // its message, if any, is shown.
  if (const TuningKey key = TuningAltKey(t.tuningParts(), scanCode); key.taken) {
    if (!key.message.empty()) ShowStatusMessage(t.screen(), t.layout, t.status, t.wallClock(), key.message);
    return;
  }
  if (scanCode >= kAlt1 && scanCode <= kAlt1 + 9) {
    // For example, Alt-3 gives n = 3 and queues messageFileName[3], while Alt-0, the tenth code,
    // queues file 10.
    const int n = scanCode - kAlt1 + 1;  // Alt-1..Alt-9, Alt-0: message files 1..10
    ShowStatusMessage(t.screen(), t.layout, t.status, t.wallClock(), "SEND FILE " + std::to_string(n));
    QueueFile(t.io(), t.sources, t.settings.messageFileName[static_cast<size_t>(n)]);
    return;
  }
  switch (scanCode) {
    case kAltA:
      // ART changes only the A/N letter of the F2 label here.
      t.line.artMode = !t.line.artMode;
      SetLineModeLabel(t.status, t.line);
      DrawKeyLine(t.screen(), t.layout, t.status);
      break;
    case kAltS: SelcalMenu(t.m, t.layout, t.status, t.selcal); break;
    case kAltL: LogContact(t.io(), t.worked, t.transmit.otherCall, DialHz(t.m)); break;
    case kAltG: TakeCallFromScreen(t.io(), t.settings, t.transmit, t.worked); break;
    case kAltT:
      ShowStatusMessage(t.screen(), t.layout, t.status, t.wallClock(), "SWAP TRANSMIT BUFFER");
      SwapTransmitBuffer(t.io(), t.sources, t.transmit, t.ring);
      break;
    case kAltC:
      ShowStatusMessage(t.screen(), t.layout, t.status, t.wallClock(), "CLEAR TRANSMIT BUFFER");
      ClearTransmitBuffer(t, t.screen(), t.layout, t.sources, t.transmit, t.ring);
      break;
    case kAltN:
      t.selcal.notAtKeys = !t.selcal.notAtKeys;
      ShowStatusMessage(t.screen(), t.layout, t.status, t.wallClock(),
                        t.selcal.notAtKeys ? "NOT AT KEYS MSG ON" : "NOT AT KEYS MSG OFF");
      break;
    case kAltD: SendPacketDate(t.io(), t.settings); break;
    default: break;  // any other extended key is ignored and never transmitted
  }
}

}  // namespace term
