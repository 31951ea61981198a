// Received text to the receive window; the printer echo and the capture file.
#include "term/receive/receive_display.h"

#include "common/capture_file.h"
#include "term/core/errors.h"
#include "term/core/operator_input.h"
#include "term/core/screen_layout.h"
#include "term/line/receive_decoder.h"
#include "term/receive/capture.h"

namespace term {

namespace {

// Files are reopened after this many line ends, so that a crash loses little.
constexpr int kLinesPerReopen = 15;

}  // namespace

void WriteReceiveWindow(platform::TextScreen& scr, const ScreenLayout& layout, const ReceiveLook& look,
                        ReceiveState& rx, char ch) {
  const auto d = static_cast<std::uint8_t>(ch);
  if (d == kCarriageReturn) {
    rx.rxCol = 1;
    return;
  }
  if (d == kBell && look.noBell && look.artMode) return;
  if (d == kLineFeed) {
    rx.rxRow = static_cast<int16>(rx.rxRow + 1);
  } else if (d == kBackspace && look.packetMode) {
    rx.rxCol = static_cast<int16>(rx.rxCol - 1);
    if (rx.rxCol == 0) {
      rx.rxRow = static_cast<int16>(rx.rxRow - 1);
      rx.rxCol = static_cast<int16>(layout.screenWidth - 1);
      if (rx.rxRow == 0) {
        rx.rxRow = 1;
        rx.rxCol = 1;
      }
    }
    return;
  } else {
    scr.ShowCursor(false);
    scr.Locate(rx.rxRow, rx.rxCol);
    Colour(scr, layout.rxFg, layout.rxBg);
    if (d == kBell) scr.Beep();
    else scr.PutGlyph(d);
    if (rx.rxCol >= layout.screenWidth - 1) {
      rx.rxRow = static_cast<int16>(rx.rxRow + 1);
      rx.rxCol = 1;
    } else {
      rx.rxCol = static_cast<int16>(rx.rxCol + 1);
    }
  }
  if (rx.rxRow == layout.rxBottom + 1) {
    rx.rxRow = layout.rxBottom;
    ScrollWindowUp(scr, layout.rxTop, layout.rxBottom, layout.screenWidth, layout.rxAttribute);
  }
}

ReceiveLook LookOf(const Settings& settings, const LineState& line) {
  return ReceiveLook{settings.noBell, line.artMode, settings.packetMode};
}

void WriteReceiveWindow(Terminal& t, char ch) { WriteReceiveWindow(t.screen(), t.layout, LookOf(t.settings, t.line), t.receive, ch); }

void PrintReceived(Terminal& t, char ch) {
  if (!t.printer) return;
  const auto c = static_cast<std::uint8_t>(ch);
  const ErrorHandler previous = t.errors.errorHandler;
  t.errors.errorHandler = ErrorHandler::SilentPrinter;
  if (c != kBell) Attempt(t, [&] { t.printer->Write(std::string(1, ch)); });
  if (c > 31) {
    t.receive.printerColumn = static_cast<int16>(t.receive.printerColumn + 1);
  } else if (c == kFormFeed || c == kCarriageReturn) {
    t.receive.printerColumn = 0;
  } else if (c == kLineFeed && t.receive.printerColumn > 0) {
    Attempt(t, [&] { t.printer->Write(std::string(static_cast<size_t>(t.receive.printerColumn), ' ')); });
  }
  t.errors.errorHandler = previous;
}

namespace {

bool IsLineEnd(int code) { return code == kLineFeed || code == kCarriageReturn; }

// The capture part of ShowReceived for a character of code `a`, written as `c`, after the
// previous code `p`.
void CaptureReceived(Terminal& t, std::uint8_t a, std::uint8_t c, int p) {
  std::string out;
  if (t.capture.captureCompress) {
    common::PendingRun run = LoadPendingRun(t.capture);
    run.Feed(c, out);
    StorePendingRun(t.capture, run);
  }
  bool lineEnd = false;
  if (t.line.artMode) {
    if (IsLineEnd(a)) out.push_back(static_cast<char>(a + 10));
    else lineEnd = IsLineEnd(p);
  } else {
    lineEnd = a == kCarriageReturn || (a == kLineFeed && p != kCarriageReturn);
  }
  if (lineEnd) {
    common::AppendLineEnd(out);
    t.capture.captureLines = static_cast<int16>(t.capture.captureLines + 1);
  }
  if (t.capture.captureLines >= kLinesPerReopen) {
    t.capture.captureLines = 0;
    if (!WriteCapture(t, out)) return;
    out.clear();
    ReopenCaptureFile(t);
    if (!t.capture.captureOn) return;
  }
  if (!t.capture.captureCompress && !IsLineEnd(a)) common::AppendChar(out, c);
  WriteCapture(t, out);
}

// What a compressed capture still holds back, written out.
std::string FlushPendingRun(CaptureState& capture) {
  std::string out;
  if (!capture.captureCompress) return out;
  common::PendingRun run = LoadPendingRun(capture);
  run.Flush(out);
  StorePendingRun(capture, run);
  return out;
}

void StopCapture(Terminal& t) {
  std::string out = FlushPendingRun(t.capture);
  if (!IsLineEnd(t.receive.prevRxChar) || t.line.artMode) common::AppendLineEnd(out);
  WriteCapture(t, out);
  t.CloseChannel(kCaptureChannel);
  t.capture.captureOn = false;
  t.receive.prevRxChar = kLineFeed;
  StorePendingRun(t.capture, common::PendingRun());
}

void StartCapture(Terminal& t) {
  const std::optional<std::string> name = AskFieldOnStatusLine(t.m, t.layout, "ENTER FILENAME FOR RECEIVING ");
  if (!name) return;  // Esc: no capture, the name as it was
  t.capture.captureFileName = *name;
  if (t.capture.captureFileName.empty()) return;
  if (!OpenCaptureFile(t)) return;
  t.capture.captureOn = true;
  t.selcal.selcalCapture = false;  // the operator's capture: an end text never closes it
  StorePendingRun(t.capture, common::PendingRun());
  const std::optional<std::string> answer = AskFieldOnStatusLine(t.m, t.layout, "DO YOU WANT COMPRESSION (Y/N) ");
  if (!answer) {
    // Esc: the capture just opened ends before anything reached it.
    t.CloseChannel(kCaptureChannel);
    t.capture.captureOn = false;
    return;
  }
  t.capture.captureCompress = !answer->empty() && ((*answer)[0] == 'Y' || (*answer)[0] == 'y');
}

}  // namespace

void ShowReceived(Terminal& t, char ch) {
  const auto a = static_cast<std::uint8_t>(ch);
  const int p = t.receive.prevRxChar;
  if (t.selcal.selcalOn || t.selcal.notAtKeys) AppendHistory(t.receive, ch);
  if (a == kCarriageReturn && p == kCarriageReturn) return;
  // In Baudot with MARS a bell goes to disk as "@"; screen and printer still get the bell.
  const bool marsBell = t.line.baudotMode != 0 && t.settings.marsMode && a == kBell;
  if (t.capture.captureOn) CaptureReceived(t, a, marsBell ? '@' : a, p);
  if (!t.line.artMode && IsLineEnd(a)) {
    if (a == kLineFeed && p == kCarriageReturn) {
      t.receive.prevRxChar = kLineFeed;
      return;
    }
    if (a == kCarriageReturn) {
      // Outside ART a CR is shown and printed as CR LF.
      WriteReceiveWindow(t, ch);
      if (t.receive.printerOn) PrintReceived(t, ch);
      ch = '\n';
    }
  }
  t.receive.prevRxChar = a;
  if (t.receive.printerOn) PrintReceived(t, ch);
  WriteReceiveWindow(t, ch);
}

void ToggleCapture(Terminal& t) {
  SaveCursor(t.screen(), t.status);
  if (t.capture.captureOn) StopCapture(t);
  else StartCapture(t);
  RedrawStatusLine(t.screen(), t.layout, t.status, t.wallClock());
  RestoreCursor(t.screen(), t.status);
}

void WriteCaptureLineEnd(Terminal& t) {
  // A run still held back belongs before the line end.
  std::string out = FlushPendingRun(t.capture);
  common::AppendLineEnd(out);
  WriteCapture(t, out);
}

}  // namespace term
