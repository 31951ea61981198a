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
#include "term/transmit/transmit_ring.h"

namespace term {

namespace {

constexpr int kInnerPasses = 10;
constexpr int kReceivePerPass = 2;
// How long an idle pass waits for a key or a serial byte before the next pass.
constexpr int kIdleWaitMs = 10;

enum class PassResult { Reset, Busy, Idle };


// Width of the capture and send-file names on the status line.
constexpr size_t kNameWidth = 19;

// `s` cut or padded with blanks to `n` characters.
std::string Field(const std::string& s, size_t n) {
  std::string f = s.substr(0, n);
  f.resize(n, ' ');
  return f;
}

// Transmitter step of the inner pass (a pending switch to Receive, the next character, or
// the idle code), then the turnaround. Returns true when something was done.
bool TransmitStep(Terminal& t) {
  bool busy = false;
  if (t.line.receiveSwitchPending) {
    // Waiting for the UART to finish is not work: the pass may wait for the line.
    EnterReceive(t);
    return false;
  }
  if (t.line.lineMode == LineMode::Transmit && !t.ring.Empty()) {
    // A code held back (PSE, or the line still sending) is no work: the pass may wait.
    busy = SendNextCharacter(t);
  } else if (t.line.lineMode == LineMode::Transmit && t.settings.diddle && !t.transmit.paused) {
    ReadClock(t.wallClock(), t.clock);
    if (t.clock.clockSecond != t.transmit.lastIdleSecond) {
      t.transmit.lastIdleSecond = t.clock.clockSecond;
      t.transmit.txCode = 0;
      SendCharacter(t, 0);
      busy = true;
    }
  }
  ServiceFunctionKeys(t);
  if (t.transmit.txCode == kTurnaroundCode) {
    ToggleLineMode(t);
    t.transmit.txCode = 0;
  }
  return busy;
}

PassResult RunInnerPass(Terminal& t) {
  bool busy = false;
  ServiceFunctionKeys(t);
  if (t.run.resetRequested) return PassResult::Reset;

  if (t.receive.newLineRequested) {
    t.receive.newLineRequested = false;
    WriteReceiveWindow(t, '\r');
    WriteReceiveWindow(t, '\n');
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

  if (!t.ring.full() && (t.transmit.repeatPending || t.sources.sendingFile || t.sources.sendingMessage)) {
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
  if (k || !t.sources.typeAhead.empty()) busy = true;
  FeedFromKeyboard(t, key);
  return busy ? PassResult::Busy : PassResult::Idle;
}

void PrintStatusItems(Terminal& t) {
  auto& scr = t.screen();
  // One reading of the clock serves the time shown and the IdTimer.
  ReadClock(t.wallClock(), t.clock);
  char buf[32];
  std::snprintf(buf, sizeof buf, "%02d:%02d:%02d ", t.clock.clockHour, t.clock.clockMinute, t.clock.clockSecond);
  Colour(t.screen(), t.layout.statusFg, t.layout.statusBg);
  scr.Locate(t.layout.statusRow, 1);
  std::string clockText = buf;
  clockText += t.clock.timeType;
  scr.Print(clockText);

  if (t.wallClock().DateText() != t.status.shownDate) RedrawStatusLine(t.screen(), t.layout, t.status, t.wallClock());

  double now = t.clock.now;
  if (now < t.clock.idTimerStart) now += 86400;
  const double e = now - t.clock.idTimerStart;
  const int h = static_cast<int>(std::floor(e / 3600));
  const int m = static_cast<int>(std::floor(e / 60)) - 60 * h;
  const int sec = static_cast<int>(e - 3600.0 * h - 60.0 * m);
  std::snprintf(buf, sizeof buf, "%2d:%2d:%2d", h % 100, m, sec);
  scr.Locate(t.layout.statusRow, 30);
  scr.Print(buf);

  // The names are written blank when nothing runs: a capture that a full disk or a failing
  // write ended, or a file Alt-C abandoned, leaves no stale name behind.
  const bool narrow = t.layout.screenWidth == 40;
  scr.Locate(narrow ? t.layout.statusRow2 : t.layout.statusRow, narrow ? 1 : 41);
  scr.Print(Field(t.capture.captureOn ? "RX-" + t.capture.captureFileName : "", kNameWidth));
  scr.Locate(narrow ? t.layout.statusRow2 : t.layout.statusRow, narrow ? 21 : 61);
  scr.Print(Field(t.sources.sendingFile ? "TX-" + t.sources.sendFileName : "", kNameWidth));
  Colour(t.screen(), t.layout.txFg, t.layout.txBg);
}

// What the serial device has to tell the operator (a setting it could not take, a device
// lost or back): the latest notice goes on the message row.
void ShowDeviceNotice(Terminal& t) {
  if (!t.serial || !t.serial->device()) return;
  std::vector<std::string> notices = t.serial->device()->TakeNotices();
  if (notices.empty()) return;
  ShowStatusMessage(t.screen(), t.layout, t.status, t.wallClock(), notices.back());
  RestoreCursor(t.screen(), t.status);
  Colour(t.screen(), t.layout.txFg, t.layout.txBg);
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
  // A busy line never lets the passes wait, where the stop is otherwise seen.
  t.m.CheckStop();
  PrintStatusItems(t);
  ShowDeviceNotice(t);
  ServiceFunctionKeys(t);
  if (t.status.statusMessageShown && t.wallClock().Second() == t.status.messageExpirySecond) ClearStatusMessage(t.screen(), t.layout, t.status);
  for (int i = 1; i <= kInnerPasses; ++i) {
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
