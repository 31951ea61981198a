// The transmit side's records: the ring of codes waiting to be sent, the transmit window's
// entry state, and the sources that feed the ring (files, the send queue, type-ahead).
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

#include "term/config/settings.h"
#include "term/line/line_codes.h"
#include "term/line/line_state.h"

namespace term {

constexpr int kTxRingSize = 4000;
constexpr int kFileQueueSize = 6;

// The transmit ring: codes waiting to be sent, and the window column each was shown at
// (0 for a line feed, -1 for a free slot).
//
// Invariant: the slots are 0..kTxRingSize; the codes waiting are those from readIndex() up
// to, not including, writeIndex(), so the ring is empty when the two are equal and holds at
// most kTxRingSize codes. full() is on once kFullMark codes or more wait: entry stops while
// it is on, and one entry adds at most four codes, so the write index never runs over the
// read index. The slot after the last code entered is always marked free.
class TransmitRing {
 public:
  // full() is on while this many codes or more wait.
  static constexpr int kFullMark = kTxRingSize - 2;

  static int Next(int slot) { return slot >= kTxRingSize ? 0 : slot + 1; }
  static int Prev(int slot) { return slot <= 0 ? kTxRingSize : slot - 1; }

  int readIndex() const { return read_; }
  int writeIndex() const { return write_; }
  bool full() const { return full_; }
  int Waiting() const {
    const int n = write_ - read_;
    return n < 0 ? n + kTxRingSize + 1 : n;
  }
  bool Empty() const { return write_ == read_; }
  // Codes the ring can still take.
  int Room() const { return kTxRingSize - Waiting(); }

  int code(int slot) const { return codes_[Index(slot)]; }
  int column(int slot) const { return columns_[Index(slot)]; }
  void SetColumn(int slot, int col) { columns_[Index(slot)] = static_cast<int16>(col); }

  // Adds a code shown at `col` after the last one.
  void Push(int c, int col) {
    columns_[Index(write_)] = static_cast<int16>(col);
    codes_[Index(write_)] = static_cast<int16>(c);
    write_ = Next(write_);
    // Never the oldest waiting code's slot: a backspace must not read a mark left there by
    // text sent or cleared long ago.
    if (write_ != read_) columns_[Index(write_)] = -1;
    if (Waiting() >= kFullMark) full_ = true;
  }
  // Takes the oldest waiting code (the ring must not be empty).
  int TakeOldest() {
    const int c = codes_[Index(read_)];
    read_ = Next(read_);
    full_ = Waiting() >= kFullMark;
    return c;
  }
  // Takes back the last code entered (the ring must not be empty); returns its slot.
  int DropNewest() {
    write_ = Prev(write_);
    return write_;
  }
  // Nothing waits; the columns stay as they were.
  void Clear() {
    read_ = write_ = 0;
    full_ = false;
  }
  void FreeAllColumns() { columns_.fill(-1); }

  // For tests: a ring with the given indices (and full() to match) without entering codes.
  void SetIndices(int read, int write) {
    read_ = read;
    write_ = write;
    full_ = Waiting() >= kFullMark;
  }

 private:
  static std::size_t Index(int slot) { return static_cast<std::size_t>(slot); }

  std::array<int16, kTxRingSize + 1> codes_{};
  std::array<int16, kTxRingSize + 1> columns_{};
  int read_ = 0, write_ = 0;
  bool full_ = false;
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
  // The sender: the case of the stream, PSE, the second of the last idle code, and the MARS
  // end-of-message watch.
  ShiftState txShift = ShiftState::NONE;
  bool paused = false;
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
  // The byte read before from the file being sent: a line feed that follows no carriage
  // return is a line end of a text file written on Linux. The parked transmit text comes
  // back byte for byte (parkedText).
  std::uint8_t lastFileByte = 0;
  bool parkedText = false;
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
