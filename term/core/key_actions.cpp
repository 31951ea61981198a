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

// F3..F10 of each layer.
constexpr KeyAction kFirstLayer[8] = {ToggleCapture, ToggleUnshiftOnSpace, ConfirmQuit, TogglePrinter,
                                      StepSpeed,     ToggleBaudot,         NewLineKey,  LettersKey};
constexpr KeyAction kSecondLayer[8] = {AskAndQueueFile, QueueCq,   ToggleReset,  QueueRys,
                                       TogglePause,     SendTtyId, AskOtherCall, FormatDateTime};

void SetLabel(Terminal& t, int n, const std::string& text) {
  std::string s = text;
  s.resize(6, ' ');
  t.st.keyLabels[static_cast<size_t>(n)] = s;
}

}  // namespace

void LoadKeyLabels(Terminal& t) {
  static const char* const kFixed[21] = {"",       "KEYS  ", "",       "RX FLE", "",       "END   ", "PRT OF", "45.5  ",
                                         "",       "NEW LN", "LTRS  ", "KEYS  ", "",       "TX FLE", "TX CQ ", "RESET ",
                                         "TX RYS", "PSE OF", "TTY ID", "QSO ID", "DT&TM "};
  for (int i = 1; i <= 20; ++i) SetLabel(t, i, kFixed[i]);
  SetLabel(t, 8, t.st.baudotMode == 0 ? "ASCII " : "BAUDOT");
  SetLabel(t, 4, t.st.unshiftOnSpace ? "UOS ON" : "UOS OF");
  SetLineModeLabel(t);
}

void ToggleKeyLayer(Terminal& t) {
  t.st.keyLayer = !t.st.keyLayer;
  DrawKeyLine(t);
  const KeyAction* actions = t.st.keyLayer ? kSecondLayer : kFirstLayer;
  for (int k = 3; k <= 10; ++k) t.keyBinding[static_cast<size_t>(k)] = actions[k - 3];
}

void ToggleLineMode(Terminal& t) {
  t.st.lineMode = static_cast<LineMode>(static_cast<int>(t.st.lineMode) + 1);
  ApplyLineMode(t);
}

void ApplyLineMode(Terminal& t) {
  if (static_cast<int>(t.st.lineMode) >= 2) t.st.lineMode = LineMode::Receive;
  if (t.st.lineMode == LineMode::Receive) EnterReceive(t);
  else EnterTransmit(t);
}

void EnterReceive(Terminal& t) {
  if (!TransmitterEmpty(t)) {
    t.st.receiveSwitchPending = true;
    return;
  }
  t.st.receiveSwitchPending = false;
  SetModemControlBits(t, t.st.mcrReceiveBits);
  SetLineModeLabel(t);
  t.st.newLineRequested = true;
  DrawKeyLine(t);
}

void EnterTransmit(Terminal& t) {
  SetModemControlBits(t, t.st.mcrTransmitBits);
  SetLineModeLabel(t);
  t.st.txShift = ShiftState::NONE;
  // The transmitter gets up to a second to come up before the first character.
  const int second = t.clock().Second();
  const std::int64_t limit = t.m.time().MonotonicMs() + 1100;
  while (t.clock().Second() == second && t.m.time().MonotonicMs() < limit) t.m.WaitForActivity(20);
  t.st.newLineRequested = true;
  DrawKeyLine(t);
}

void SetLineModeLabel(Terminal& t) {
  std::string label = t.st.lineMode == LineMode::Receive ? "RECV  " : "XMIT  ";
  label[5] = t.st.artMode ? 'A' : 'N';
  t.st.keyLabels[2] = label;
  t.st.keyLabels[12] = label;
}

void ConfirmQuit(Terminal& t) {
  SaveCursor(t);
  PreparePrompt(t);
  t.screen().Beep();
  t.screen().Print("DO YOU REALLY WANT TO QUIT (Y/N)?");
  const platform::KeyPress k = WaitKey(t);
  if (!k.extended && (k.code == 'Y' || k.code == 'y')) {
    Colour(t, 7, 0);
    t.screen().Clear();
    t.CloseAllChannels();
    throw QuitProgram{0};
  }
  RedrawStatusLine(t);
  RestoreCursor(t);
}

void StepSpeed(Terminal& t) {
  t.st.speedIndex = static_cast<int16>(t.st.speedIndex + 1);
  const int count = t.st.speeds[t.st.baudotMode ? 1 : 0].count;
  if (t.st.speedIndex >= count) t.st.speedIndex = 0;
  SetSpeed(t);
}

void ToggleBaudot(Terminal& t) {
  t.st.baudotMode = static_cast<int16>(t.st.baudotMode + 1);
  if (t.st.baudotMode >= 2) t.st.baudotMode = 0;
  SetFraming(t);
}

void ToggleUnshiftOnSpace(Terminal& t) {
  t.st.unshiftOnSpace = !t.st.unshiftOnSpace;
  SetLabel(t, 4, t.st.unshiftOnSpace ? "UOS ON" : "UOS OF");
  DrawKeyLine(t);
}

void TogglePrinter(Terminal& t) { SetPrinterEcho(t, !t.st.printerOn); }

void SetPrinterEcho(Terminal& t, bool on) {
  t.st.printerOn = on;
  SetLabel(t, 6, on ? "PRT ON" : "PRT OF");
  DrawKeyLine(t);
}

void NewLineKey(Terminal& t) {
  if (t.st.printerOn) {
    t.st.rxChar = "\r";
    PrintReceived(t);
    t.st.rxChar = "\n";
    PrintReceived(t);
  }
  if (t.st.captureOn) {
    WriteCaptureLineEnd(t);
    t.st.captureLines = static_cast<int16>(t.st.captureLines + 1);
  }
  t.st.newLineRequested = true;
}

void LettersKey(Terminal& t) { t.st.rxShift = ShiftState::LTRS; }

void ToggleReset(Terminal& t) { t.st.resetRequested = !t.st.resetRequested; }

void TogglePause(Terminal& t) {
  t.st.paused = !t.st.paused;
  SetLabel(t, 17, t.st.paused ? "PSE ON" : "PSE OF");
  DrawKeyLine(t);
}

void AltKeyCommand(Terminal& t, int scanCode) {
  using namespace platform::scan;
  if (scanCode >= kAlt1 && scanCode <= kAlt1 + 9) {
    const int n = scanCode - 119;
    t.st.statusMessage = "SEND FILE " + std::to_string(n);
    ShowStatusMessage(t);
    QueueFile(t, t.st.messageFileName[static_cast<size_t>(n)]);
    return;
  }
  switch (scanCode) {
    case kAltA:
      t.st.artMode = !t.st.artMode;
      SetLineModeLabel(t);
      DrawKeyLine(t);
      break;
    case kAltS: SelcalMenu(t); break;
    case kAltL: LogContact(t); break;
    case kAltT:
      t.st.statusMessage = "SWAP TRANSMIT BUFFER";
      ShowStatusMessage(t);
      SwapTransmitBuffer(t);
      break;
    case kAltC:
      t.st.statusMessage = "CLEAR TRANSMIT BUFFER";
      ShowStatusMessage(t);
      ClearTransmitBuffer(t);
      break;
    case kAltN:
      t.st.notAtKeys = !t.st.notAtKeys;
      t.st.statusMessage = t.st.notAtKeys ? "NOT AT KEYS MSG ON" : "NOT AT KEYS MSG OFF";
      ShowStatusMessage(t);
      break;
    case kAltD: SendPacketDate(t); break;
    default: break;  // any other extended key is ignored and never transmitted
  }
}

}  // namespace term
