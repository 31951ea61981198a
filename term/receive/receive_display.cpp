// Received text to the receive window; the printer echo and the capture file.
#include "term/receive/receive_display.h"

#include "common/capture_file.h"
#include "term/core/errors.h"
#include "term/core/operator_input.h"
#include "term/core/screen_layout.h"
#include "term/line/receive_decoder.h"
#include "term/receive/capture.h"

namespace term {

void WriteReceiveWindow(Terminal& t) {
  auto& s = t.st;
  auto& scr = t.screen();
  if (s.rxChar.empty()) return;
  const auto d = static_cast<std::uint8_t>(s.rxChar[0]);
  if (d == 13) {
    s.rxCol = 1;
    return;
  }
  if (d == 7 && s.noBell && s.artMode) return;
  if (d == 10) {
    s.rxRow = static_cast<int16>(s.rxRow + 1);
  } else if (d == 8 && s.packetMode) {
    s.rxCol = static_cast<int16>(s.rxCol - 1);
    if (s.rxCol == 0) {
      s.rxRow = static_cast<int16>(s.rxRow - 1);
      s.rxCol = static_cast<int16>(s.screenWidth - 1);
      if (s.rxRow == 0) {
        s.rxRow = 1;
        s.rxCol = 1;
      }
    }
    return;
  } else {
    scr.ShowCursor(false);
    scr.Locate(s.rxRow, s.rxCol);
    Colour(t, s.rxFg, s.rxBg);
    if (d == 7) scr.Beep();
    else scr.PutGlyph(d);
    if (s.rxCol >= s.screenWidth - 1) {
      s.rxRow = static_cast<int16>(s.rxRow + 1);
      s.rxCol = 1;
    } else {
      s.rxCol = static_cast<int16>(s.rxCol + 1);
    }
  }
  if (s.rxRow == s.rxBottom + 1) {
    s.rxRow = s.rxBottom;
    ScrollWindowUp(t, s.rxTop, s.rxBottom, s.screenWidth, s.rxAttribute);
  }
}

void PrintReceived(Terminal& t) {
  auto& s = t.st;
  if (!t.printer || s.rxChar.empty()) return;
  const auto c = static_cast<std::uint8_t>(s.rxChar[0]);
  const ErrorHandler previous = s.errorHandler;
  s.errorHandler = ErrorHandler::SilentPrinter;
  if (c != 7) Attempt(t, [&] { t.printer->Write(s.rxChar.substr(0, 1)); });
  if (c > 31) {
    s.printerColumn = static_cast<int16>(s.printerColumn + 1);
  } else if (c == 12 || c == 13) {
    s.printerColumn = 0;
  } else if (c == 10 && s.printerColumn > 0) {
    Attempt(t, [&] { t.printer->Write(std::string(static_cast<size_t>(s.printerColumn), ' ')); });
  }
  s.errorHandler = previous;
}

namespace {

bool IsLineEnd(int code) { return code == 10 || code == 13; }

// The capture part of ShowReceived for a character of code `a`, written as `c`, after the
// previous code `p`.
void CaptureReceived(Terminal& t, std::uint8_t a, std::uint8_t c, int p) {
  auto& s = t.st;
  std::string out;
  if (s.captureCompress) {
    common::PendingRun run = LoadPendingRun(s);
    run.Feed(c, out);
    StorePendingRun(s, run);
  }
  bool lineEnd = false;
  if (s.artMode) {
    if (IsLineEnd(a)) out.push_back(static_cast<char>(a + 10));
    else lineEnd = IsLineEnd(p);
  } else {
    lineEnd = a == 13 || (a == 10 && p != 13);
  }
  if (lineEnd) {
    common::AppendLineEnd(out);
    s.captureLines = static_cast<int16>(s.captureLines + 1);
  }
  if (s.captureLines > 14) {
    s.captureLines = 0;
    if (!WriteCapture(t, out)) return;
    out.clear();
    ReopenCaptureFile(t);
    if (!s.captureOn) return;
  }
  if (!s.captureCompress && !IsLineEnd(a)) common::AppendChar(out, c);
  WriteCapture(t, out);
}

// What a compressed capture still holds back, written out.
std::string FlushPendingRun(TerminalState& s) {
  std::string out;
  if (!s.captureCompress) return out;
  common::PendingRun run = LoadPendingRun(s);
  run.Flush(out);
  StorePendingRun(s, run);
  return out;
}

void StopCapture(Terminal& t) {
  auto& s = t.st;
  std::string out = FlushPendingRun(s);
  if (!IsLineEnd(s.prevRxChar) || s.artMode) common::AppendLineEnd(out);
  WriteCapture(t, out);
  t.CloseChannel(3);
  s.captureOn = false;
  s.prevRxChar = 10;
  StorePendingRun(s, common::PendingRun());
}

void StartCapture(Terminal& t) {
  auto& s = t.st;
  PreparePrompt(t);
  s.captureFileName = AskField(t, "ENTER FILENAME FOR RECEIVING ");
  if (s.captureFileName.empty()) return;
  if (!OpenCaptureFile(t)) return;
  s.captureOn = true;
  s.selcalCapture = false;  // the operator's capture: an end text never closes it
  StorePendingRun(s, common::PendingRun());
  PreparePrompt(t);
  const std::string answer = AskField(t, "DO YOU WANT COMPRESSION (Y/N) ");
  s.captureCompress = !answer.empty() && (answer[0] == 'Y' || answer[0] == 'y');
}

}  // namespace

void ShowReceived(Terminal& t) {
  auto& s = t.st;
  if (s.rxChar.empty()) return;
  const auto a = static_cast<std::uint8_t>(s.rxChar[0]);
  const int p = s.prevRxChar;
  if (s.selcalOn || s.notAtKeys) AppendHistory(s, s.rxChar[0]);
  if (a == 13 && p == 13) return;
  // In Baudot with MARS a bell goes to disk as "@"; screen and printer still get the bell.
  const bool marsBell = s.baudotMode != 0 && s.marsMode && a == 7;
  if (s.captureOn) CaptureReceived(t, a, marsBell ? '@' : a, p);
  if (!s.artMode && IsLineEnd(a)) {
    if (a == 10 && p == 13) {
      s.prevRxChar = 10;
      return;
    }
    if (a == 13) {
      WriteReceiveWindow(t);
      if (s.printerOn) PrintReceived(t);
      s.rxChar.assign(1, '\n');
    }
  }
  s.prevRxChar = a;
  if (s.printerOn) PrintReceived(t);
  WriteReceiveWindow(t);
}

void ToggleCapture(Terminal& t) {
  SaveCursor(t);
  if (t.st.captureOn) StopCapture(t);
  else StartCapture(t);
  RedrawStatusLine(t);
  RestoreCursor(t);
}

void WriteCaptureLineEnd(Terminal& t) {
  // A run still held back belongs before the line end.
  std::string out = FlushPendingRun(t.st);
  common::AppendLineEnd(out);
  WriteCapture(t, out);
}

}  // namespace term
