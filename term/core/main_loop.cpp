// The main polling loop: status line once per outer pass, then ten inner passes of
// reset check, new line, receive, transmit, sources and keyboard.
#include "term/core/main_loop.h"

#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "term/core/key_actions.h"
#include "term/core/screen_layout.h"
#include "term/line/receive_decoder.h"
#include "term/receive/receive_display.h"
#include "term/transmit/transmit.h"

namespace term {

namespace {

constexpr int kInnerPasses = 10;
constexpr int kReceivePerPass = 2;
// How long an idle pass waits for a key or a serial byte before the next pass.
constexpr int kIdleWaitMs = 10;

enum class PassResult { Reset, Busy, Idle };

bool RingEmpty(const TerminalState& s) { return s.txReadIndex == s.txWriteIndex; }

std::string Cut(const std::string& s, size_t n) { return s.substr(0, n); }

// Transmitter step of the inner pass (a pending switch to Receive, the next character, or
// the idle code), then the turnaround. Returns true when something was done.
bool TransmitStep(Terminal& t) {
  auto& s = t.st;
  bool busy = false;
  if (s.receiveSwitchPending) {
    // Waiting for the UART to finish is not work: the pass may wait for the line.
    EnterReceive(t);
    return false;
  }
  if (s.lineMode == LineMode::Transmit && !RingEmpty(s)) {
    // A code held back (PSE, or the line still sending) is no work: the pass may wait.
    busy = SendNextCharacter(t);
  } else if (s.lineMode == LineMode::Transmit && s.diddle && !s.paused) {
    ReadClock(t);
    if (s.clockSecond != s.lastIdleSecond) {
      s.lastIdleSecond = s.clockSecond;
      s.txCode = 0;
      SendCharacter(t, 0);
      busy = true;
    }
  }
  ServiceFunctionKeys(t);
  if (s.txCode == kTurnaroundCode) {
    ToggleLineMode(t);
    s.txCode = 0;
  }
  return busy;
}

PassResult RunInnerPass(Terminal& t) {
  auto& s = t.st;
  bool busy = false;
  ServiceFunctionKeys(t);
  if (s.resetRequested) return PassResult::Reset;

  if (s.newLineRequested) {
    s.newLineRequested = false;
    s.rxChar = "\r";
    WriteReceiveWindow(t);
    s.rxChar = "\n";
    WriteReceiveWindow(t);
  }
  ServiceFunctionKeys(t);

  for (int i = 0; i < kReceivePerPass; ++i) {
    if (!t.serial) break;
    t.serial->Service();
    if (t.serial->BytesWaiting() == 0) break;
    DecodeReceived(t);
    busy = true;
    ServiceFunctionKeys(t);
  }

  busy |= TransmitStep(t);
  ServiceFunctionKeys(t);

  if (!s.txRingFull && (s.repeatPending || s.sendingFile || s.sendingMessage)) {
    FeedFromSources(t);
    busy = true;
  }
  ServiceFunctionKeys(t);

  std::optional<platform::KeyPress> k = t.m.keyboard().Poll();
  if (k && k->extended) {
    AltKeyCommand(t, k->code);
    return PassResult::Busy;
  }
  std::string key = k ? std::string(1, static_cast<char>(k->code)) : std::string();
  if (k || !s.typeAhead.empty()) busy = true;
  FeedFromKeyboard(t, key);
  return busy ? PassResult::Busy : PassResult::Idle;
}

void PrintStatusItems(Terminal& t) {
  auto& s = t.st;
  auto& scr = t.screen();
  // One reading of the clock serves the time shown and the IdTimer.
  ReadClock(t);
  char buf[32];
  std::snprintf(buf, sizeof buf, "%02d:%02d:%02d ", s.clockHour, s.clockMinute, s.clockSecond);
  Colour(t, s.statusFg, s.statusBg);
  scr.Locate(s.statusRow, 1);
  std::string clockText = buf;
  clockText += s.timeType;
  scr.Print(clockText);

  if (t.clock().DateText() != s.shownDate) RedrawStatusLine(t);

  double now = s.now;
  if (now < s.idTimerStart) now += 86400;
  const double e = now - s.idTimerStart;
  const int h = static_cast<int>(std::floor(e / 3600));
  const int m = static_cast<int>(std::floor(e / 60)) - 60 * h;
  const int sec = static_cast<int>(e - 3600.0 * h - 60.0 * m);
  std::snprintf(buf, sizeof buf, "%2d:%2d:%2d", h % 100, m, sec);
  scr.Locate(s.statusRow, 30);
  scr.Print(buf);

  const bool narrow = s.screenWidth == 40;
  if (s.captureOn) {
    scr.Locate(narrow ? s.statusRow2 : s.statusRow, narrow ? 1 : 41);
    scr.Print(Cut("RX-" + s.captureFileName, 19));
  }
  if (s.sendingFile) {
    scr.Locate(narrow ? s.statusRow2 : s.statusRow, narrow ? 21 : 61);
    scr.Print(Cut("TX-" + s.sendFileName, 19));
  }
  Colour(t, s.txFg, s.txBg);
}

// What the serial device has to tell the operator (a setting it could not take, a device
// lost or back): the latest notice goes on the message row.
void ShowDeviceNotice(Terminal& t) {
  if (!t.serial || !t.serial->device()) return;
  std::vector<std::string> notices = t.serial->device()->TakeNotices();
  if (notices.empty()) return;
  t.st.statusMessage = notices.back();
  ShowStatusMessage(t);
  RestoreCursor(t);
  Colour(t, t.st.txFg, t.st.txBg);
}

}  // namespace

void ServiceFunctionKeys(Terminal& t) {
  // Presses of a key whose handler is running wait until it has returned: handlers run to
  // completion and this is only called between loop steps, never from inside a handler.
  while (auto n = t.m.keyboard().PollFunctionKey()) {
    KeyAction action = t.keyBinding[static_cast<size_t>(*n)];
    if (!action) continue;
    action(t);
  }
}

bool InnerPass(Terminal& t) { return RunInnerPass(t) != PassResult::Reset; }

bool OuterPass(Terminal& t) {
  auto& s = t.st;
  PrintStatusItems(t);
  ShowDeviceNotice(t);
  ServiceFunctionKeys(t);
  if (s.statusMessageShown && t.clock().Second() == s.messageExpirySecond) ClearStatusMessage(t);
  for (int i = 1; i <= kInnerPasses; ++i) {
    s.innerPass = static_cast<int16>(i);
    PassResult r = RunInnerPass(t);
    if (r == PassResult::Reset) return false;
    if (r == PassResult::Idle) t.m.WaitForActivity(kIdleWaitMs);
  }
  return true;
}

void MainLoop(Terminal& t) {
  while (OuterPass(t)) {
  }
}

}  // namespace term
