// The transmit side's records: the ring of codes waiting to be sent, the transmit window's
// entry state, and the sources that feed the ring (files, the send queue, type-ahead).
#pragma once

#include <array>
#include <string>

#include "term/config/settings.h"
#include "term/line/line_state.h"

namespace term {

constexpr int kTxRingSize = 4000;
constexpr int kTurnaroundCode = 5;
constexpr int kIdMark = 254;
constexpr int kFileQueueSize = 6;

// The transmit ring: codes waiting to be sent, and the window column each was shown at
// (0 for a line feed, -1 for a free slot). Slots 0..kTxRingSize; the codes waiting are
// txReadIndex up to, not including, txWriteIndex, so the ring is empty when the two are
// equal and holds at most kTxRingSize codes. txRingFull is on while kTxRingSize - 2 or more
// wait (see txring::kFullMark).
struct TransmitRing {
  std::array<int16, kTxRingSize + 1> txRing{};
  std::array<int16, kTxRingSize + 1> txColumns{};
  int16 txReadIndex = 0, txWriteIndex = 0;
  bool txRingFull = false;
};

// The transmit window and the entry of characters into the ring.
struct TransmitState {
  int16 txRow = 13, txCol = 1;
  int16 lastEnteredCode = 0;
  bool crJustEntered = false;
  bool bellJustAdded = false;
  // Repetition (code 255, a count, a code).
  bool repeatPending = false;
  int16 repeatCount = 0;
  int16 repeatCode = 0;
  bool repeatWantsCount = false;
  bool repeatWantsCode = false;
  std::string storedMessage;
  // The sender: the case of the stream, PSE, the last code taken from the ring, the second
  // of the last idle code, and the MARS end-of-message watch.
  ShiftState txShift = ShiftState::NONE;
  bool paused = false;
  int16 txCode = 0;
  int16 lastIdleSecond = -1;
  bool eomActive = false;
  std::string eomWindow;
  // The other station's call (QSO ID) and the identification read from TTYID.RTY.
  std::string otherCall;
  std::string ttyIdText;
};

// What feeds the ring besides the keyboard.
struct TransmitSources {
  bool sendingFile = false;
  std::string sendFileName;
  // Names of the files waiting to be sent after the current one, oldest in slot 0.
  std::array<std::string, kFileQueueSize> fileQueue{};
  int16 fileQueueCount = 0;
  // The send queue: stored messages, identification, date and time.
  bool sendingMessage = false;
  std::string messageText;
  // Keys typed while the ring was busy with another source.
  std::string typeAhead;
  // The waiting text is parked in TXBUFFER.RTY (Alt-T).
  bool txBufferSwapped = false;
};

}  // namespace term
