// One station's acquisition: it finds a signal far from the programmed tones by itself or on
// request, and leaves a locked signal alone.
#include "modem/acquisition.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <numbers>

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

namespace modem {
namespace {

using namespace modem::testing;

// Searching from the programmed tones, a station mistuned by any of the usual amounts, one of
// its tones perhaps on the other's place, is copied over the whole recording.
class SearchOffsets : public ::testing::TestWithParam<double> {};

INSTANTIATE_TEST_SUITE_P(Offsets, SearchOffsets,
                         ::testing::Values(100.0, -100.0, 150.0, -150.0, 170.0, -170.0, 200.0, -200.0, 300.0, -300.0,
                                           600.0, -600.0),
                         [](const auto& offset) {
                           return (offset.param < 0 ? "Down" : "Up") + std::to_string(int(std::fabs(offset.param)));
                         });

TEST_P(SearchOffsets, CopiesTheWholeRecording) {
  const double rate = 8000;
  const Band band = MakeBand({{2125 + GetParam(), 10, 0, 200, false, 3}}, rate, 1);
  Acquisition receiver(rate, Tones{}, Baudot(45.45), DemodulatorOptions{}, Finding::kSearch);
  std::vector<std::uint8_t> got;
  for (std::size_t i = 0; i < band.audio.size(); i += 1000) {
    receiver.Process(band.audio.data() + i, std::min<std::size_t>(1000, band.audio.size() - i), got);
  }
  receiver.Flush(got);
  EXPECT_NEAR(receiver.TonesOnAir().markHz, 2125 + GetParam(), 8);
  const std::size_t errors = Errors(band.codes[0], got);
  EXPECT_LE(double(errors), 0.03 * double(band.codes[0].size())) << errors << " errors, " << got.size() << " codes";
}

// Not searching, the operator's jump asked for a second into the station's signal, before its
// keying can be judged, gives the same: the jump waits for the judgement and replays.
TEST_P(SearchOffsets, JumpAskedEarlyCopiesTheWholeRecording) {
  const double rate = 8000;
  const Band band = MakeBand({{2125 + GetParam(), 10, 0, 200, false, 3}}, rate, 1);
  const Heard run = Decode(band.audio, rate, 2125, false, 1.0);
  EXPECT_NEAR(run.markHz, 2125 + GetParam(), 8);
  const std::size_t errors = Errors(band.codes[0], run.codes);
  EXPECT_LE(double(errors), 0.03 * double(band.codes[0].size()))
      << errors << " errors, " << run.codes.size() << " codes";
}

}  // namespace
}  // namespace modem

namespace modem {
namespace {

using namespace modem::testing;

std::vector<std::uint8_t> Receive(const std::vector<float>& audio, Finding finding) {
  Acquisition receiver(8000, Tones{}, Baudot(45.45), DemodulatorOptions{}, finding);
  std::vector<std::uint8_t> got;
  for (std::size_t i = 0; i < audio.size(); i += 1000) {
    receiver.Process(audio.data() + i, std::min<std::size_t>(1000, audio.size() - i), got);
  }
  receiver.Flush(got);
  return got;
}

// A carrier keyed on and off as Morse is, at `hz`, `snrDb` over the band's noise.
std::vector<float> KeyedCarrier(double hz, double snrDb, double seconds, std::uint64_t seed) {
  Band band = MakeBand({}, 8000, seconds, seed);
  GaussianNoise rng(seed + 1);
  const double amplitude = std::sqrt(2 * std::pow(10.0, snrDb / 10) * 0.125);
  const double dot = 0.06 * 8000;
  bool on = false;
  std::size_t next = 0;
  for (std::size_t i = 0; i < band.audio.size(); ++i) {
    if (i >= next) {
      on = !on;
      next = i + static_cast<std::size_t>(dot * (on ? (rng.Uniform() < 0.5 ? 1 : 3) : (rng.Uniform() < 0.7 ? 1 : 3)));
    }
    if (on) band.audio[i] += static_cast<float>(amplitude * std::sin(2 * std::numbers::pi * hz * double(i) / 8000));
  }
  return band.audio;
}

TEST(AcquisitionSquelch, PrintsNothingWithoutAStationAtTheSpeed) {
  struct Input {
    const char* name;
    std::vector<float> audio;
    bool searching = true;  // searched as well
  };
  const Input inputs[] = {
      {"noise", MakeBand({}, 8000, 58, 9).audio},
      {"CW on mark", KeyedCarrier(2125, 10, 58, 21)},
      {"CW on space", KeyedCarrier(2295, 10, 58, 22)},
      {"300 baud data", MakeBand({{2125, 10, 0, 2300, false, 4, {}, 300}}, 8000, 58).audio},
      // A strong station whose mark lies 20 Hz from our space: it fills the space filter, and
      // the mark filter, left to the noise, must not be read as a station keying it alone.
      // (Searching, the receiver goes to that station, as it should.)
      {"a station's tone beside our space", MakeBand({{2275, 20, 0, 350, false, 5}}, 8000, 58).audio, false},
      {"a station's tone beside our mark", MakeBand({{1955, 20, 0, 350, false, 6}}, 8000, 58).audio, false},
  };
  for (const Input& in : inputs) {
    for (Finding f : {Finding::kOff, Finding::kSearch}) {
      if (f == Finding::kSearch && !in.searching) continue;
      EXPECT_EQ(Receive(in.audio, f).size(), 0u) << in.name << (f == Finding::kSearch ? ", searching" : "");
    }
  }
}

// A station beside one 30 dB stronger whose nearer tone lies 80 Hz from one of ours (250 Hz
// apart): that station's keying splashes onto our nearer tone, and the keying between the two
// tones cannot be told. The other tone alone, keyed at the speed, vouches for the station, so
// its text comes out from the start rather than after the splash happens to let a judgement
// through.
TEST(AcquisitionSquelch, AStationBesideAFarStrongerOneIsJudgedByItsCleanTone) {
  for (const double offsetHz : {-250.0, 250.0}) {
    Band band = MakeBand({{2125, 10, 0, 150, false, 7}, {2125 + offsetHz, 40, 0, 150, false, 8}}, 8000, 26);
    // Into a sound card's range, as the radio's gain would bring it.
    float peak = 0;
    for (float v : band.audio) peak = std::max(peak, std::fabs(v));
    for (float& v : band.audio) v *= 0.9f / peak;
    const auto& sent = band.codes[0];
    const auto got = Receive(band.audio, Finding::kOff);
    EXPECT_LE(Errors(sent, got), 6u) << offsetHz << " Hz: " << Errors(sent, got) << " errors, " << got.size() << " of "
                                     << sent.size();
  }
}

// A station at -3 dB stops; the noise after it prints nothing, though the squelch, averaged over
// bits, is still open for a while: what comes out ends with what the station sent last.
TEST(AcquisitionSquelch, NothingAfterAStationEnds) {
  for (const std::uint64_t noiseSeed : {5, 6, 7, 8}) {
    const Band band = MakeBand({{2125, -3, 0, 120, false, 6}}, 8000, 40, noiseSeed);
    const auto& sent = band.codes[0];
    for (Finding f : {Finding::kOff, Finding::kSearch}) {
      const auto got = Receive(band.audio, f);
      const std::string what = "noise " + std::to_string(noiseSeed) + (f == Finding::kSearch ? ", searching" : "");
      ASSERT_GE(got.size(), 10u) << what;
      EXPECT_LE(got.size(), sent.size()) << what;
      EXPECT_EQ(Tail(got, 5), Tail(sent, 5)) << what;
    }
  }
}

// The same beside a far stronger station that keys on after this one ends: its splash keys
// the nearer tone filter as before, but the other tone holds only the noise now. What comes
// out ends with what the station sent (it went on with the stronger station's rhythm, some
// 50 characters, until the squelch's level of the other tone had faded).
TEST(AcquisitionSquelch, NothingAfterAStationEndsBesideAStrongerOne) {
  struct Case {
    double offsetHz, levelDb;
  };
  for (const Case& c : {Case{-250, 20}, Case{250, 20}, Case{-300, 30}, Case{300, 30}}) {
    Band band =
        MakeBand({{2125, 10, 0, 100, false, 9}, {2125 + c.offsetHz, 10 + c.levelDb, 0, 160, false, 10}}, 8000, 28);
    float peak = 0;
    for (float v : band.audio) peak = std::max(peak, std::fabs(v));
    for (float& v : band.audio) v *= 0.9f / peak;
    const auto& sent = band.codes[0];
    const auto got = Receive(band.audio, Finding::kOff);
    const std::string what = std::to_string(c.offsetHz) + " Hz, " + std::to_string(c.levelDb) + " dB";
    // The splash puts in a character now and then while the station sends.
    EXPECT_LE(got.size(), sent.size() + 8) << what;
    EXPECT_EQ(Tail(got, 3), Tail(sent, 3)) << what;
  }
}

// Searching or jumping, a stronger station keyed at another speed is never taken: the
// receiver goes to the one at the programmed speed.
TEST(AcquisitionSearch, NeverTakesAStrongerStationAtAnotherSpeed) {
  for (double baud : {100.0, 300.0}) {
    // Both on the air for the same 25 seconds or so.
    const auto fast = static_cast<std::size_t>(baud * 24 / 7.5);
    const Band band = MakeBand({{900, 0, 0, 150, false, 1}, {1800, 10, 0, fast, false, 2, {}, baud}}, 8000, 1);
    Acquisition receiver(8000, Tones{2500, 170, false}, Baudot(45.45), DemodulatorOptions{}, Finding::kSearch);
    std::vector<std::uint8_t> got;
    for (std::size_t i = 0; i < band.audio.size(); i += 1000) {
      receiver.Process(band.audio.data() + i, std::min<std::size_t>(1000, band.audio.size() - i), got);
      if (i == 4000 * 8) receiver.JumpToStrongest(got);
    }
    receiver.Flush(got);
    EXPECT_NEAR(receiver.TonesOnAir().markHz, 900, 8) << baud << " baud";
    EXPECT_EQ(Errors(band.codes[0], Tail(got, band.codes[0].size())), 0u) << baud << " baud";
  }
}

}  // namespace
}  // namespace modem
