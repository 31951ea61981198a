// The two function-key layers, the core key actions and the Alt-key command table.
#include "term/core/key_actions.h"

#include <string>

#include "term/config/date_time.h"
#include "term/config/station_log.h"
#include "term/core/errors.h"
#include "term/core/operator_input.h"
#include "term/core/screen_layout.h"
#include "term/line/serial_line.h"
#include "term/receive/receive_display.h"
#include "term/receive/selcal.h"
#include "term/transmit/transmit.h"

namespace term {

namespace {

void QueueCq(Terminal& t) { QueueFile(t, "CQ.RTY"); }
void QueueRys(Terminal& t) { QueueFile(t, "RYS.RTY"); }
void LettersOnKey(Terminal& t) { LettersKey(t.receive); }
void ResetOnKey(Terminal& t) { ToggleReset(t.run); }

// The first key that the layers bind differently, and how many follow it.
constexpr int kFirstLayeredKey = 3;
constexpr int kLayeredKeys = 8;

// F3..F10 of each layer.
constexpr KeyAction kFirstLayerKeys[kLayeredKeys] = {ToggleCapture, ToggleUnshiftOnSpace, ConfirmQuit, TogglePrinter,
                                      StepSpeed,     ToggleBaudot,         NewLineKey,  LettersOnKey};
constexpr KeyAction kSecondLayerKeys[kLayeredKeys] = {AskAndQueueFile, QueueCq,   ResetOnKey,   QueueRys,
                                       TogglePause,     SendTtyId, AskOtherCall, FormatDateTime};

void SetLabel(StatusLine& status, int n, const std::string& text) {
  std::string label = text;
  label.resize(kLabelLength, ' ');
  status.keyLabels[static_cast<size_t>(n)] = label;
}


}  // namespace

void LoadKeyLabels(Terminal& t) {
  static const char* const kFixed[2 * kLabelsPerLayer + 1] = {"",       "KEYS  ", "",       "RX FLE", "",       "END   ", "PRT OF", "45.5  ",
                                         "",       "NEW LN", "LTRS  ", "KEYS  ", "",       "TX FLE", "TX CQ ", "RESET ",
                                         "TX RYS", "PSE OF", "TTY ID", "QSO ID", "DT&TM "};
  for (int i = 1; i <= 2 * kLabelsPerLayer; ++i) SetLabel(t.status, i, kFixed[i]);
  SetLabel(t.status, kLabelMode, t.line.baudotMode == 0 ? "ASCII " : "BAUDOT");
  SetLabel(t.status, kLabelUos, t.receive.unshiftOnSpace ? "UOS ON" : "UOS OF");
  SetLineModeLabel(t.status, t.line);
}

void ToggleKeyLayer(Terminal& t) {
  t.status.keyLayer = !t.status.keyLayer;
  DrawKeyLine(t.screen(), t.layout, t.status);
  const KeyAction* actions = t.status.keyLayer ? kSecondLayerKeys : kFirstLayerKeys;
  for (int i = 0; i < kLayeredKeys; ++i) t.keyBinding[static_cast<size_t>(kFirstLayeredKey + i)] = actions[i];
}

void ToggleLineMode(Terminal& t) {
  t.line.lineMode = static_cast<LineMode>(static_cast<int>(t.line.lineMode) + 1);
  ApplyLineMode(t);
}

void ApplyLineMode(Terminal& t) {
  if (static_cast<int>(t.line.lineMode) >= 2) t.line.lineMode = LineMode::Receive;
  if (t.line.lineMode == LineMode::Receive) EnterReceive(t);
  else EnterTransmit(t);
}

void EnterReceive(Terminal& t) {
  if (!TransmitterEmpty(t.m, t.line)) {
    t.line.receiveSwitchPending = true;
    return;
  }
  t.line.receiveSwitchPending = false;
  SetModemControlBits(t.m, t.line, t.line.mcrReceiveBits);
  SetLineModeLabel(t.status, t.line);
  t.receive.newLineRequested = true;
  DrawKeyLine(t.screen(), t.layout, t.status);
}

void EnterTransmit(Terminal& t) {
  // Back to Transmit before the line had emptied: the switch to Receive still waiting is
  // called off, or it would unkey the transmitter under the text that is still to go.
  t.line.receiveSwitchPending = false;
  SetModemControlBits(t.m, t.line, t.line.mcrTransmitBits);
  SetLineModeLabel(t.status, t.line);
  t.transmit.txShift = ShiftState::NONE;
  // The transmitter gets up to a second to come up before the first character.
  const int second = t.wallClock().Second();
  const std::int64_t limit = t.m.time().MonotonicMs() + 1100;
  while (t.wallClock().Second() == second && t.m.time().MonotonicMs() < limit) t.m.WaitForActivity(20);
  t.receive.newLineRequested = true;
  DrawKeyLine(t.screen(), t.layout, t.status);
}

void SetLineModeLabel(StatusLine& status, const LineState& line) {
  std::string label = line.lineMode == LineMode::Receive ? "RECV  " : "XMIT  ";
  label[5] = line.artMode ? 'A' : 'N';
  status.keyLabels[kLabelLineMode] = label;
  status.keyLabels[kSecondLayer + kLabelLineMode] = label;
}

void ConfirmQuit(Terminal& t) {
  SaveCursor(t.screen(), t.status);
  PreparePrompt(t.screen(), t.layout);
  t.screen().Beep();
  t.screen().Print("DO YOU REALLY WANT TO QUIT (Y/N)?");
  const platform::KeyPress k = WaitKey(t.m);
  if (!k.extended && (k.code == 'Y' || k.code == 'y')) {
    Colour(t.screen(), 7, 0);
    t.screen().Clear();
    t.CloseAllChannels();
    throw QuitProgram{0};
  }
  RedrawStatusLine(t.screen(), t.layout, t.status, t.wallClock());
  RestoreCursor(t.screen(), t.status);
}

void StepSpeed(Terminal& t) {
  t.line.speedIndex = static_cast<int16>(t.line.speedIndex + 1);
  const int count = t.settings.speeds[t.line.baudotMode ? 1 : 0].count;
  if (t.line.speedIndex >= count) t.line.speedIndex = 0;
  SetSpeed(t);
}

void ToggleBaudot(Terminal& t) {
  t.line.baudotMode = static_cast<int16>(t.line.baudotMode + 1);
  if (t.line.baudotMode >= 2) t.line.baudotMode = 0;
  SetFraming(t);
}

void ToggleUnshiftOnSpace(Terminal& t) {
  t.receive.unshiftOnSpace = !t.receive.unshiftOnSpace;
  SetLabel(t.status, kLabelUos, t.receive.unshiftOnSpace ? "UOS ON" : "UOS OF");
  DrawKeyLine(t.screen(), t.layout, t.status);
}

void TogglePrinter(Terminal& t) { SetPrinterEcho(t, !t.receive.printerOn); }

void SetPrinterEcho(Terminal& t, bool on) {
  t.receive.printerOn = on;
  SetLabel(t.status, kLabelPrinter, on ? "PRT ON" : "PRT OF");
  DrawKeyLine(t.screen(), t.layout, t.status);
}

void NewLineKey(Terminal& t) {
  if (t.receive.printerOn) {
    PrintReceived(t, '\r');
    PrintReceived(t, '\n');
  }
  if (t.capture.captureOn) {
    WriteCaptureLineEnd(t);
    t.capture.captureLines = static_cast<int16>(t.capture.captureLines + 1);
  }
  t.receive.newLineRequested = true;
}

void LettersKey(ReceiveState& rx) { rx.rxShift = ShiftState::LTRS; }

void ToggleReset(RunControl& run) { run.resetRequested = !run.resetRequested; }

void TogglePause(Terminal& t) {
  t.transmit.paused = !t.transmit.paused;
  SetLabel(t.status, kLabelPause, t.transmit.paused ? "PSE ON" : "PSE OF");
  DrawKeyLine(t.screen(), t.layout, t.status);
}

void AltKeyCommand(Terminal& t, int scanCode) {
  using namespace platform::scan;
  if (scanCode >= kAlt1 && scanCode <= kAlt1 + 9) {
    const int n = scanCode - kAlt1 + 1;  // Alt-1..Alt-9, Alt-0: message files 1..10
    ShowStatusMessage(t.screen(), t.layout, t.status, t.wallClock(), "SEND FILE " + std::to_string(n));
    QueueFile(t, t.settings.messageFileName[static_cast<size_t>(n)]);
    return;
  }
  switch (scanCode) {
    case kAltA:
      t.line.artMode = !t.line.artMode;
      SetLineModeLabel(t.status, t.line);
      DrawKeyLine(t.screen(), t.layout, t.status);
      break;
    case kAltS: SelcalMenu(t); break;
    case kAltL: LogContact(t); break;
    case kAltT:
      ShowStatusMessage(t.screen(), t.layout, t.status, t.wallClock(), "SWAP TRANSMIT BUFFER");
      SwapTransmitBuffer(t);
      break;
    case kAltC:
      ShowStatusMessage(t.screen(), t.layout, t.status, t.wallClock(), "CLEAR TRANSMIT BUFFER");
      ClearTransmitBuffer(t);
      break;
    case kAltN:
      t.selcal.notAtKeys = !t.selcal.notAtKeys;
      ShowStatusMessage(t.screen(), t.layout, t.status, t.wallClock(), t.selcal.notAtKeys ? "NOT AT KEYS MSG ON" : "NOT AT KEYS MSG OFF");
      break;
    case kAltD: SendPacketDate(t); break;
    default: break;  // any other extended key is ignored and never transmitted
  }
}

}  // namespace term
