// The framer on synthetic soft decisions: what a clean or noisy tone detector would hand it,
// built bit by bit, so timing, speed tracking and resynchronisation are tested without audio.
#include <gtest/gtest.h>

#include <cmath>

#include "loopback.h"
#include "modem/demod_layers.h"

namespace modem::layers {
namespace {

using sim::GaussianNoise;

using modem::testing::Baudot;
using modem::testing::Errors;
using modem::testing::ErrorWindow;
using modem::testing::RandomCodes;
using modem::testing::Within;

// Decisions for a keyed line: +1 mark, -1 space per sample, seen through a boxcar `filter`
// samples long as the tone detector sees it; Gaussian noise of deviation `noise` a sample goes
// in before the filter.
struct Line {
  double samplesPerBit = 16;
  int filter = 16;
  std::vector<float> levels;

  void Hold(double bits, float level) {
    const auto n = static_cast<std::size_t>(std::lround(bits * samplesPerBit + carry));
    carry += bits * samplesPerBit - double(n);
    levels.insert(levels.end(), n, level);
  }
  void Character(std::uint8_t code, const Frame& f) {
    Hold(1, -1);
    for (int k = 0; k < f.dataBits; ++k) Hold(1, (code >> k) & 1 ? 1.0f : -1.0f);
    Hold(f.stopBits, 1);
  }
  std::vector<float> Decisions(double noise, std::uint64_t seed) const {
    GaussianNoise rng(seed);
    std::vector<double> noisy;
    for (float v : levels) noisy.push_back(v + noise * rng.Next());
    std::vector<float> y;
    double sum = 0;
    for (std::size_t i = 0; i < noisy.size(); ++i) {
      sum += noisy[i];
      if (i >= std::size_t(filter)) sum -= noisy[i - std::size_t(filter)];
      y.push_back(static_cast<float>(sum / filter));
    }
    return y;
  }
  double carry = 0;
};

std::vector<FramedCharacter> FrameAll(const std::vector<float>& y, const Line& line, const modem::Frame& f,
                                      double nominalSamplesPerBit) {
  Framer framer;
  framer.Configure(f, nominalSamplesPerBit, line.filter);
  std::vector<FramedCharacter> out;
  for (float v : y) framer.Push(v, out);
  framer.Flush(0, out);
  return out;
}

std::vector<std::uint8_t> Codes(const std::vector<FramedCharacter>& chars) {
  std::vector<std::uint8_t> codes;
  for (const auto& c : chars) codes.push_back(c.code);
  return codes;
}

struct FramerCase {
  const char* name;
  double sentSamplesPerBit;  // the sender's speed, in decisions a bit
  double gapBits;            // idle mark after every third character
  double noise;              // deviation of the decisions' noise
  ErrorWindow errors;        // over 300 characters
};

class FramerOnDecisions : public ::testing::TestWithParam<FramerCase> {};

INSTANTIATE_TEST_SUITE_P(Lines, FramerOnDecisions,
                         ::testing::Values(FramerCase{"BackToBack", 16, 0, 0, {0, 0, 0}},
                                           FramerCase{"IdleGaps", 16, 1.2, 0, {0, 0, 0}},
                                           FramerCase{"IdleGapsHalfABit", 16, 0.5, 0, {0, 0, 0}},
                                           FramerCase{"GapsShorterThanABit", 16, 0.3, 0, {0, 0, 0}},
                                           FramerCase{"IdleGaps0_6Bit", 16, 0.6, 0, {0, 0, 0}},
                                           FramerCase{"IdleGaps0_75Bit", 16, 0.75, 0, {0, 0, 0}},
                                           FramerCase{"IdleGaps0_9Bit", 16, 0.9, 0, {0, 0, 0}},
                                           FramerCase{"IdleGaps0_75BitSlow", 16 * 1.03, 0.75, 0, {0, 0, 0}},
                                           FramerCase{"IdleGaps0_75BitFast", 16 / 1.03, 0.75, 0, {0, 0, 0}},
                                           FramerCase{"IdleGaps0_75BitNoisy", 16, 0.75, 1.2, {8, 17, 18}},
                                           FramerCase{"Slow3Percent", 16 * 1.03, 0, 0, {0, 0, 0}},
                                           FramerCase{"Fast3Percent", 16 / 1.03, 0, 0, {0, 0, 0}},
                                           FramerCase{"NoisyDecisions", 16, 0, 1.2, {0, 0, 3}},
                                           FramerCase{"NoisyWithGaps", 16, 1.5, 1.2, {5, 10, 10}}),
                         [](const auto& caseInfo) { return std::string(caseInfo.param.name); });

TEST_P(FramerOnDecisions, DeliversTheCharacters) {
  const FramerCase& c = GetParam();
  const modem::Frame f = Baudot(45.45);
  const auto codes = RandomCodes(300, f.dataBits, 5);
  Line line;
  line.samplesPerBit = c.sentSamplesPerBit;
  line.Hold(10, 1);
  for (std::size_t i = 0; i < codes.size(); ++i) {
    line.Character(codes[i], f);
    if (i % 3 == 2) line.Hold(c.gapBits, 1);
  }
  line.Hold(5, 1);
  const auto got = FrameAll(line.Decisions(c.noise, 9), line, f, 16);
  EXPECT_TRUE(Within(Errors(codes, Codes(got)), c.errors));
}

TEST(Framer, ConfidenceSaysHowCleanTheCharacterIs) {
  const modem::Frame f = Baudot(45.45);
  const auto codes = RandomCodes(100, f.dataBits, 6);
  Line line;
  line.Hold(10, 1);
  for (std::uint8_t code : codes) line.Character(code, f);
  line.Hold(5, 1);
  auto mean = [](const std::vector<FramedCharacter>& chars) {
    double sum = 0;
    for (const auto& ch : chars) sum += ch.confidence;
    return chars.empty() ? 0.0 : sum / double(chars.size());
  };
  const double clean = mean(FrameAll(line.Decisions(0, 1), line, f, 16));
  const double noisy = mean(FrameAll(line.Decisions(1.2, 1), line, f, 16));
  EXPECT_NEAR(clean, 1.0, 0.05);
  EXPECT_LT(noisy, 0.7 * clean);
  EXPECT_GT(noisy, 0.2);
}

TEST(Framer, MarkOnlyOrSpaceOnlyLinesGiveNothing) {
  const modem::Frame f = Baudot(45.45);
  for (float level : {1.0f, -1.0f}) {
    Line line;
    line.Hold(2000, level);
    EXPECT_TRUE(FrameAll(line.Decisions(0, 1), line, f, 16).empty()) << level;
  }
}

TEST(Framer, ResynchronisesAfterAFalseStart) {
  // A space blip in the idle line a little before the text: a hunt starting on it is framed
  // wrongly, and the framer must drop it and find the real characters.
  const modem::Frame f = Baudot(45.45);
  const auto codes = RandomCodes(60, f.dataBits, 7);
  Line line;
  line.Hold(10, 1);
  line.Hold(0.6, -1);
  line.Hold(2.3, 1);
  for (std::uint8_t code : codes) line.Character(code, f);
  line.Hold(5, 1);
  const auto got = Codes(FrameAll(line.Decisions(0, 1), line, f, 16));
  EXPECT_LE(Errors(codes, got), 2u);
  ASSERT_GE(got.size(), 10u);
  EXPECT_TRUE(std::equal(codes.end() - 50, codes.end(), got.end() - 50));
}

TEST(Framer, FlushCompletesACharacterCutShort) {
  // The decisions end inside the last stop bit: Flush still delivers the character.
  const modem::Frame f = Baudot(45.45);
  const std::vector<std::uint8_t> codes = {0x1F, 0x03, 0x10};
  Line line;
  line.Hold(10, 1);
  for (std::uint8_t code : codes) line.Character(code, f);
  line.levels.resize(line.levels.size() - 16);
  Framer framer;
  framer.Configure(f, 16, 16);
  std::vector<FramedCharacter> out;
  for (float v : line.Decisions(0, 1)) framer.Push(v, out);
  EXPECT_EQ(out.size(), 2u);
  framer.Flush(0, out);
  EXPECT_EQ(Codes(out), codes);
}

// The fits of several starts a decision apart, worked out together, against the same sums for one
// start at a time, each point read on its own: they must agree to the last bit, or a search could
// settle on another start. The decisions mix sizes, so that every rounding shows.
struct StartsCase {
  const char* name;
  long long first;  // index of the first decision kept
  double t0;        // the first start
  std::size_t n;    // starts, a decision apart
  double len;       // bit length
  int bits;         // the stop bit's index
};

class StartMetricsCases : public ::testing::TestWithParam<StartsCase> {};

INSTANTIATE_TEST_SUITE_P(
    Runs, StartMetricsCases,
    ::testing::Values(StartsCase{"WholeDecisions", 1000, 1010, 9, 8.37, 6},
                      StartsCase{"HalfwayBetween", 1000, 1010.5, 2, 8.37, 6}, StartsCase{"One", 1000, 1133, 1, 8.2, 6},
                      StartsCase{"EightBits", 1000, 1003.5, 5, 7.9, 9},
                      StartsCase{"ExactBitLength", 5000, 5020, 6, 8.0, 6},
                      // Far into a stream the sums round coarsely, and more coarsely again
                      // once the sample points pass 2^45.
                      StartsCase{"FarIntoAStream", 35184372089832, 35184372089842, 8, 8.123456789, 6},
                      StartsCase{"AcrossAPowerOfTwo", 35184372088732, 35184372088802, 8, 8.123456789, 6},
                      StartsCase{"AtTheStreamStart", 0, 0, 7, 8.3, 6},
                      // Points before the first decision kept or after the last read 0.
                      StartsCase{"BeforeWhatIsKept", 2000, 1985, 6, 8.3, 6},
                      StartsCase{"PastTheEnd", 1000, 1330, 5, 8.3, 6}),
    [](const auto& caseInfo) { return std::string(caseInfo.param.name); });

TEST_P(StartMetricsCases, AgreeWithOneStartAndOnePointAtATime) {
  const StartsCase& c = GetParam();
  constexpr int kFilter = 8;
  GaussianNoise rng(3);
  std::vector<float> y(400);
  for (std::size_t i = 0; i < y.size(); ++i) {
    y[i] = static_cast<float>(rng.Next() * (i % 5 == 0 ? 1e-6 : 1.0));
  }
  std::vector<double> got(c.n);
  StartMetrics(y, c.first, kFilter, c.bits, c.t0, c.len, c.n, got.data());
  for (std::size_t j = 0; j < c.n; ++j) {
    const double t0 = c.t0 + double(j);
    auto at = [&](int k) { return DecisionAt(y, c.first, t0 + k * c.len + kFilter - 1); };
    double plain = -at(0) + at(c.bits);
    for (int k = 1; k < c.bits; ++k) plain += std::fabs(at(k));
    EXPECT_EQ(got[j], plain) << "start " << t0;
  }
}

// A programmed rate near a speed stations key at stands for that speed: the UART's 46 baud
// (divisor 2504) for 45.45, its 57 and 74 for 56.88 and 74.2; 75 baud stays 75, and a rate
// near none of them stays as it is.
TEST(TelegraphBaud, ARateNearAStationsSpeedIsThatSpeed) {
  struct Case {
    double programmed, speed;
  };
  for (const Case& c : {Case{1843200.0 / 16 / 2504, 45.45}, Case{46, 45.45}, Case{45, 45.45}, Case{45.45, 45.45},
                        Case{50, 50}, Case{1843200.0 / 16 / 2021, 56.88}, Case{1843200.0 / 16 / 1557, 74.2},
                        Case{75, 75}, Case{110, 110}, Case{1200, 1200}, Case{47, 47}, Case{44.7, 44.7}, Case{62, 62}}) {
    EXPECT_DOUBLE_EQ(TelegraphBaud(c.programmed), c.speed) << c.programmed;
  }
}

}  // namespace
}  // namespace modem::layers
