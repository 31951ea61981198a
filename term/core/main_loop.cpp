// The main polling loop: status line once per outer pass, then ten inner passes of
// reset check, new line, receive, transmit, sources and keyboard.
#include "term/core/main_loop.h"

#include <cmath>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "term/core/key_actions.h"
#include "term/core/screen_layout.h"
#include "term/core/terminal.h"
#include "term/core/tuning_display.h"
#include "term/line/receive_decoder.h"
#include "term/receive/receive_display.h"
#include "term/transmit/sender.h"
#include "term/transmit/transmit_buffer.h"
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
// the idle code), then the turnaround when the code sent asks for it. Returns true when
// something was done.
bool TransmitStep(Terminal& t) {
  if (t.line.receiveSwitchPending) {
    // Waiting for the UART to finish is not work: the pass may wait for the line.
    EnterReceive(t.m, t.layout, t.status, t.line, t.receive);
    return false;
  }
  bool busy = false;
  std::optional<int> sent;
  if (t.line.lineMode == LineMode::Transmit && !t.ring.Empty()) {
    // A code held back (PSE, or the line still sending) is no work: the pass may wait.
    sent = SendNextCharacter(Sender{t}, t.ring);
    busy = sent.has_value();
  } else if (t.line.lineMode == LineMode::Transmit && t.settings.diddle && !t.transmit.paused) {
    ReadClock(t.wallClock(), t.clock);
    if (t.clock.clockSecond != t.transmit.lastIdleSecond) {
      t.transmit.lastIdleSecond = t.clock.clockSecond;
      SendCharacter(Sender{t}, 0);
      busy = true;
    }
  }
  ServiceFunctionKeys(t);
  if (sent == kTurnaroundCode) ToggleLineMode(t);
  return busy;
}

PassResult RunInnerPass(Terminal& t) {
  bool busy = false;
  ServiceFunctionKeys(t);
  if (t.run.resetRequested) return PassResult::Reset;

  if (t.receive.newLineRequested) {
    t.receive.newLineRequested = false;
    const ReceiveLook look = LookOf(t.settings, t.line);
    WriteReceiveWindow(t.screen(), t.layout, look, t.receive, '\r');
    WriteReceiveWindow(t.screen(), t.layout, look, t.receive, '\n');
  }
  ServiceFunctionKeys(t);

  for (int i = 0; i < kReceivePerPass; ++i) {
    if (!t.serial) break;
    t.serial->Service();
    if (t.serial->BytesWaiting() == 0) break;
    ReceiveNextByte(t);
    busy = true;
    ServiceFunctionKeys(t);
  }

  busy |= TransmitStep(t);
  ServiceFunctionKeys(t);

  if (!t.ring.full() && (t.transmit.repeatPending || t.sources.sendingFile || t.sources.sendingMessage)) {
    FeedFromSources(Sender{t}, t.ring, t.sources);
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
  FeedFromKeyboard(Sender{t}, t.ring, t.sources, key);
  return busy ? PassResult::Busy : PassResult::Idle;
}

// What stands in the send-file field while a transmitter's release is not confirmed: the
// screen says Receive, and the radio may still be on the air.
constexpr const char* kPttWarning = "PTT NOT RELEASED";

// True while a port's transmitter was released but the release is not confirmed.
bool PttInDoubt(platform::Machine& m) {
  for (int n = 1; n <= 2; ++n) {
    const platform::SerialDevice* d = m.com(n).device();
    if (d && d->PttInDoubt()) return true;
  }
  return false;
}

// Writes a file name field of the status line: the name while its file runs; once it stops,
// blanks it once. Returns true when a name was blanked.
bool PrintNameField(platform::TextScreen& scr, int row, int col, const std::string& name, bool always,
                    std::string& shown) {
  if (name.empty() && shown.empty() && !always) return false;
  scr.Locate(row, col);
  scr.Print(Field(name, kNameWidth));
  const bool blanked = name.empty() && !shown.empty();
  shown = name;
  return blanked;
}

// The clock, the IdTimer and the file names. Returns true when a name that stopped running was
// blanked (the tuning readout may take its place at once).
bool PrintStatusItems(platform::Machine& m, const ScreenLayout& layout, StatusLine& status, StationClock& clock,
                      const CaptureState& capture, const TransmitSources& sources) {
  auto& scr = m.screen();
  // One reading of the clock serves the time shown and the IdTimer.
  ReadClock(m.clock(), clock);
  char buf[32];
  std::snprintf(buf, sizeof buf, "%02d:%02d:%02d ", clock.clockHour, clock.clockMinute, clock.clockSecond);
  Colour(scr, layout.statusFg, layout.statusBg);
  scr.Locate(layout.statusRow, 1);
  std::string clockText = buf;
  clockText += clock.timeType;
  scr.Print(clockText);

  if (m.clock().DateText() != status.shownDate) RedrawStatusLine(scr, layout, status, m.clock());

  double now = clock.now;
  if (now < clock.idTimerStart) now += 86400;
  const double e = now - clock.idTimerStart;
  const int h = static_cast<int>(std::floor(e / 3600));
  const int min = static_cast<int>(std::floor(e / 60)) - 60 * h;
  const int sec = static_cast<int>(e - 3600.0 * h - 60.0 * min);
  std::snprintf(buf, sizeof buf, "%2d:%2d:%2d", h % 100, min, sec);
  scr.Locate(layout.statusRow, 30);
  scr.Print(buf);

  // A name is blanked when its file stops running: a capture that a full disk or a failing
  // write ended, or a file Alt-C abandoned, leaves no stale name behind. At 80 columns the
  // fields are always written; at 40 the tuning readout may stand where no name is shown, so
  // a field not in use is written only once, to blank the name it held.
  const bool narrow = layout.screenWidth == 40;
  const int row = narrow ? layout.statusRow2 : layout.statusRow;
  const bool captureBlanked =
      PrintNameField(scr, row, narrow ? 1 : 41, capture.captureOn ? "RX-" + capture.captureFileName : "", !narrow,
                     status.shownCaptureName);
  const std::string sendField = PttInDoubt(m) ? kPttWarning : sources.sendingFile ? "TX-" + sources.sendFileName : "";
  const bool sendBlanked = PrintNameField(scr, row, narrow ? 21 : 61, sendField, !narrow, status.shownSendName);
  Colour(scr, layout.txFg, layout.txBg);
  return captureBlanked || sendBlanked;
}

// What the serial device and the radio have to tell the operator (a setting the device could
// not take, a device or radio lost or back): the latest notice goes on the message row.
void ShowDeviceNotice(const Channels& channels, platform::Machine& m, const ScreenLayout& layout, StatusLine& status) {
  std::vector<std::string> notices;
  if (channels.serial && channels.serial->device()) notices = channels.serial->device()->TakeNotices();
  if (m.radio()) {
    for (std::string& text : m.radio()->TakeNotices()) notices.push_back(std::move(text));
  }
  if (notices.empty()) return;
  ShowStatusMessage(m.screen(), layout, status, m.clock(), notices.back());
  RestoreCursor(m.screen(), status);
  Colour(m.screen(), layout.txFg, layout.txBg);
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

std::optional<char> ReceiveNextByte(Terminal& t) {
  ActOnHistory(t.io(), t.settings, t.line, t.clock, t.receive, t.selcal, t.sources);
  const std::optional<std::uint8_t> byte = ReadReceivedByte(t.io());
  if (!byte) return std::nullopt;
  const std::optional<char> ch =
      DecodeByte(t.receive, t.settings.codes, t.line.baudotMode != 0, WatchingHistory(t.selcal), *byte);
  if (ch) ShowReceived(t.io(), t.settings, t.line, t.selcal, t.receive, *ch);
  return ch;
}

bool InnerPass(Terminal& t) { return RunInnerPass(t) != PassResult::Reset; }

bool OuterPass(Terminal& t) {
  // A busy line never lets the passes wait, where the stop is otherwise seen.
  t.m.CheckStop();
  // Before the status items: where the readout moves off the second status row, the file names
  // are written again over what it leaves.
  RefreshTuning(t.tuningParts());
  // A name blanked may leave room the readout takes at once.
  if (PrintStatusItems(t.m, t.layout, t.status, t.clock, t.capture, t.sources)) RefreshTuning(t.tuningParts(), true);
  ShowDeviceNotice(t, t.m, t.layout, t.status);
  ServiceFunctionKeys(t);
  if (t.status.statusMessageShown && t.wallClock().Second() == t.status.messageExpirySecond)
    ClearStatusMessage(t.screen(), t.layout, t.status);
  for (int i = 1; i <= kInnerPasses; ++i) {
    PassResult r = RunInnerPass(t);
    if (r == PassResult::Reset) return false;
    // An idle pass shows the screen as it waits; a line that keeps the loop busy never lets it
    // wait, so the screen is shown between passes as well, at a frame rate.
    if (r == PassResult::Idle)
      t.m.WaitForActivity(kIdleWaitMs);
    else
      t.m.PresentIfDue();
  }
  return true;
}

void MainLoop(Terminal& t) {
  while (OuterPass(t)) {
  }
}

}  // namespace term
