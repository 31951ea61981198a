// The simulated HF channel: fading statistics, Doppler spread, path delay, drift, clicks, seeds.
#include "sim/channel.h"

#include <gtest/gtest.h>

#include "modem/signal_finder.h"

#include <cmath>
#include <numbers>

namespace sim {
namespace {

constexpr double kPi = std::numbers::pi;

std::vector<float> Tones(const std::vector<double>& hz, double rate, double seconds) {
  std::vector<float> s(static_cast<std::size_t>(seconds * rate));
  for (std::size_t n = 0; n < s.size(); ++n) {
    double v = 0;
    for (double f : hz) v += 0.3 * std::sin(2 * kPi * f * double(n) / rate);
    s[n] = static_cast<float>(v);
  }
  return s;
}

// Power of the component at `hz`, averaged over consecutive windows of `window` samples
// (mixed to zero and averaged: a window many cycles of the tone spacing long keeps the others out).
std::vector<double> TonePower(const std::vector<float>& s, double hz, double rate, std::size_t window) {
  std::vector<double> out;
  for (std::size_t start = 0; start + window <= s.size(); start += window) {
    Complex sum{};
    for (std::size_t n = start; n < start + window; ++n)
      sum += double(s[n]) * std::polar(1.0, -2 * kPi * hz * double(n) / rate);
    out.push_back(std::norm(sum * (2.0 / double(window))));
  }
  return out;
}

double Mean(const std::vector<double>& v) {
  double sum = 0;
  for (double x : v) sum += x;
  return sum / double(v.size());
}

double Correlation(const std::vector<double>& a, const std::vector<double>& b) {
  const double ma = Mean(a), mb = Mean(b);
  double ab = 0, aa = 0, bb = 0;
  for (std::size_t i = 0; i < a.size(); ++i) {
    ab += (a[i] - ma) * (b[i] - mb);
    aa += (a[i] - ma) * (a[i] - ma);
    bb += (b[i] - mb) * (b[i] - mb);
  }
  return ab / std::sqrt(aa * bb);
}

// Part of the values below a tenth of their mean: 1 - e^-0.1 = 9.5% for Rayleigh fading.
double DeepFadeFraction(const std::vector<double>& power) {
  const double m = Mean(power);
  std::size_t deep = 0;
  for (double p : power) deep += p < 0.1 * m;
  return double(deep) / double(power.size());
}

class DopplerSpread : public ::testing::TestWithParam<double> {};
INSTANTIATE_TEST_SUITE_P(ItuSpreads, DopplerSpread, ::testing::Values(0.1, 0.5, 1.0, 2.0),
                         [](const auto& p) { return "Tenths" + std::to_string(int(p.param * 10)); });

// Unit mean power, Rayleigh distributed, and the spread from the mean square of the gain's
// derivative: for a Gaussian spectrum of standard deviation sigma, E|g'|^2 = (2 pi sigma)^2 E|g|^2.
TEST_P(DopplerSpread, GainHasUnitPowerAndTheGivenSpread) {
  const double spread = GetParam();
  const double rate = 64 * spread;
  DopplerTap tap(spread, rate, 42);
  const std::size_t n = static_cast<std::size_t>(20000 / spread * rate);
  std::vector<double> power;
  double slope = 0;
  Complex last = tap.Next();
  for (std::size_t i = 0; i < n; ++i) {
    const Complex g = tap.Next();
    power.push_back(std::norm(g));
    slope += std::norm((g - last) * rate);
    last = g;
  }
  const double mean = Mean(power);
  EXPECT_NEAR(mean, 1.0, 0.07);
  EXPECT_NEAR(DeepFadeFraction(power), 0.095, 0.015);
  const double sigma = std::sqrt(slope / double(n) / mean) / (2 * kPi);
  EXPECT_NEAR(2 * sigma, spread, 0.08 * spread);
}

TEST(DopplerTap, SeedsGiveTheirOwnRepeatableGains) {
  DopplerTap a(1, 100, 7), b(1, 100, 7), c(1, 100, 8);
  bool differs = false;
  for (int i = 0; i < 1000; ++i) {
    const Complex ga = a.Next();
    EXPECT_EQ(ga, b.Next());
    differs |= ga != c.Next();
  }
  EXPECT_TRUE(differs);
}

// Two tones through the two-path channel: their mean power is kept; tones 1/(2 delay) apart fade
// independently (the two paths add in phase at one, out of phase at the other) while close
// tones fade together. A missing or wrong delay, or gains applied to the real signal, fail here.
struct PathCase {
  const char* name;
  TwoPath path;
  double apartHz;
  double minCorrelation, maxCorrelation;
};

class TwoPathChannel : public ::testing::TestWithParam<PathCase> {};
INSTANTIATE_TEST_SUITE_P(Paths, TwoPathChannel,
                         ::testing::Values(PathCase{"PoorFarApart", kPoor, 250, -0.12, 0.12},
                                           PathCase{"PoorClose", kPoor, 25, 0.9, 1.0},
                                           PathCase{"ModerateFarApart", kModerate, 500, -0.12, 0.12},
                                           PathCase{"ModerateAtHalfDecorrelation", kModerate, 250, 0.35, 0.65}),
                         [](const auto& p) { return std::string(p.param.name); });

TEST_P(TwoPathChannel, KeepsPowerAndFadesByFrequencyAsTheDelaySays) {
  const PathCase& c = GetParam();
  const double rate = 8000, low = 1000, high = low + c.apartHz;
  auto s = Tones({low, high}, rate, 800 * 0.5 / c.path.spreadHz);
  const double before = Power(s);
  TwoPathFading(s, rate, c.path, 6);
  EXPECT_NEAR(Power(s) / before, 1.0, 0.1);
  const auto a = TonePower(s, low, rate, 400), b = TonePower(s, high, rate, 400);
  EXPECT_NEAR(DeepFadeFraction(a), 0.095, 0.03);
  const double r = Correlation(a, b);
  EXPECT_GE(r, c.minCorrelation);
  EXPECT_LE(r, c.maxCorrelation);
}

TEST(SelectiveFading, MarkAndSpaceFadeOnTheirOwnAtFullPower) {
  const double rate = 8000;
  const modem::Tones tones;  // 2125 / 2295
  auto s = Tones({tones.MarkOnAir(), tones.SpaceOnAir()}, rate, 1000);
  const double before = Power(s);
  SelectiveFading(s, rate, tones, 0.5, 6);
  EXPECT_NEAR(Power(s) / before, 1.0, 0.1);
  const auto mark = TonePower(s, tones.MarkOnAir(), rate, 400), space = TonePower(s, tones.SpaceOnAir(), rate, 400);
  EXPECT_NEAR(DeepFadeFraction(mark), 0.095, 0.03);
  EXPECT_NEAR(DeepFadeFraction(space), 0.095, 0.03);
  EXPECT_LT(std::fabs(Correlation(mark, space)), 0.1);
}

// Mean frequency over a stretch, from the analytic signal's phase steps.
double MeanFrequency(const std::vector<float>& s, double rate, std::size_t from, std::size_t to) {
  const auto a = Analytic(s, rate);
  double turn = 0;
  for (std::size_t n = from + 1; n < to; ++n) turn += std::arg(a[n] * std::conj(a[n - 1]));
  return turn / double(to - from - 1) * rate / (2 * kPi);
}

TEST(Drift, TheToneMovesLinearlyAcrossTheGivenRange) {
  const double rate = 8000, seconds = 20;
  auto s = Tones({1500}, rate, seconds);
  Drift(s, rate, 100);
  const auto second = static_cast<std::size_t>(rate);
  // Over the first and last second (not the filter's edges) the mean is 2.5 Hz inside the ends.
  EXPECT_NEAR(MeanFrequency(s, rate, 1000, second + 1000), 1450 + 2.5 + 100 * 1000 / (rate * seconds), 0.5);
  EXPECT_NEAR(MeanFrequency(s, rate, s.size() / 2 - second / 2, s.size() / 2 + second / 2), 1500, 0.5);
  EXPECT_NEAR(MeanFrequency(s, rate, s.size() - second - 1000, s.size() - 1000),
              1550 - 2.5 - 100 * 1000 / (rate * seconds), 0.5);
  EXPECT_NEAR(Power(s), 0.045, 0.002);
}

struct ClickCase {
  Impulses impulses;
  double rate;
};

class ImpulseNoise : public ::testing::TestWithParam<ClickCase> {};
INSTANTIATE_TEST_SUITE_P(Clicks, ImpulseNoise,
                         ::testing::Values(ClickCase{{20, 1, 30}, 8000}, ClickCase{{5, 3, 20}, 48000},
                                           ClickCase{{50, 0.5, 10}, 11025}));

// The rate is a Poisson count (within four standard deviations), each click as wide as asked,
// and its power over that width the asked level above the signal.
TEST_P(ImpulseNoise, RateWidthAndLevelAsAsked) {
  const ClickCase& c = GetParam();
  const double seconds = 200, signalPower = 0.01;
  std::vector<float> s(static_cast<std::size_t>(seconds * c.rate), 0.0f);
  const std::size_t count = AddImpulses(s, c.rate, signalPower, c.impulses, 5);
  const double expected = c.impulses.perSecond * seconds;
  EXPECT_NEAR(double(count), expected, 4 * std::sqrt(expected));
  std::size_t touched = 0;
  for (float v : s) touched += v != 0;
  const double width = c.impulses.widthMs / 1000 * c.rate;
  // A few clicks overlap, so a little less than count * width samples are hit.
  EXPECT_NEAR(double(touched) / double(count), width, 0.05 * width + 1);
  const double clickPower = Power(s) * double(s.size()) / (double(count) * std::round(width));
  EXPECT_NEAR(10 * std::log10(clickPower / signalPower), c.impulses.levelDb, 0.5);
}

// Interfering stations are keyed RTTY at their own tones and levels: the signal finder sees
// each where it was put, its strength the given number of dB from the wanted signal's.
TEST(Interferers, KeyedStationsAtTheirTonesAndLevels) {
  const double rate = 8000;
  const modem::Frame frame{45.45, 5, 1.5, modem::Parity::None, false};
  modem::Modulator mod(rate, modem::Tones{});
  std::vector<float> s;
  mod.KeyUp(s);
  GaussianNoise letters(3);
  while (s.size() < 20 * rate) mod.Character(static_cast<std::uint8_t>(letters.Uniform() * 31), s);
  const double power = Power(s);
  AddInterferer(s, rate, power, frame, 170, Interferer{1200, -6}, 1);
  AddInterferer(s, rate, power, frame, 170, Interferer{600, 4}, 2);
  AddNoise(s, NoiseVarianceForSnr(power, 10, rate), 7);
  modem::SignalFinder finder(rate, modem::Tones{});
  finder.Process(s.data(), s.size());
  const auto found = finder.Signals();
  ASSERT_EQ(found.size(), 3u);
  auto at = [&](double hz) {
    for (const auto& f : found) {
      if (std::fabs(f.markHz - hz) < 5) return f.strengthDb;
    }
    ADD_FAILURE() << "no station at " << hz;
    return 0.0;
  };
  const double wanted = at(2125);
  // Within 2 dB: the strength is the last second's, which varies with what was keyed in it; a
  // level taken as an amplitude ratio instead of a power ratio would be 4 and 6 dB off.
  EXPECT_NEAR(at(1200) - wanted, -6, 2);
  EXPECT_NEAR(at(600) - wanted, 4, 2);
}

// The same channel and seed give the same samples; another seed other samples.
TEST(Channel, SeedMakesTheWholePathRepeatable) {
  const double rate = 8000;
  modem::Modulator mod(rate, modem::Tones{});
  std::vector<float> clean;
  mod.KeyUp(clean);
  for (int i = 0; i < 40; ++i) mod.Character(static_cast<std::uint8_t>(i & 31), clean);
  Channel channel;
  channel.twoPath = kPoor;
  channel.selectiveSpreadHz = 0.5;
  channel.driftHz = 30;
  channel.interferers = {Interferer{1500, -3}, Interferer{900, 0}};
  channel.impulses = Impulses{20, 1, 30};
  channel.snrDb = 3;
  channel.clipDb = 0;
  channel.seed = 11;
  const modem::Frame frame{45.45, 5, 1.5, modem::Parity::None, false};
  auto a = clean, b = clean, c = clean;
  Apply(channel, a, rate, modem::Tones{}, frame);
  Apply(channel, b, rate, modem::Tones{}, frame);
  channel.seed = 12;
  Apply(channel, c, rate, modem::Tones{}, frame);
  EXPECT_EQ(a, b);
  EXPECT_NE(a, c);
  for (float v : a) ASSERT_LE(std::fabs(v), 1.0f);
}

// The file's level: softer by the factor asked, louder up to full scale and clipped there.
struct LevelCase {
  double levelDb;
  double rmsRatio;  // RMS against the file at the usual level
  float peak;       // the largest sample
};

class FileLevel : public ::testing::TestWithParam<LevelCase> {};

INSTANTIATE_TEST_SUITE_P(Levels, FileLevel,
                         ::testing::Values(LevelCase{0, 1.0, 0.0f}, LevelCase{-20, 0.1, 0.0f},
                                           LevelCase{-50, 0.00316, 0.0f}, LevelCase{20, 0.0, 1.0f}));

TEST_P(FileLevel, ScalesTheFileAndClipsAtFullScale) {
  const double rate = 8000;
  const auto tone = Tones({2125}, rate, 1);
  Channel usual;
  usual.snrDb = 10;
  usual.seed = 3;
  Channel channel = usual;
  channel.levelDb = GetParam().levelDb;
  const modem::Frame frame{45.45, 5, 1.5, modem::Parity::None, false};
  auto a = tone, b = tone;
  Apply(usual, a, rate, modem::Tones{}, frame);
  Apply(channel, b, rate, modem::Tones{}, frame);
  float peak = 0;
  for (float v : b) peak = std::max(peak, std::fabs(v));
  EXPECT_LE(peak, 1.0f);
  if (GetParam().rmsRatio > 0) {
    EXPECT_NEAR(std::sqrt(Power(b) / Power(a)), GetParam().rmsRatio, 0.001 * GetParam().rmsRatio + 1e-6);
  } else {
    EXPECT_EQ(peak, GetParam().peak);
  }
}

}  // namespace
}  // namespace sim
