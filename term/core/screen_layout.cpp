// Band geometry, colours and the shared screen operations of the working screen.
#include "term/core/screen_layout.h"

#include <algorithm>
#include <string>

namespace term {

void DeriveColours(const Settings& settings, ScreenLayout& layout) {
  const Settings& in = settings;
  ScreenLayout& s = layout;
  s.txReverseFg = in.txBg;
  s.txReverseBg = static_cast<int16>(in.txFg & 7);
  s.txBg = static_cast<int16>(in.txBg & 7);
  s.txFg = static_cast<int16>(in.txFg & 31);
  s.txAttribute = static_cast<std::uint8_t>((s.txFg & 15) + 16 * s.txBg);

  s.rxBg = static_cast<int16>(in.rxBg & 7);
  s.rxFg = static_cast<int16>(in.rxFg & 31);
  s.rxAttribute = static_cast<std::uint8_t>((s.rxFg & 15) + 16 * s.rxBg);

  s.statusReverseFg = in.statusBg;
  s.statusReverseBg = static_cast<int16>(in.statusFg & 7);
  s.statusBg = static_cast<int16>(in.statusBg & 7);
  s.statusFg = static_cast<int16>(in.statusFg & 31);

  s.keyReverseFg = in.keyBg;
  s.keyReverseBg = static_cast<int16>(in.keyFg & 7);
  s.keyBg = static_cast<int16>(in.keyBg & 7);
  s.keyFg = static_cast<int16>(in.keyFg & 31);

  s.errorReverseFg = in.errorBg;
  s.errorReverseBg = static_cast<int16>(in.errorFg & 7);
  s.errorBg = static_cast<int16>(in.errorBg & 7);
  s.errorFg = static_cast<int16>(in.errorFg & 31);
}

void DeriveGeometry(const Settings& settings, int screenWidth, int screenRows, ScreenLayout& layout, int keepBelow) {
  const bool narrow = screenWidth == 40;
  const int largestRxLines = LargestRxLines(screenWidth);
  // The rows kept below the layout come out of what the receive window would grow by.
  const int extraRows = std::max(0, screenRows - platform::TextScreen::kStandardRows - keepBelow) +
                        std::min(0, screenRows - platform::TextScreen::kStandardRows);
  int rxLines = settings.rxLines;
  if (extraRows < 0) {
    rxLines = std::max(1, rxLines + extraRows);
  } else {
    rxLines = std::max<int>(rxLines, std::min(rxLines + extraRows, largestRxLines));
  }
  // The transmit window, message row and key line keep their height below it.
  const int lastRow = platform::TextScreen::kStandardRows + rxLines - settings.rxLines;
  layout.screenWidth = static_cast<int16>(screenWidth);
  layout.rxTop = 1;
  layout.rxBottom = static_cast<int16>(rxLines);
  layout.statusRow = static_cast<int16>(rxLines + 1);
  layout.statusRow2 = static_cast<int16>(rxLines + 2);
  layout.txTop = static_cast<int16>(rxLines + (narrow ? 3 : 2));
  layout.txBottom = static_cast<int16>(lastRow - 2);
  layout.messageRow = static_cast<int16>(lastRow - 1);
  layout.lastRow = static_cast<int16>(lastRow);
  layout.keyRow = static_cast<int16>(narrow ? layout.messageRow : lastRow);
}

void ScrollWindowUp(platform::TextScreen& scr, int top, int bottom, int width, std::uint8_t attribute) {
  // Only the low byte of each argument reaches the BIOS.
  const int t0 = (top - 1) & 0xFF, b0 = (bottom - 1) & 0xFF, r0 = (width - 1) & 0xFF;
  scr.ScrollUp(t0, 0, b0, r0, attribute);
}

void SaveCursor(const platform::TextScreen& scr, StatusLine& status) {
  status.savedRow = static_cast<int16>(scr.CursorRow());
  status.savedCol = static_cast<int16>(scr.CursorCol());
}

void RestoreCursor(platform::TextScreen& scr, const StatusLine& status) {
  scr.Locate(status.savedRow, status.savedCol);
}

void PreparePrompt(platform::TextScreen& scr, const ScreenLayout& layout) {
  Colour(scr, layout.statusReverseFg, layout.statusReverseBg);
  scr.Locate(layout.statusRow, 1);
  scr.Print(std::string(79, ' '));
  Colour(scr, layout.statusFg, layout.statusBg);
  scr.Locate(layout.statusRow, 1);
}

void RedrawStatusLine(platform::TextScreen& scr, const ScreenLayout& layout, StatusLine& status,
                      platform::Clock& clock) {
  PreparePrompt(scr, layout);
  scr.Locate(layout.statusRow, 15);
  status.shownDate = clock.DateText();
  scr.Print(status.shownDate);
}

void ShowStatusMessage(platform::TextScreen& scr, const ScreenLayout& layout, StatusLine& status,
                       platform::Clock& clock, const std::string& message) {
  status.statusMessage = message;
  SaveCursor(scr, status);
  Colour(scr, layout.errorReverseFg, layout.errorReverseBg);
  scr.Locate(layout.messageRow, 1);
  scr.Print(std::string(layout.keyRow == layout.messageRow ? 39 : 79, ' '));
  Colour(scr, layout.errorFg, layout.errorBg);
  scr.Locate(layout.messageRow, 1);
  // The message never runs into the last column, so the screen never scrolls.
  scr.Print(status.statusMessage.substr(0, static_cast<size_t>(layout.screenWidth - 1)));
  int expiry = clock.Second() + 5;
  if (expiry > 59) expiry -= 60;
  status.messageExpirySecond = static_cast<int16>(expiry);
  status.statusMessageShown = true;
}

void ClearStatusMessage(platform::TextScreen& scr, const ScreenLayout& layout, StatusLine& status) {
  if (layout.keyRow == layout.messageRow) {
    status.statusMessageShown = false;
    DrawKeyLine(scr, layout, status);
    return;
  }
  SaveCursor(scr, status);
  Colour(scr, layout.keyReverseFg, layout.keyReverseBg);
  scr.Locate(layout.messageRow, 1);
  scr.Print(std::string(79, ' '));
  RestoreCursor(scr, status);
  DrawKeyLine(scr, layout, status);
  status.statusMessageShown = false;
}

void DrawKeyLine(platform::TextScreen& scr, const ScreenLayout& layout, StatusLine& status) {
  // On a 40-column screen the key line shares the message row with the messages.
  if (layout.keyRow == layout.messageRow && status.statusMessageShown) return;
  SaveCursor(scr, status);
  scr.Locate(layout.keyRow, 1);
  const int first = status.keyLayer ? kSecondLayer + 1 : 1;
  for (int i = first; i < first + kLabelsPerLayer; ++i) {
    Colour(scr, layout.keyReverseFg, layout.keyReverseBg);
    scr.Print(std::string(1, static_cast<char>('0' + i % 10)));
    Colour(scr, layout.keyFg, layout.keyBg);
    std::string label = status.keyLabels[static_cast<size_t>(i)];
    label.resize(kLabelLength, ' ');
    scr.Print(label);
    if (i % 10 != 0) {
      if (i % 5 == 0 && layout.keyRow == layout.messageRow) {
        scr.Locate(layout.lastRow, 1);
      } else {
        Colour(scr, layout.keyReverseFg, layout.keyReverseBg);
        scr.Print(" ");
      }
    }
  }
  RestoreCursor(scr, status);
  // The current colour follows the cell under the cursor again.
  const std::uint8_t a = scr.AttributeAt(scr.CursorRow(), scr.CursorCol());
  Colour(scr, (a % 16) + (a > 127 ? 16 : 0), (a >> 4) & 7);
}

void ReadClock(platform::Clock& clock, StationClock& station) {
  const std::string time = clock.TimeText();
  station.clockHour = static_cast<int16>(std::stoi(time.substr(0, 2)));
  station.clockMinute = static_cast<int16>(std::stoi(time.substr(3, 2)));
  station.clockSecond = static_cast<int16>(std::stoi(time.substr(6, 2)));
  station.now = station.clockHour * 3600.0 + station.clockMinute * 60.0 + station.clockSecond;
}

}  // namespace term
