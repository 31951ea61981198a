// ScreenLayout: the bands of the working screen and their colours, derived once from the
// settings at start-up (DeriveGeometry, DeriveColours).
#pragma once

#include <cstdint>

#include "term/config/settings.h"

namespace term {

// The message row of the standard 25-row screen, where the banner asks for a key.
constexpr int kMessageRow = 24;

struct ScreenLayout {
  int16 screenWidth = 80;
  // Bands, 1-based rows (DeriveGeometry). The message row shows status messages (at 40
  // columns over the first half of the key line); lastRow is the layout's last row, below
  // which the screen's rows are free.
  int16 rxTop = 1, rxBottom = 11, statusRow = 12, statusRow2 = 13, txTop = 13, txBottom = 23, keyRow = 25;
  int16 messageRow = 24, lastRow = 25;
  // Colour pairs with their reverse pairs, as the screen takes them.
  int16 txFg = 7, txBg = 0, rxFg = 7, rxBg = 0;
  int16 statusFg = 0, statusBg = 7, keyFg = 0, keyBg = 7, errorFg = 0, errorBg = 7;
  int16 txReverseFg = 0, txReverseBg = 0;
  int16 statusReverseFg = 0, statusReverseBg = 0, keyReverseFg = 0, keyReverseBg = 0;
  int16 errorReverseFg = 0, errorReverseBg = 0;
  // Attribute bytes that scrolling fills the windows with.
  std::uint8_t txAttribute = 7, rxAttribute = 7;
};

}  // namespace term
