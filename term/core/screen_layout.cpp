// Band geometry, colours and the shared screen operations of the working screen.
#include "term/core/screen_layout.h"

#include <string>

namespace term {

void DeriveColours(Terminal& t) {
  auto& s = t.st;
  s.txReverseFg = s.txBg;
  s.txReverseBg = static_cast<int16>(s.txFg & 7);
  s.txBg = static_cast<int16>(s.txBg & 7);
  s.txFg = static_cast<int16>(s.txFg & 31);
  s.txAttribute = static_cast<std::uint8_t>((s.txFg & 15) + 16 * s.txBg);

  s.rxBg = static_cast<int16>(s.rxBg & 7);
  s.rxFg = static_cast<int16>(s.rxFg & 31);
  s.rxAttribute = static_cast<std::uint8_t>((s.rxFg & 15) + 16 * s.rxBg);

  s.statusReverseFg = s.statusBg;
  s.statusReverseBg = static_cast<int16>(s.statusFg & 7);
  s.statusBg = static_cast<int16>(s.statusBg & 7);
  s.statusFg = static_cast<int16>(s.statusFg & 31);

  s.keyReverseFg = s.keyBg;
  s.keyReverseBg = static_cast<int16>(s.keyFg & 7);
  s.keyBg = static_cast<int16>(s.keyBg & 7);
  s.keyFg = static_cast<int16>(s.keyFg & 31);

  s.errorReverseFg = s.errorBg;
  s.errorReverseBg = static_cast<int16>(s.errorFg & 7);
  s.errorBg = static_cast<int16>(s.errorBg & 7);
  s.errorFg = static_cast<int16>(s.errorFg & 31);
}

void DeriveGeometry(Terminal& t) {
  auto& s = t.st;
  const bool narrow = s.screenWidth == 40;
  s.rxTop = 1;
  s.rxBottom = s.rxLines;
  s.statusRow = static_cast<int16>(s.rxLines + 1);
  s.statusRow2 = static_cast<int16>(s.rxLines + 2);
  s.txTop = static_cast<int16>(s.rxLines + (narrow ? 3 : 2));
  s.txBottom = 23;
  s.keyRow = narrow ? 24 : 25;
}

void ScrollWindowUp(Terminal& t, int top, int bottom, int width, std::uint8_t attribute) {
  // Only the low byte of each argument reaches the BIOS.
  const int t0 = (top - 1) & 0xFF, b0 = (bottom - 1) & 0xFF, r0 = (width - 1) & 0xFF;
  t.screen().ScrollUp(t0, 0, b0, r0, attribute);
}

void SaveCursor(Terminal& t) {
  t.st.savedRow = static_cast<int16>(t.screen().CursorRow());
  t.st.savedCol = static_cast<int16>(t.screen().CursorCol());
}

void RestoreCursor(Terminal& t) { t.screen().Locate(t.st.savedRow, t.st.savedCol); }

void PreparePrompt(Terminal& t) {
  auto& scr = t.screen();
  Colour(t, t.st.statusReverseFg, t.st.statusReverseBg);
  scr.Locate(t.st.statusRow, 1);
  scr.Print(std::string(79, ' '));
  Colour(t, t.st.statusFg, t.st.statusBg);
  scr.Locate(t.st.statusRow, 1);
}

void RedrawStatusLine(Terminal& t) {
  PreparePrompt(t);
  t.screen().Locate(t.st.statusRow, 15);
  t.st.shownDate = t.clock().DateText();
  t.screen().Print(t.st.shownDate);
}

void ShowStatusMessage(Terminal& t) {
  auto& scr = t.screen();
  SaveCursor(t);
  Colour(t, t.st.errorReverseFg, t.st.errorReverseBg);
  scr.Locate(24, 1);
  scr.Print(std::string(t.st.keyRow == 24 ? 39 : 79, ' '));
  Colour(t, t.st.errorFg, t.st.errorBg);
  scr.Locate(24, 1);
  // The message never runs into the last column, so the screen never scrolls.
  scr.Print(t.st.statusMessage.substr(0, static_cast<size_t>(t.st.screenWidth - 1)));
  int expiry = t.clock().Second() + 5;
  if (expiry > 59) expiry -= 60;
  t.st.messageExpirySecond = static_cast<int16>(expiry);
  t.st.statusMessageShown = true;
}

void ClearStatusMessage(Terminal& t) {
  if (t.st.keyRow == 24) {
    t.st.statusMessageShown = false;
    DrawKeyLine(t);
    return;
  }
  SaveCursor(t);
  Colour(t, t.st.keyReverseFg, t.st.keyReverseBg);
  t.screen().Locate(24, 1);
  t.screen().Print(std::string(79, ' '));
  RestoreCursor(t);
  DrawKeyLine(t);
  t.st.statusMessageShown = false;
}

void DrawKeyLine(Terminal& t) {
  auto& s = t.st;
  auto& scr = t.screen();
  if (s.keyRow == 24 && s.statusMessageShown) return;
  SaveCursor(t);
  scr.Locate(s.keyRow, 1);
  const int first = s.keyLayer ? 11 : 1;
  for (int i = first; i < first + 10; ++i) {
    Colour(t, s.keyReverseFg, s.keyReverseBg);
    scr.Print(std::string(1, static_cast<char>('0' + i % 10)));
    Colour(t, s.keyFg, s.keyBg);
    std::string label = s.keyLabels[static_cast<size_t>(i)];
    label.resize(6, ' ');
    scr.Print(label);
    if (i % 10 != 0) {
      if (i % 5 == 0 && s.keyRow == 24) {
        scr.Locate(25, 1);
      } else {
        Colour(t, s.keyReverseFg, s.keyReverseBg);
        scr.Print(" ");
      }
    }
  }
  RestoreCursor(t);
  // The current colour follows the cell under the cursor again.
  const std::uint8_t a = scr.AttributeAt(scr.CursorRow(), scr.CursorCol());
  Colour(t, (a % 16) + (a > 127 ? 16 : 0), (a >> 4) & 7);
}

void ReadClock(Terminal& t) {
  const std::string time = t.clock().TimeText();
  t.st.clockHour = static_cast<int16>(std::stoi(time.substr(0, 2)));
  t.st.clockMinute = static_cast<int16>(std::stoi(time.substr(3, 2)));
  t.st.clockSecond = static_cast<int16>(std::stoi(time.substr(6, 2)));
  t.st.now = t.st.clockHour * 3600.0 + t.st.clockMinute * 60.0 + t.st.clockSecond;
}

}  // namespace term
