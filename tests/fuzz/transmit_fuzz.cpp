// Fuzz target: random keys through the transmit entry (type-ahead, EnterTransmitCharacter),
// backspace (8), repetition (255), the stored message (18, 19) and a full ring, with the
// sender, clearing and parking mixed in.
//
// Input: byte 0 chooses the settings (bits below) and byte 1 whether and how far the ring is
// filled before the keys come (up to full); after them every byte is a key, except that 0xFE followed
// by a byte b is a command (b % 8 picks it).
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "boot.h"
#include "platform/keyboard.h"
#include "term/core/key_actions.h"
#include "term/core/main_loop.h"
#include "term/core/operator_input.h"
#include "term/transmit/sender.h"
#include "term/transmit/transmit_buffer.h"
#include "term/transmit/transmit_ring.h"

namespace {

constexpr std::uint8_t kCommand = 0xFE;

struct Rig {
  testing_support::SimStation s;

  explicit Rig(int columns) : s(columns) {}
  term::Terminal& st() { return s.t; }

  // One key as the main loop hands it over; Ctrl-S finds its answer already typed.
  void Key(std::uint8_t k) {
    if (k == 19) s.keys.Type("STORED 'MSG\r", s.time.MonotonicMs());
    const int before = st().ring.Waiting();
    term::FeedFromKeyboard(s.sender(), s.t.ring, s.t.sources, std::string(1, static_cast<char>(k)));
    CheckEntry(before);
  }

  // A pass on which no key was pressed: a held keystroke is entered all the same.
  void NoKey() {
    const int before = st().ring.Waiting();
    term::FeedFromKeyboard(s.sender(), s.t.ring, s.t.sources, "");
    CheckEntry(before);
  }

  void FeedFromSources() {
    const int before = st().ring.Waiting();
    term::FeedFromSources(s.sender(), s.t.ring, s.t.sources);
    CheckEntry(before);
  }

  // Sends what waits, moving the simulated time on while the line is busy (PSE off first:
  // a paused sender takes nothing).
  void SendAll() {
    st().transmit.paused = false;
    for (int guard = 0; !st().ring.Empty() && guard < 100000; ++guard) {
      if (!term::SendNextCharacter(s.sender(), s.t.ring)) {
        s.time.Advance(20);
        s.machine.Poll();
      }
    }
  }

  void Command(std::uint8_t b) {
    switch (b % 8) {
      case 0:
        if (!st().ring.Empty()) term::SendNextCharacter(s.sender(), s.t.ring);
        break;
      case 1: FeedFromSources(); break;
      case 2: term::AltKeyCommand(s.t, platform::scan::kAltC); break;
      case 3: term::AltKeyCommand(s.t, platform::scan::kAltT); break;
      case 4: SendAll(); break;
      case 5: term::OuterPass(s.t); break;
      case 6: term::ToggleLineMode(s.t); break;
      case 7: st().transmit.paused = !st().transmit.paused; break;
    }
  }

  // One entry adds at most four codes (the character, a BEL after an apostrophe, an automatic
  // CR and its line feed) and a backspace takes away one: a bigger drop means the write index
  // ran over the read index and waiting text was lost.
  void CheckEntry(int before) {
    const int after = st().ring.Waiting();
    if (after < before - 1 || after > before + 4) std::abort();
    Check();
  }

  void Check() {
    const auto& t = st();
    const auto& ring = t.ring;
    if (ring.writeIndex() < 0 || ring.writeIndex() > term::kTxRingSize) std::abort();
    if (ring.readIndex() < 0 || ring.readIndex() > term::kTxRingSize) std::abort();
    if (ring.Waiting() >= term::txring::kFullMark && !ring.full()) std::abort();
    if (t.transmit.txRow < t.layout.txTop || t.transmit.txRow > t.layout.txBottom) std::abort();
    if (t.transmit.txCol < 1 || t.transmit.txCol > t.layout.screenWidth - 1) std::abort();
  }

  // Every waiting code has the column it was shown at (0 for a line feed), none is marked free.
  void CheckColumns() {
    const auto& t = st();
    const auto& ring = t.ring;
    for (int i = ring.readIndex(); i != ring.writeIndex(); i = term::txring::Next(i))
      if (ring.column(i) < 0 || ring.column(i) > t.layout.screenWidth - 1) std::abort();
  }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 2) return 0;
  const std::uint8_t a = data[0], fill = data[1];
  std::string parms = "TIME=UTC\r\n";
  if (a & 0x01) parms += "QB\r\n";
  if (a & 0x02) parms += "MARS\r\n";
  if (a & 0x04) parms += "BLLF\r\n";
  if (a & 0x08) parms += "ATCR\r\n";
  if (a & 0x10) parms += "PACK\r\n";
  if (a & 0x20) parms += "ECHO\r\nART\r\nNOBP\r\n";
  if (a & 0x40) parms += "LLEN=20\r\nWARN=10\r\n";

  Rig rig(a & 0x80 ? 40 : 80);
  rig.s.files.Put("CQ.RTY", "CQ CQ DE TEST\r\n");
  try {
    testing_support::BootWithFile(rig.s, parms);
    // Byte 1 from 0xF0 up fills the ring to (0xFF - fill) codes short of full; below it the
    // ring starts empty (filling is slow, so most inputs skip it).
    if (fill >= 0xF0) {
      const int target = term::txring::kFullMark - (0xFF - fill);
      for (int i = 0; rig.st().ring.Waiting() < target && i < 2 * term::kTxRingSize; ++i)
        rig.Key(static_cast<std::uint8_t>('A' + i % 26));
    }
    rig.Check();
    for (std::size_t i = 2; i < size; ++i) {
      if (data[i] == kCommand && i + 1 < size) {
        rig.Command(data[++i]);
        rig.Check();
      } else {
        rig.Key(data[i]);
      }
    }
    // What was held back is entered once the ring has room, and all of it can be sent.
    for (int pass = 0; pass < 64; ++pass) {
      rig.FeedFromSources();
      rig.NoKey();
    }
    rig.CheckColumns();
    rig.SendAll();
    rig.Check();
  } catch (const term::InputEnded&) {
    // A question asked again and again ran out of typed answers.
  }
  return 0;
}
