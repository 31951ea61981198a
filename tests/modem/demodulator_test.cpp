// Loop-back tests of the demodulator: exact decoding of clean signals over the speeds, frames,
// tones and sample rates the terminal uses, and bounded error counts over noise, mistuning,
// off-speed senders and fading.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <numbers>

#include "band.h"
#include "loopback.h"

namespace modem {
namespace {

using namespace modem::testing;

std::vector<std::uint8_t> CodesFor(const Frame& f, std::size_t count = 120, std::uint64_t seed = 11) {
  return RandomCodes(count, f.dataBits, seed);
}

struct SpeedCase {
  const char* name;
  Frame frame;
};

class CleanFrames : public ::testing::TestWithParam<SpeedCase> {};

// Every speed of the terminal's Baudot and ASCII lists (nominal and the whole-number rates the
// terminal programs), with the frames they go with.
INSTANTIATE_TEST_SUITE_P(Speeds, CleanFrames,
                         ::testing::Values(SpeedCase{"Baudot45_45", Baudot(45.45)}, SpeedCase{"Baudot46", Baudot(46)},
                                           SpeedCase{"Baudot50", Baudot(50)}, SpeedCase{"Baudot56_9", Baudot(56.9)},
                                           SpeedCase{"Baudot57", Baudot(57)}, SpeedCase{"Baudot74_2", Baudot(74.2)},
                                           SpeedCase{"Baudot74", Baudot(74)}, SpeedCase{"Baudot100", Baudot(100)},
                                           SpeedCase{"Ascii100_7E2", Ascii(100, 7, 2, modem::Parity::Even)},
                                           SpeedCase{"Ascii110_7N2", Ascii(110, 7, 2)},
                                           SpeedCase{"Ascii110_8N1", Ascii(110, 8, 1)},
                                           SpeedCase{"Ascii200_8N1", Ascii(200, 8, 1)},
                                           SpeedCase{"Ascii300_7O1", Ascii(300, 7, 1, modem::Parity::Odd)},
                                           SpeedCase{"Ascii300_8N2", Ascii(300, 8, 2)},
                                           SpeedCase{"Ascii300_8M1", Ascii(300, 8, 1, modem::Parity::Mark)}),
                         [](const auto& caseInfo) { return std::string(caseInfo.param.name); });

TEST_P(CleanFrames, DecodeExactly) {
  Transmission t;
  t.frame = GetParam().frame;
  // 300 baud needs the wider shift to keep the tones apart.
  if (t.frame.baud > 150) t.tones.shiftHz = 850;
  const auto codes = CodesFor(t.frame);
  EXPECT_EQ(Demodulate(Modulate(t, codes), t.rate, t.tones, t.frame), codes);
}

struct ToneCase {
  const char* name;
  double rate;
  Tones tones;
};

class CleanTones : public ::testing::TestWithParam<ToneCase> {};

INSTANTIATE_TEST_SUITE_P(RatesAndTones, CleanTones,
                         ::testing::Values(ToneCase{"Rate8000", 8000, {}}, ToneCase{"Rate11025", 11025, {}},
                                           ToneCase{"Rate22050", 22050, {}}, ToneCase{"Rate44100", 44100, {}},
                                           ToneCase{"Rate48000", 48000, {}},
                                           ToneCase{"Shift425", 8000, {2125, 425, false}},
                                           ToneCase{"Shift850", 48000, {2125, 850, false}},
                                           ToneCase{"Reversed", 8000, {2125, 170, true}},
                                           ToneCase{"LowTones", 11025, {1275, 170, false}},
                                           ToneCase{"ReversedShift850", 22050, {1275, 850, true}}),
                         [](const auto& caseInfo) { return std::string(caseInfo.param.name); });

TEST_P(CleanTones, DecodeExactly) {
  Transmission t;
  t.rate = GetParam().rate;
  t.tones = GetParam().tones;
  const auto codes = CodesFor(t.frame);
  EXPECT_EQ(Demodulate(Modulate(t, codes), t.rate, t.tones, t.frame), codes);
}

TEST(Demodulator, ReversedSignalOnNormalTonesIsNotText) {
  Transmission t;
  const auto codes = CodesFor(t.frame);
  Tones reversed = t.tones;
  reversed.reverse = true;
  EXPECT_NE(Demodulate(Modulate(t, codes), t.rate, reversed, t.frame), codes);
}

TEST(Demodulator, BlockSizeDoesNotChangeTheResult) {
  Transmission t;
  const auto codes = CodesFor(t.frame, 60);
  auto s = Modulate(t, codes);
  AddNoiseSnr(s, t.rate, -6, 5);
  const auto whole = Demodulate(s, t.rate, t.tones, t.frame, {}, s.size());
  EXPECT_EQ(Demodulate(s, t.rate, t.tones, t.frame, {}, 1), whole);
  EXPECT_EQ(Demodulate(s, t.rate, t.tones, t.frame, {}, 333), whole);
}

// Off-speed senders: the 45.45-baud station received with the terminal's whole-number 46, and
// a sender 3% slow or fast.
struct SenderSpeedCase {
  const char* name;
  double sent, expected;
};

class OffSpeed : public ::testing::TestWithParam<SenderSpeedCase> {};

INSTANTIATE_TEST_SUITE_P(Senders, OffSpeed,
                         ::testing::Values(SenderSpeedCase{"Sent45_45Set46", 45.45, 46},
                                           SenderSpeedCase{"Slow3Percent", 45.45 * 0.97, 45.45},
                                           SenderSpeedCase{"Fast3Percent", 45.45 * 1.03, 45.45},
                                           SenderSpeedCase{"Fast3PercentAt100", 103, 100}),
                         [](const auto& caseInfo) { return std::string(caseInfo.param.name); });

TEST_P(OffSpeed, DecodeExactly) {
  Transmission t;
  t.frame = Baudot(GetParam().sent);
  const auto codes = CodesFor(t.frame, 200);
  EXPECT_EQ(Demodulate(Modulate(t, codes), t.rate, t.tones, Baudot(GetParam().expected)), codes);
}

TEST(Demodulator, IdleGapsBetweenCharactersResync) {
  // Hand-typed text: characters with idle mark of varying length between them, including a
  // gap shorter than a bit.
  Transmission t;
  const auto codes = CodesFor(t.frame, 40);
  Modulator mod(t.rate, t.tones);
  mod.SetFrame(t.frame);
  std::vector<float> s;
  mod.KeyUp(s);
  mod.Mark(0.5, s);
  for (std::size_t i = 0; i < codes.size(); ++i) {
    mod.Character(codes[i], s);
    mod.Mark(0.007 * double(i % 7) * double(i % 3), s);
  }
  mod.Mark(0.2, s);
  mod.KeyDown(s);
  EXPECT_EQ(Demodulate(s, t.rate, t.tones, t.frame), codes);
}

// The same idle gap, in bits, after every character, on a sender on speed or off it: a gap of
// part of a bit must not cost the next character its framing.
struct GapCase {
  const char* name;
  double gapBits;
  double sentBaud;
};

class IdleGaps : public ::testing::TestWithParam<GapCase> {};

INSTANTIATE_TEST_SUITE_P(Gaps, IdleGaps,
                         ::testing::Values(GapCase{"Gap0_6Bit", 0.6, 45.45}, GapCase{"Gap0_75Bit", 0.75, 45.45},
                                           GapCase{"Gap0_9Bit", 0.9, 45.45}, GapCase{"Gap1_2Bit", 1.2, 45.45},
                                           GapCase{"Gap0_75BitFast", 0.75, 45.45 * 1.03},
                                           GapCase{"Gap0_75BitSlow", 0.75, 45.45 / 1.03}),
                         [](const auto& caseInfo) { return std::string(caseInfo.param.name); });

TEST_P(IdleGaps, DecodeExactly) {
  const GapCase& g = GetParam();
  Transmission t;
  const auto codes = CodesFor(t.frame, 150);
  Modulator mod(t.rate, t.tones);
  mod.SetFrame(Baudot(g.sentBaud));
  std::vector<float> s;
  mod.KeyUp(s);
  mod.Mark(0.5, s);
  for (std::uint8_t c : codes) {
    mod.Character(c, s);
    mod.Mark(g.gapBits / g.sentBaud, s);
  }
  mod.Mark(0.2, s);
  mod.KeyDown(s);
  EXPECT_EQ(Demodulate(s, t.rate, t.tones, t.frame), codes);
}

// Automatic frequency correction: a signal off its nominal tones, with noise, decodes exactly
// once the correction has settled during the opening mark, and the correction reads the offset.
class Mistuned : public ::testing::TestWithParam<double> {};

INSTANTIATE_TEST_SUITE_P(Offsets, Mistuned, ::testing::Values(30.0, -30.0, 60.0, -60.0));

TEST_P(Mistuned, FrequencyCorrectionFollows) {
  Transmission t;
  t.leadSeconds = 1.5;
  const double offset = GetParam();
  Transmission sent = t;
  sent.tones.markHz += offset;
  const auto codes = CodesFor(t.frame, 200);
  auto s = Modulate(sent, codes);
  AddNoiseSnr(s, t.rate, -3, 21);

  Demodulator demod(t.rate, t.tones);
  demod.SetFrame(t.frame);
  std::vector<std::uint8_t> got;
  demod.Process(s.data(), s.size(), got);
  demod.Flush(got);
  EXPECT_NEAR(demod.FrequencyOffsetHz(), offset, 3.0);
  EXPECT_LE(Errors(codes, got), 1u);
}

TEST(Demodulator, FrequencyCorrectionOffFailsWhenMistuned) {
  // 60 Hz off, the tone filters see the signal well down their skirts: a clean signal may still
  // get through, one in noise does not.
  Transmission t;
  Transmission sent = t;
  sent.tones.markHz += 60;
  const auto codes = CodesFor(t.frame, 200);
  auto s = Modulate(sent, codes);
  AddNoiseSnr(s, t.rate, -3, 21);
  DemodulatorOptions fixed;
  fixed.afc = false;
  Demodulator demod(t.rate, t.tones, fixed);
  demod.SetFrame(t.frame);
  std::vector<std::uint8_t> got;
  demod.Process(s.data(), s.size(), got);
  demod.Flush(got);
  EXPECT_EQ(demod.FrequencyOffsetHz(), 0.0);
  EXPECT_GT(Errors(codes, got), 20u);
}

TEST(Demodulator, FrequencyCorrectionStaysPutInNoise) {
  std::vector<float> s(8000 * 60, 0.0f);
  AddNoise(s, 0.05, 3);
  Demodulator demod(8000, Tones{});
  demod.SetFrame(Baudot(45.45));
  std::vector<std::uint8_t> codes;
  double worst = 0;
  for (std::size_t i = 0; i < s.size(); i += 4000) {
    demod.Process(s.data() + i, 4000, codes);
    worst = std::max(worst, std::fabs(demod.FrequencyOffsetHz()));
  }
  EXPECT_LT(worst, 5.0);
}

// Decoding in noise: a window of accepted error counts, in the manner of a modem regression
// run. SNR is in 3 kHz; 2000 characters per point.
struct NoiseCase {
  double snrDb;
  ErrorWindow errors;
  double rate;
};

class InNoise : public ::testing::TestWithParam<NoiseCase> {};

INSTANTIATE_TEST_SUITE_P(Snr, InNoise,
                         ::testing::Values(NoiseCase{0, {0, 0, 1}, 8000}, NoiseCase{-5, {0, 1, 6}, 8000},
                                           NoiseCase{-7, {4, 8, 20}, 8000}, NoiseCase{-7, {8, 17, 20}, 48000},
                                           NoiseCase{-10, {180, 254, 300}, 8000}, NoiseCase{-7, {3, 7, 20}, 11025}),
                         [](const auto& caseInfo) {
                           return "Minus" + std::to_string(int(-caseInfo.param.snrDb)) + "dBAt" +
                                  std::to_string(int(caseInfo.param.rate));
                         });

TEST_P(InNoise, ErrorRateWithinBound) {
  Transmission t;
  t.rate = GetParam().rate;
  const auto codes = CodesFor(t.frame, 2000, 99);
  auto s = Modulate(t, codes);
  AddNoiseSnr(s, t.rate, GetParam().snrDb, 1234);
  EXPECT_TRUE(Within(Errors(codes, Demodulate(s, t.rate, t.tones, t.frame)), GetParam().errors));
}

// Selective fading: one tone weak or gone. The level tracking judges each tone against its own
// strength, so the other tone carries the text.
struct FadeCase {
  const char* name;
  double fadedTone;  // Hz
  double depth;      // part of the tone taken away at the deepest point
  bool wholeTime;    // the whole transmission, else one second in the middle
  double snrDb;
  ErrorWindow errors;
};

class Fading : public ::testing::TestWithParam<FadeCase> {};

INSTANTIATE_TEST_SUITE_P(Fades, Fading,
                         ::testing::Values(FadeCase{"SpaceDown20dB", 2295, 0.9, true, 40, {0, 0, 0}},
                                           FadeCase{"MarkDown20dB", 2125, 0.9, true, 40, {0, 0, 0}},
                                           FadeCase{"SpaceGoneOneSecond", 2295, 0.999, false, 40, {0, 0, 0}},
                                           FadeCase{"MarkGoneOneSecondInNoise", 2125, 0.999, false, 0, {0, 0, 1}}),
                         [](const auto& caseInfo) { return std::string(caseInfo.param.name); });

TEST_P(Fading, DecodesThroughTheFade) {
  const FadeCase& c = GetParam();
  Transmission t;
  const auto codes = CodesFor(t.frame, 80);
  auto s = Modulate(t, codes);
  ToneFade fade(c.fadedTone, t.rate);
  const double mid = double(s.size()) / t.rate / 2;
  for (std::size_t i = 0; i < s.size(); ++i) {
    const double sec = double(i) / t.rate - (mid - 0.5);
    double depth = c.depth;
    if (!c.wholeTime) depth = (sec > 0 && sec < 1) ? c.depth * std::pow(std::sin(std::numbers::pi * sec), 2) : 0.0;
    s[i] = fade.Apply(s[i], depth);
  }
  if (c.snrDb < 30) AddNoiseSnr(s, t.rate, c.snrDb, 77);
  EXPECT_TRUE(Within(Errors(codes, Demodulate(s, t.rate, t.tones, t.frame)), c.errors));
}

TEST(Demodulator, SquelchKeepsNoiseOut) {
  std::vector<float> s(8000 * 60, 0.0f);
  AddNoise(s, 0.05, 8);
  DemodulatorOptions squelched;
  squelched.squelchDb = 6;
  Demodulator demod(8000, Tones{}, squelched);
  demod.SetFrame(Baudot(45.45));
  std::vector<std::uint8_t> codes;
  demod.Process(s.data(), s.size(), codes);
  demod.Flush(codes);
  EXPECT_LE(codes.size(), 3u);
  EXPECT_FALSE(demod.SignalPresent());
  // Without the squelch the same noise prints plenty of garbage.
  DemodulatorOptions open;
  open.squelchDb = 0;
  EXPECT_GT(Demodulate(s, 8000, Tones{}, Baudot(45.45), open).size(), 30u);
}

TEST(Demodulator, SquelchOpensForASignal) {
  Transmission t;
  const auto codes = CodesFor(t.frame, 200);
  auto s = Modulate(t, codes);
  AddNoiseSnr(s, t.rate, -3, 4);
  DemodulatorOptions squelched;
  squelched.squelchDb = 6;
  Demodulator demod(t.rate, t.tones, squelched);
  demod.SetFrame(t.frame);
  std::vector<std::uint8_t> got;
  demod.Process(s.data(), s.size() / 2, got);
  EXPECT_TRUE(demod.SignalPresent());
  demod.Process(s.data() + s.size() / 2, s.size() - s.size() / 2, got);
  demod.Flush(got);
  EXPECT_LE(Errors(codes, got), 2u);
}

TEST(Demodulator, SignalPresentFollowsTheSignal) {
  Transmission t;
  auto s = Modulate(t, CodesFor(t.frame, 20));
  std::vector<float> silence(8000 * 5, 0.0f);
  AddNoise(silence, 0.01, 6);
  Demodulator demod(t.rate, t.tones);
  demod.SetFrame(t.frame);
  std::vector<std::uint8_t> got;
  demod.Process(silence.data(), silence.size(), got);
  EXPECT_FALSE(demod.SignalPresent());
  demod.Process(s.data(), s.size(), got);
  EXPECT_TRUE(demod.SignalPresent());
  demod.Process(silence.data(), silence.size(), got);
  EXPECT_FALSE(demod.SignalPresent());
}

TEST(Demodulator, FlushCompletesTheLastCharacter) {
  // The input ends right after the last stop bit: no trailing mark to push it through.
  Transmission t;
  t.tailSeconds = 0;
  const auto codes = CodesFor(t.frame, 10);
  Modulator mod(t.rate, t.tones);
  mod.SetFrame(t.frame);
  std::vector<float> s;
  mod.KeyUp(s);
  mod.Mark(0.5, s);
  for (std::uint8_t c : codes) mod.Character(c, s);
  Demodulator demod(t.rate, t.tones);
  demod.SetFrame(t.frame);
  std::vector<std::uint8_t> got;
  demod.Process(s.data(), s.size(), got);
  EXPECT_LT(got.size(), codes.size());
  demod.Flush(got);
  EXPECT_EQ(got, codes);
}

TEST(Demodulator, BadSamplesAreSurvived) {
  Transmission t;
  const auto codes = CodesFor(t.frame, 60);
  auto s = Modulate(t, codes);
  // A burst of garbage well before the text: NaN, infinities, huge values.
  for (std::size_t i = 1000; i < 1100; ++i) {
    s[i] = (i % 4 == 0)   ? std::numeric_limits<float>::quiet_NaN()
           : (i % 4 == 1) ? std::numeric_limits<float>::infinity()
           : (i % 4 == 2) ? -std::numeric_limits<float>::infinity()
                          : 3e38f;
  }
  EXPECT_EQ(Demodulate(s, t.rate, t.tones, t.frame), codes);
}

TEST(Demodulator, UnusableFrameIsIgnored) {
  Transmission t;
  const auto codes = CodesFor(t.frame, 30);
  Demodulator demod(t.rate, t.tones);
  demod.SetFrame(t.frame);
  demod.SetFrame(Frame{0, 5, 1.5, modem::Parity::None, false});
  demod.SetFrame(Frame{45.45, 0, 1.5, modem::Parity::None, false});
  const auto s = Modulate(t, codes);
  std::vector<std::uint8_t> got;
  demod.Process(s.data(), s.size(), got);
  demod.Flush(got);
  EXPECT_EQ(got, codes);
}

}  // namespace
}  // namespace modem

namespace modem {
namespace {

using namespace modem::testing;

TEST(Demodulator, FirstCharacterRightAfterKeyUp) {
  // No idle mark before the first start bit; 46 baud as the terminal's device sends it.
  for (double rate : {8000.0, 48000.0}) {
    Transmission t;
    t.rate = rate;
    t.frame = Baudot(46);
    t.leadSeconds = 0;
    const std::vector<std::uint8_t> codes = {0x1F, 0x14, 0x01, 0x10, 0x04, 0x14, 0x01, 0x10};
    EXPECT_EQ(Demodulate(Modulate(t, codes), t.rate, t.tones, t.frame), codes) << rate;
  }
}

}  // namespace
}  // namespace modem

namespace modem {
namespace {

using namespace modem::testing;

// The default squelch: a minute of noise alone, or of a steady carrier on a tone or between
// them, prints nothing, while the same noise under a signal at -7 dB still decodes.
TEST(Demodulator, DefaultSquelchPrintsNothingWithoutASignal) {
  struct Input {
    const char* name;
    double carrierHz;  // 0: noise alone
  };
  for (const Input& in : {Input{"noise", 0}, Input{"carrier on mark", 2125}, Input{"carrier on space", 2295},
                          Input{"carrier between the tones", 2210}}) {
    std::vector<float> s(8000 * 60, 0.0f);
    for (std::size_t i = 0; in.carrierHz > 0 && i < s.size(); ++i) {
      s[i] = 0.1f * static_cast<float>(std::sin(2 * std::numbers::pi * in.carrierHz * double(i) / 8000));
    }
    AddNoise(s, NoiseVarianceForSnr(0.005, 0, 8000), 31);
    EXPECT_TRUE(Demodulate(s, 8000, Tones{}, Baudot(45.45)).empty()) << in.name;
  }
}

TEST(Demodulator, DefaultSquelchKeepsWeakSignals) {
  // A second of noise, then the transmission: the squelch opens for a signal at -7 dB and the
  // characters framed before it opened still go out.
  Transmission t;
  const auto codes = CodesFor(t.frame, 600, 41);
  std::vector<float> s(8000, 0.0f);
  const auto signal = Modulate(t, codes);
  s.insert(s.end(), signal.begin(), signal.end());
  AddNoise(s, NoiseVarianceForSnr(Power(signal), -7, t.rate), 43);
  DemodulatorOptions open;
  open.squelchDb = 0;
  const std::size_t squelched = Errors(codes, Demodulate(s, t.rate, t.tones, t.frame));
  const std::size_t unsquelched = Errors(codes, Demodulate(s, t.rate, t.tones, t.frame, open));
  EXPECT_LE(squelched, unsquelched + 1);
  EXPECT_LE(squelched, 12u);
}

TEST(Demodulator, AFadeThatShutsTheSquelchLosesNoCharacters) {
  // A station fading 30 dB down for about two seconds every eight: the squelch shuts in each
  // fade and its tones stay under the squelch's level for several characters, but the sender
  // keys on and the fade's slopes still copy. What was framed in the fade goes out once the
  // signal is back, as with no squelch.
  Transmission t;
  const auto codes = CodesFor(t.frame, 300, 47);
  auto s = Modulate(t, codes);
  const double seconds = double(s.size()) / t.rate;
  for (std::size_t i = 0; i < s.size(); ++i) {
    const double sec = double(i) / t.rate;
    const double phase = std::fmod(sec, 8.0) - 4.0;
    const double dip = std::fabs(phase) < 1.5 ? std::pow(std::cos(std::numbers::pi * phase / 3.0), 2) : 0.0;
    s[i] *= static_cast<float>(std::pow(10.0, -30 * dip / 20));
  }
  AddNoiseSnr(s, t.rate, 15, 53);
  ASSERT_GT(seconds, 40);
  DemodulatorOptions open;
  open.squelchDb = 0;
  const std::size_t squelched = Errors(codes, Demodulate(s, t.rate, t.tones, t.frame));
  const std::size_t unsquelched = Errors(codes, Demodulate(s, t.rate, t.tones, t.frame, open));
  EXPECT_LE(squelched, unsquelched + 3) << unsquelched << " without the squelch";
}

}  // namespace
}  // namespace modem

namespace modem {
namespace {

using namespace modem::testing;

TEST(Demodulator, SignalAfterDigitalSilence) {
  // A second of exact zeros before the transmission, as a sound card that has just opened
  // gives: the signal coming up out of nothing is not taken for a burst of static.
  Transmission t;
  const auto codes = CodesFor(t.frame, 60);
  std::vector<float> s(8000, 0.0f);
  const auto signal = Modulate(t, codes);
  s.insert(s.end(), signal.begin(), signal.end());
  EXPECT_EQ(Demodulate(s, t.rate, t.tones, t.frame), codes);
}

// Static crashes: a loop-back with 1 ms bursts of noise 30 dB above the signal, 20 or 50 a
// second at random, with a window of accepted error counts over 1000 characters (a third of the
// characters were lost before the noise blanker).
struct ClickCase {
  const char* name;
  double clicksPerSecond;
  double snrDb;
  ErrorWindow errors;
};

class Clicks : public ::testing::TestWithParam<ClickCase> {};

INSTANTIATE_TEST_SUITE_P(Conditions, Clicks,
                         ::testing::Values(ClickCase{"TwentyPerSecondAt6dB", 20, 6, {0, 1, 10}},
                                           ClickCase{"TwentyPerSecondAt0dB", 20, 0, {2, 4, 20}},
                                           ClickCase{"FiftyPerSecondAt6dB", 50, 6, {30, 51, 70}}),
                         [](const auto& caseInfo) { return std::string(caseInfo.param.name); });

TEST_P(Clicks, ErrorRateWithinBound) {
  const ClickCase& c = GetParam();
  Transmission t;
  const auto codes = CodesFor(t.frame, 1000, 71);
  auto s = Modulate(t, codes);
  // Well below full scale, so that the clicks are not clipped by the input's range.
  for (float& v : s) v *= 0.05f;
  const double power = Power(s);
  AddNoise(s, NoiseVarianceForSnr(power, c.snrDb, t.rate), 73);
  GaussianNoise rng(79);
  const double sd = std::sqrt(power * 1000);
  const auto len = static_cast<std::size_t>(t.rate / 1000);
  for (std::size_t i = 0; i < s.size();) {
    i += static_cast<std::size_t>(-std::log(rng.Uniform()) * t.rate / c.clicksPerSecond);
    for (std::size_t k = 0; k < len && i + k < s.size(); ++k) s[i + k] = static_cast<float>(s[i + k] + sd * rng.Next());
  }
  EXPECT_TRUE(Within(Errors(codes, Demodulate(s, t.rate, t.tones, t.frame)), c.errors));
}

}  // namespace
}  // namespace modem

namespace modem {
namespace {

using namespace modem::testing;

// Scales a band with a strong station into a sound card's range, as the radio's gain would.
void FitToFullScale(std::vector<float>& s) {
  float peak = 0;
  for (float v : s) peak = std::max(peak, std::fabs(v));
  for (float& v : s) v *= 0.9f / peak;
}

// A weak station beside a strong one, default squelch: the neighbour neither shuts the squelch
// nor leaks into the tone filters. Each row a window of errors on the wanted station's 200
// characters, today's figure beside it.
struct NeighbourCase {
  const char* name;
  double snrDb;     // the wanted station's, in 3 kHz
  double offsetHz;  // the neighbour's mark from the wanted one's
  double levelDb;   // the neighbour over the wanted station
  ErrorWindow errors;
  // 0: the first band (the stations' codes from seeds 3 and 4, the noise from 9); another: the
  // codes from it and from it + 100, the noise from it + 200.
  std::uint64_t seed = 0;
};

Band NeighbourBand(const NeighbourCase& c) {
  const std::uint64_t wanted = c.seed ? c.seed : 3, other = c.seed ? c.seed + 100 : 4,
                      noise = c.seed ? c.seed + 200 : 9;
  Band band =
      MakeBand({{1900, c.snrDb, 0, 200, false, wanted}, {1900 + c.offsetHz, c.snrDb + c.levelDb, 0, 260, false, other}},
               8000, 1, noise);
  FitToFullScale(band.audio);
  return band;
}

class Neighbour : public ::testing::TestWithParam<NeighbourCase> {};

INSTANTIATE_TEST_SUITE_P(
    Crowded, Neighbour,
    ::testing::Values(NeighbourCase{"Minus3dBBeside11dBStronger300Above", -3, 300, 11, {0, 0, 4}},
                      NeighbourCase{"Plus10dBBeside10dBStronger250Below", 10, -250, 10, {0, 0, 1}},
                      NeighbourCase{"Plus10dBBeside20dBStronger300Above", 10, 300, 20, {0, 2, 3}},
                      NeighbourCase{"Plus10dBBeside30dBStronger400Below", 10, -400, 30, {0, 0, 2}},
                      // The neighbour's other tone 20 or 30 Hz from one of the wanted tones: the
                      // frequency correction must not be drawn onto it.
                      NeighbourCase{"Plus10dBBesideEqual150Below", 10, -150, 0, {0, 18, 26}},
                      NeighbourCase{"Plus10dBBesideEqual150BelowSecondBand", 10, -150, 0, {0, 30, 45}, 15},
                      NeighbourCase{"Plus10dBBesideEqual150Above", 10, 150, 0, {0, 1, 3}},
                      NeighbourCase{"Plus10dBBesideEqual150AboveSecondBand", 10, 150, 0, {0, 3, 5}, 13},
                      NeighbourCase{"Plus10dBBesideEqual200Above", 10, 200, 0, {0, 2, 6}},
                      NeighbourCase{"Plus10dBBeside20dBStronger250Above", 10, 250, 20, {0, 0, 40}},
                      // A stronger neighbour's tone 20 or 30 Hz from one of the wanted tones
                      // takes that tone's filter: the other tone alone carries the copy.
                      NeighbourCase{"Plus10dBBeside20dBStronger150Below", 10, -150, 20, {0, 6, 10}},
                      NeighbourCase{"Plus10dBBeside20dBStronger150Above", 10, 150, 20, {0, 4, 8}},
                      NeighbourCase{"Plus10dBBeside20dBStronger200Below", 10, -200, 20, {0, 2, 6}},
                      NeighbourCase{"Plus10dBBeside20dBStronger150AboveSecondBand", 10, 150, 20, {0, 69, 85}, 13}),
    [](const auto& caseInfo) { return std::string(caseInfo.param.name); });

TEST_P(Neighbour, WeakStationStillDecodes) {
  const NeighbourCase& c = GetParam();
  const Band band = NeighbourBand(c);
  const auto got = Demodulate(band.audio, 8000, Tones{1900, 170, false}, Baudot(45.45));
  // The neighbour sends on after the wanted station ends: only the wanted one's span counts.
  const std::vector<std::uint8_t> head(got.begin(), got.begin() + std::min(got.size(), band.codes[0].size()));
  EXPECT_TRUE(Within(Errors(band.codes[0], head), c.errors));
}

// An equal neighbour 150 Hz off, its nearer tone 20 Hz from one of the wanted tones, inside
// the correction's spectral resolution: the correction stays on the wanted pair instead of
// leaning towards the neighbour. The offset is read twice a second once it has settled.
TEST(Demodulator, FrequencyCorrectionIsNotDrawnByANeighbour) {
  for (const double side : {-150.0, 150.0}) {
    for (const std::uint64_t seed : {0, 13, 15}) {
      const Band band = NeighbourBand(NeighbourCase{"", 10, side, 0, {}, seed});
      Demodulator demod(8000, Tones{1900, 170, false});
      demod.SetFrame(Baudot(45.45));
      std::vector<std::uint8_t> codes;
      double toward = 0;
      int reads = 0;
      const std::size_t settled = 8000 * 5, end = std::min<std::size_t>(band.audio.size(), 8000 * 30);
      for (std::size_t i = 0; i + 4000 <= end; i += 4000) {
        demod.Process(band.audio.data() + i, 4000, codes);
        if (i < settled) continue;
        // The neighbour's nearer tone lies inside the shift: above the wanted mark for a
        // neighbour below, below the wanted space for one above. Positive: towards it.
        toward += side < 0 ? demod.FrequencyOffsetHz() : -demod.FrequencyOffsetHz();
        ++reads;
      }
      ASSERT_GT(reads, 0);
      EXPECT_LT(toward / reads, 0.6) << side << " Hz, seed " << seed << ": " << toward / reads << " Hz towards it";
    }
  }
}

TEST(Demodulator, AFadingStrongNeighbourDoesNotShutTheSquelch) {
  // Both stations fading on their own, the neighbour 400 Hz away and 30 dB stronger: where it
  // peaks while the wanted one dips, its splash on the tones must not shut the squelch on a
  // station that still copies. The default squelch copies about as well as none (a fixed share
  // of the band's power for the splash lost 40-60 of these 300 characters; without the
  // squelch 5 go wrong).
  for (double offsetHz : {400.0, -400.0}) {
    Band band = MakeBand(
        {{1900, 10, 0, 300, false, 5, {}, 45.45, true}, {1900 + offsetHz, 40, 0, 360, false, 6, {}, 45.45, true}}, 8000,
        1, 2);
    FitToFullScale(band.audio);
    DemodulatorOptions open;
    open.squelchDb = 0;
    auto head = [&](std::vector<std::uint8_t> got) {
      got.resize(std::min(got.size(), band.codes[0].size()));
      return Errors(band.codes[0], got);
    };
    const std::size_t squelched = head(Demodulate(band.audio, 8000, Tones{1900, 170, false}, Baudot(45.45)));
    const std::size_t unsquelched = head(Demodulate(band.audio, 8000, Tones{1900, 170, false}, Baudot(45.45), open));
    EXPECT_LE(squelched, unsquelched + 3) << offsetHz << " Hz";
    EXPECT_LE(squelched, 10u) << offsetHz << " Hz";
  }
}

TEST(Demodulator, AStrongNeighbourAlonePrintsNothing) {
  // Tuned beside a station with nothing on the tones (its level in 3 kHz): the squelch judges
  // the noise between the tones, where such a station puts nothing, but its keying's side
  // lobes splash onto the tones; that splash must not open it.
  struct Case {
    double offsetHz, snrDb;
  };
  // At 250 Hz the station's nearer tone is 80 Hz from ours, inside the span the splash is not
  // reckoned in: its keying reaches one tone filter only.
  for (const Case& c : {Case{300, 10}, Case{400, 20}, Case{400, 30}, Case{-400, 30}, Case{-300, 10}, Case{350, 30},
                        Case{-350, 30}, Case{400, 40}, Case{-400, 40}, Case{250, 10}, Case{-250, 10}, Case{250, 20},
                        Case{-250, 20}, Case{250, 30}, Case{-250, 30}}) {
    Band band = MakeBand({{2125 + c.offsetHz, c.snrDb, 0, 200, false, 5}}, 8000, 1, 11);
    FitToFullScale(band.audio);
    const auto got = Demodulate(band.audio, 8000, Tones{2125, 170, false}, Baudot(45.45));
    EXPECT_TRUE(got.empty()) << got.size() << " from " << c.offsetHz << " Hz " << c.snrDb << " dB";
  }
}

TEST(Demodulator, AFadingStrongNeighbourAlonePrintsNothing) {
  // The same with the station fading (two-path, good): as it comes up out of a fade its keying
  // splashes onto the nearer tone before the splash is reckoned, and only that tone is keyed.
  struct Case {
    double offsetHz, snrDb;
    std::uint64_t seed;
  };
  for (const Case& c : {Case{-450, 50, 3}, Case{-400, 40, 4}, Case{400, 50, 5}, Case{450, 40, 6}, Case{-450, 40, 7},
                        Case{400, 40, 8}}) {
    Band band = MakeBand({{2125 + c.offsetHz, c.snrDb, 0, 400, false, c.seed, {}, 45.45, true}}, 8000, 1, 11);
    FitToFullScale(band.audio);
    const auto got = Demodulate(band.audio, 8000, Tones{2125, 170, false}, Baudot(45.45));
    EXPECT_TRUE(got.empty()) << got.size() << " from " << c.offsetHz << " Hz " << c.snrDb << " dB";
  }
}

// Both stations fading on their own paths (two-path, good conditions): while the wanted one
// is deep in a fade the neighbour can stand 30 dB above it, and the tone filters must still
// keep it out; what splashes past them lands on the nearer tone, which then counts for less.
struct FadedNeighbourCase {
  const char* name;
  double offsetHz, levelDb;
  std::uint64_t seed;
  ErrorWindow errors;
};

class FadedNeighbour : public ::testing::TestWithParam<FadedNeighbourCase> {};

INSTANTIATE_TEST_SUITE_P(Crowded, FadedNeighbour,
                         ::testing::Values(FadedNeighbourCase{"Plus10dB250Below", -250, 10, 2, {0, 0, 3}},
                                           FadedNeighbourCase{"Plus20dB250Above", 250, 20, 4, {0, 3, 8}},
                                           FadedNeighbourCase{"Plus20dB250Below", -250, 20, 5, {0, 28, 38}},
                                           // A fade of several seconds in which the squelch shuts
                                           // on the splash: the characters framed through it go
                                           // out once the station comes back in step (32 errors
                                           // when they were dropped).
                                           FadedNeighbourCase{"Plus20dB300Above", 300, 20, 7, {0, 5, 12}}),
                         [](const auto& caseInfo) { return std::string(caseInfo.param.name); });

TEST_P(FadedNeighbour, WantedStationKeepsItsCopy) {
  const FadedNeighbourCase& c = GetParam();
  Transmission wanted;
  wanted.tones = Tones{1900, 170, false};
  const auto codes = CodesFor(wanted.frame, 400);
  auto s = Modulate(wanted, codes);
  sim::TwoPathFading(s, wanted.rate, sim::kGood, c.seed);
  Transmission other = wanted;
  other.tones.markHz += c.offsetHz;
  auto n = Modulate(other, RandomCodes(440, 5, c.seed + 100));
  sim::TwoPathFading(n, other.rate, sim::kGood, c.seed + 200);
  // The noise is set by the wanted station alone.
  AddNoiseSnr(s, wanted.rate, 10, c.seed + 300);
  const double gain = std::pow(10.0, c.levelDb / 20);
  for (std::size_t i = 0; i < s.size() && i < n.size(); ++i) s[i] += static_cast<float>(gain * n[i]);
  FitToFullScale(s);
  const auto got = Demodulate(s, wanted.rate, wanted.tones, wanted.frame);
  EXPECT_TRUE(Within(Errors(codes, got), c.errors)) << c.offsetHz << " Hz " << c.levelDb << " dB";
}

}  // namespace
}  // namespace modem
