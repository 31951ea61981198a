// A booted station for the transmit tests: keys into the ring, the ring and the transmit
// cursor read back, and what the loop-back line carried.
#pragma once

#include <string>
#include <string_view>

#include "boot.h"
#include "term/transmit/sender.h"
#include "term/transmit/stored_messages.h"
#include "term/transmit/transmit_buffer.h"

namespace tx_test {

struct TxStation : testing_support::SimStation {
  // Boots with the time questions skipped and `parms` added to PARMS.RTY.
  explicit TxStation(const std::string& parms = "", int columns = 80) : testing_support::SimStation(columns) {
    Start(parms);
  }

  // The station before it boots, for a test that changes the machine first.
  struct Unbooted {};
  explicit TxStation(Unbooted) {}
  void Start(const std::string& parms) {
    testing_support::BootUtc(*this, parms);  // TIME= asks no questions
  }

  term::Terminal& st() { return t; }

  // Each byte of `typed` as one keystroke handed to the transmit entry, as the main loop does.
  void Type(std::string_view typed) {
    for (char c : typed) term::FeedFromKeyboard(sender(), t.ring, t.sources, std::string(1, c));
  }

  // Sends every waiting code and returns the bytes that came back over the loop-back line.
  std::string SendAll() {
    std::string got;
    while (t.ring.readIndex() != t.ring.writeIndex()) {
      if (!SendNext()) Wait(got, 20);
    }
    for (int i = 0; i < 40; ++i) Wait(got, 100);
    return got;
  }

  // Sends the code at the ring's read index; false when nothing was taken.
  bool SendNext() { return term::SendNextCharacter(sender(), t.ring).has_value(); }
  // One pass of the stored-message and file sources into the ring.
  void FeedFromSources() { term::FeedFromSources(sender(), t.ring, t.sources); }
  // Queues the file `name` to be sent, as the file key does with its answer.
  void QueueFile(const std::string& name) { term::QueueFile(t.io(), t.sources, name); }
  // The file key: asks for a file name and queues the file.
  void AskAndQueueFile() { term::AskAndQueueFile(t.io(), t.sources); }

  // Moves the simulated time on and collects what the line brought back.
  void Wait(std::string& got, int ms) {
    time.Advance(ms);
    machine.Poll();
    while (machine.com(1).BytesWaiting() > 0) got.push_back(static_cast<char>(machine.com(1).ReadByte()));
  }

  bool CursorAt(int row, int col) const {
    return t.transmit.txRow == row && t.transmit.txCol == col &&
           machine.screen().AttributeAt(row, col) ==
               platform::TextScreen::MakeAttribute(t.layout.txReverseFg, t.layout.txReverseBg);
  }
};

// Bytes as a string, for expected line codes.
inline std::string Bytes(std::initializer_list<int> codes) {
  std::string s;
  for (int c : codes) s.push_back(static_cast<char>(c));
  return s;
}

}  // namespace tx_test
