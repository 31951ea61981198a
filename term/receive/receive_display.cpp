// Received text to the receive window; the printer echo and the capture file.
#include "term/receive/receive_display.h"

#include "term/core/errors.h"
#include "term/core/screen_layout.h"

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

// Not yet built: the history, capture and printer echo of received text. For now a
// received carriage return gives a new line and every character reaches the window.
void ShowReceived(Terminal& t) {
  auto& s = t.st;
  if (s.rxChar.empty()) return;
  const int a = static_cast<std::uint8_t>(s.rxChar[0]);
  if (a == 13 && s.prevRxChar == 13) return;
  if (a == 10 && s.prevRxChar == 13) {
    s.prevRxChar = 10;
    return;
  }
  if (a == 13) {
    WriteReceiveWindow(t);
    s.rxChar.assign(1, '\n');
  }
  s.prevRxChar = static_cast<int16>(a);
  WriteReceiveWindow(t);
}

// Not yet built: capture to disk.
void ToggleCapture(Terminal&) {}

// Not yet built: capture to disk.
void WriteCaptureLineEnd(Terminal&) {}

}  // namespace term
