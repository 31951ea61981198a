// StatusLine: what the status line, the message row and the key line show, and the cursor
// position a dialogue on them saves and restores.
#pragma once

#include <array>
#include <string>

#include "term/config/settings.h"

namespace term {

// Key-label slots: F1..F10 of the first layer are 1..10, of the second layer 11..20.
constexpr int kLabelsPerLayer = 10;
constexpr int kSecondLayer = 10;   // added to a key number for its second-layer slot
constexpr int kLabelLayer = 1;     // F1: KEYS
constexpr int kLabelLineMode = 2;  // F2: RECV/XMIT and the ART letter (both layers)
constexpr int kLabelUos = 4;       // F4: unshift on space
constexpr int kLabelPrinter = 6;   // F6: printer echo
constexpr int kLabelSpeed = 7;     // F7: the speed
constexpr int kLabelMode = 8;      // F8: BAUDOT/ASCII
constexpr int kLabelPause = 17;    // second layer F7: PSE
constexpr int kLabelLength = 6;

struct StatusLine {
  std::string statusMessage;
  bool statusMessageShown = false;
  int16 messageExpirySecond = 0;
  int16 savedRow = 1, savedCol = 1;
  std::string shownDate;
  // The capture and send-file names as last written on the status line (empty: none), so that
  // one that stops running is blanked once, also where the tuning readout then takes its place.
  std::string shownCaptureName, shownSendName;
  // false: first layer, true: second.
  bool keyLayer = false;
  std::array<std::string, 2 * kLabelsPerLayer + 1> keyLabels{};  // 1..20
};

}  // namespace term
