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
    if (d == kBell)
      scr.Beep();
    else
      scr.PutGlyph(d);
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

void PrintReceived(ErrorReport io, ReceiveState& rx, char ch) {
  platform::PrinterPort* printer = io.channels.printer;
  if (!printer) return;
  const auto c = static_cast<std::uint8_t>(ch);
  const ErrorHandler previous = io.errors.errorHandler;
  io.errors.errorHandler = ErrorHandler::SilentPrinter;
  if (c != kBell) Attempt(io, [&] { printer->Write(std::string(1, ch)); });
  if (c >= kFirstPrintable) {
    rx.printerColumn = static_cast<int16>(rx.printerColumn + 1);
  } else if (c == kFormFeed || c == kCarriageReturn) {
    rx.printerColumn = 0;
  } else if (c == kLineFeed && rx.printerColumn > 0) {
    Attempt(io, [&] { printer->Write(std::string(static_cast<size_t>(rx.printerColumn), ' ')); });
  }
  io.errors.errorHandler = previous;
}

namespace {

bool IsLineEnd(int code) { return code == kLineFeed || code == kCarriageReturn; }

// The capture part of ShowReceived for a character of code `a`, written as `c`, after the
// previous code `p`.
void CaptureReceived(StationIo io, bool artMode, std::uint8_t a, std::uint8_t c, int p) {
  std::string out;
  if (io.capture.captureCompress) {
    io.capture.pendingRun.Feed(c, out);
  }
  bool lineEnd = false;
  if (artMode) {
    if (IsLineEnd(a))
      out.push_back(static_cast<char>(a == kCarriageReturn ? common::ART_CR_MARK : common::ART_LF_MARK));
    else
      lineEnd = IsLineEnd(p);
  } else {
    lineEnd = a == kCarriageReturn || (a == kLineFeed && p != kCarriageReturn);
  }
  if (lineEnd) {
    common::AppendLineEnd(out);
    io.capture.captureLines = static_cast<int16>(io.capture.captureLines + 1);
  }
  if (io.capture.captureLines >= kLinesPerReopen) {
    io.capture.captureLines = 0;
    if (!WriteCapture(io, out)) return;
    out.clear();
    ReopenCaptureFile(io);
    if (!io.capture.captureOn) return;
  }
  if (!io.capture.captureCompress && !IsLineEnd(a)) common::AppendChar(out, c);
  WriteCapture(io, out);
}

// What a compressed capture still holds back, written out.
std::string FlushPendingRun(CaptureState& capture) {
  std::string out;
  if (!capture.captureCompress) return out;
  capture.pendingRun.Flush(out);
  return out;
}

}  // namespace

void StopCapture(ErrorReport io, bool artMode, ReceiveState& rx) {
  std::string out = FlushPendingRun(io.capture);
  if (!IsLineEnd(rx.prevRxChar) || artMode) common::AppendLineEnd(out);
  WriteCapture(io, out);
  io.channels.CloseChannel(kCaptureChannel);
  io.capture.captureOn = false;
  rx.prevRxChar = kLineFeed;
  io.capture.pendingRun = common::PendingRun();
}

void EndCapture(ErrorReport io, bool artMode, ReceiveState& rx) {
  if (!io.capture.captureOn) return;
  try {
    StopCapture(io, artMode, rx);
  } catch (...) {
    // On the way out: what could be written is written; the file is closed below.
  }
  io.channels.CloseChannel(kCaptureChannel);
  io.capture.captureOn = false;
}

namespace {

void StartCapture(StationIo io, SelcalState& selcal) {
  const std::optional<std::string> name = AskFieldOnStatusLine(io.m, io.layout, "ENTER FILENAME FOR RECEIVING ");
  if (!name) return;  // Esc: no capture, the name as it was
  io.capture.captureFileName = *name;
  if (io.capture.captureFileName.empty()) return;
  if (!OpenCaptureFile(io)) return;
  io.capture.captureOn = true;
  selcal.selcalCapture = false;  // the operator's capture: an end text never closes it
  io.capture.pendingRun = common::PendingRun();
  const std::optional<std::string> answer = AskFieldOnStatusLine(io.m, io.layout, "DO YOU WANT COMPRESSION (Y/N) ");
  if (!answer) {
    // Esc: the capture just opened ends before anything reached it.
    io.channels.CloseChannel(kCaptureChannel);
    io.capture.captureOn = false;
    return;
  }
  io.capture.captureCompress = !answer->empty() && ((*answer)[0] == 'Y' || (*answer)[0] == 'y');
}

}  // namespace

void ShowReceived(StationIo io, const Settings& settings, const LineState& line, const SelcalState& selcal,
                  ReceiveState& rx, char ch) {
  const auto a = static_cast<std::uint8_t>(ch);
  const int p = rx.prevRxChar;
  if (selcal.selcalOn || selcal.notAtKeys) AppendHistory(rx, ch);
  if (a == kCarriageReturn && p == kCarriageReturn) return;
  // In Baudot with MARS a bell goes to disk as "@"; screen and printer still get the bell.
  const bool marsBell = line.baudotMode != 0 && settings.marsMode && a == kBell;
  if (io.capture.captureOn) CaptureReceived(io, line.artMode, a, marsBell ? '@' : a, p);
  const ReceiveLook look = LookOf(settings, line);
  if (!line.artMode && IsLineEnd(a)) {
    if (a == kLineFeed && p == kCarriageReturn) {
      rx.prevRxChar = kLineFeed;
      return;
    }
    if (a == kCarriageReturn) {
      // Outside ART a CR is shown and printed as CR LF.
      WriteReceiveWindow(io.screen(), io.layout, look, rx, ch);
      if (rx.printerOn) PrintReceived(io, rx, ch);
      ch = '\n';
    }
  }
  rx.prevRxChar = a;
  if (rx.printerOn) PrintReceived(io, rx, ch);
  WriteReceiveWindow(io.screen(), io.layout, look, rx, ch);
}

void ToggleCapture(StationIo io, const LineState& line, ReceiveState& rx, SelcalState& selcal) {
  SaveCursor(io.screen(), io.status);
  if (io.capture.captureOn)
    StopCapture(io, line.artMode, rx);
  else
    StartCapture(io, selcal);
  RedrawStatusLine(io.screen(), io.layout, io.status, io.wallClock());
  RestoreCursor(io.screen(), io.status);
}

void WriteCaptureLineEnd(ErrorReport io) {
  // A run still held back belongs before the line end.
  std::string out = FlushPendingRun(io.capture);
  common::AppendLineEnd(out);
  WriteCapture(io, out);
}

}  // namespace term
