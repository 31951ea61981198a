// One station's acquisition: it finds a signal far from the programmed tones by itself or on
// request, and leaves a locked signal alone.
#include "modem/acquisition.h"

#include <gtest/gtest.h>

#include "band.h"

namespace modem {
namespace {

using namespace modem::testing;

struct Heard {
  std::vector<std::uint8_t> codes;
  double markHz;
};

Heard Decode(const std::vector<float>& audio, double rate, double programmedMark, bool autoSearch,
           double jumpAtSeconds = -1) {
  Acquisition decoder(rate, Tones{programmedMark, 170, false}, Baudot(45.45), DemodulatorOptions{},
                      autoSearch ? Finding::kSearch : Finding::kWatch);
  Heard run;
  const auto jumpAt = static_cast<std::size_t>(jumpAtSeconds * rate);
  for (std::size_t i = 0; i < audio.size(); i += 1000) {
    if (jumpAtSeconds >= 0 && i <= jumpAt && jumpAt < i + 1000) decoder.JumpToStrongest(run.codes);
    decoder.Process(audio.data() + i, std::min<std::size_t>(1000, audio.size() - i), run.codes);
  }
  decoder.Flush(run.codes);
  run.markHz = decoder.TonesOnAir().MarkOnAir();
  return run;
}

// What was decoded last (before it, noise may have been decoded on the programmed tones).
std::vector<std::uint8_t> Tail(const std::vector<std::uint8_t>& codes, std::size_t n) {
  return {codes.end() - static_cast<std::ptrdiff_t>(std::min(n, codes.size())), codes.end()};
}

// The station comes on two seconds into the recording, 850 Hz below the programmed mark.
TEST(Acquisition, FindsAFarSignalByItself) {
  const double rate = 8000;
  const Band band = MakeBand({{1275, 0, 2, 150}}, rate, 1);
  const Heard run = Decode(band.audio, rate, 2125, true);
  EXPECT_NEAR(run.markHz, 1275, 5);
  // The last seconds replayed on retuning: nothing of the station is lost.
  EXPECT_EQ(Errors(band.codes[0], Tail(run.codes, band.codes[0].size())), 0u);
  // Without searching, the programmed tones hear nothing of it.
  EXPECT_GT(Errors(band.codes[0], Decode(band.audio, rate, 2125, false).codes), band.codes[0].size() / 2);
}

TEST(Acquisition, JumpsToTheStrongestOnRequest) {
  const double rate = 8000;
  const Band band = MakeBand({{900, 0, 0, 150, false, 1}, {1800, 10, 0, 150, false, 2}}, rate, 1);
  const Heard run = Decode(band.audio, rate, 2500, false, 4.0);
  EXPECT_NEAR(run.markHz, 1800, 5);
  // The jump replays the last three seconds: back to the start of the station's text.
  EXPECT_EQ(Errors(band.codes[1], Tail(run.codes, band.codes[1].size())), 0u);
}

// The strongest pair of tones at the shift is keyed at 100 baud: the jump goes to the weaker
// station at the programmed speed.
TEST(Acquisition, JumpsPastASignalAtAnotherSpeed) {
  const double rate = 8000;
  const Band band = MakeBand({{900, 0, 0, 150, false, 1}, {1800, 10, 0, 300, false, 2, {}, 100}}, rate, 1);
  const Heard run = Decode(band.audio, rate, 2500, false, 4.0);
  EXPECT_NEAR(run.markHz, 900, 5);
  EXPECT_EQ(Errors(band.codes[0], Tail(run.codes, band.codes[0].size())), 0u);
}

// Locked on the programmed signal, a stronger one elsewhere does not pull it away.
TEST(Acquisition, StaysWithALockedSignal) {
  const double rate = 8000;
  const Band band = MakeBand({{2125, 0, 0, 150, false, 1}, {1000, 15, 0, 150, false, 2}}, rate, 1);
  const Heard run = Decode(band.audio, rate, 2125, true);
  EXPECT_NEAR(run.markHz, 2125, 5);
  EXPECT_EQ(Errors(band.codes[0], run.codes), 0u);
}

}  // namespace
}  // namespace modem
