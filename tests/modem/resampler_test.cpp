// The receive side's resampler: tones in the kept band come out at their frequency and level
// from every common rate, what would fold onto that band is held down, and the output does not
// depend on how the input is split into calls.
#include "modem/resampler.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <cstddef>
#include <limits>
#include <numbers>
#include <vector>

namespace {

std::vector<float> Tone(double rate, double hz, double amplitude, double seconds) {
  std::vector<float> out(static_cast<std::size_t>(rate * seconds));
  for (std::size_t i = 0; i < out.size(); ++i) {
    out[i] = static_cast<float>(amplitude * std::sin(2 * std::numbers::pi * hz * double(i) / rate + 0.3));
  }
  return out;
}

std::vector<float> Resample(double from, double to, const std::vector<float>& in) {
  modem::Resampler r(from, to);
  std::vector<float> out;
  r.Process(in.data(), in.size(), out);
  return out;
}

// The component at `hz` over samples [from, from + count): amplitude and phase.
std::complex<double> Component(const std::vector<float>& x, double rate, double hz, std::size_t from,
                               std::size_t count) {
  std::complex<double> sum;
  for (std::size_t i = from; i < from + count; ++i) {
    sum += double(x[i]) * std::polar(1.0, -2 * std::numbers::pi * hz * double(i) / rate);
  }
  return sum * (2.0 / double(count));
}

double Rms(const std::vector<float>& x, std::size_t from) {
  double sum = 0;
  for (std::size_t i = from; i < x.size(); ++i) sum += double(x[i]) * x[i];
  return std::sqrt(sum / double(x.size() - from));
}

TEST(Resampler, ToneKeepsItsFrequencyAndLevel) {
  struct Case {
    double rate, hz;
  };
  const Case cases[] = {
      {44100, 2125}, {44100, 300},  {48000, 2295}, {48000, 3400}, {192000, 2125}, {192000, 3000},
      {11025, 1275}, {11025, 3400}, {96000, 1445}, {22050, 2975}, {6000, 1275},   {8000, 2125},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.rate << " Hz, tone " << c.hz);
    const auto out = Resample(c.rate, 8000, Tone(c.rate, c.hz, 0.5, 2.5));
    ASSERT_NEAR(double(out.size()), 2.5 * 8000, 8000 * 0.05);
    // Past the filters' start: two one-second windows, a second apart.
    const std::size_t from = 2000, n = 8000;
    const auto a = Component(out, 8000, c.hz, from, n), b = Component(out, 8000, c.hz, from + n, n);
    EXPECT_NEAR(std::abs(a), 0.5, 0.5 * 0.002);  // within 0.02 dB
    EXPECT_NEAR(std::abs(b), 0.5, 0.5 * 0.002);
    // A frequency error turns the phase by 2 pi x error over the second between the windows.
    const double errorHz = std::arg(b / a) / (2 * std::numbers::pi);
    EXPECT_NEAR(errorHz, 0.0, 0.001);
    // Nothing else: the output is the tone alone.
    EXPECT_NEAR(Rms(out, from), 0.5 / std::sqrt(2.0), 0.5 * 0.002);
  }
}

// Tones that would land in the band once folded by the decimation come out 80 dB down or
// more (the filters' design); those just past the band's edge still 70 dB.
TEST(Resampler, WhatWouldFoldOntoTheBandIsHeldDown) {
  struct Case {
    double rate, hz;  // hz folds onto the 8 kHz band (for the first stage: onto its own band)
    double leastDb;
  };
  const Case cases[] = {
      {48000, 6000, 80},  // onto 2000 Hz
      {44100, 6000, 80},  {192000, 6000, 80},  {11025, 6000, 80},
      {96000, 9875, 80},  {192000, 18000, 80},  // the first stage's output is at 16 kHz: onto 2000 Hz there
      {44100, 20050, 80},                       // and at 22050 Hz
      {48000, 4700, 70},                        // onto 3300 Hz, at the stop band's edge
      {6000, 4000, 80},                         // going up: the image of 2000 Hz
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.rate << " Hz, tone " << c.hz);
    const auto in = c.rate == 6000 ? Tone(c.rate, 2000, 0.5, 2) : Tone(c.rate, c.hz, 0.5, 2);
    const auto out = Resample(c.rate, 8000, in);
    ASSERT_GT(out.size(), 8000u);
    if (c.rate == 6000) {
      // The wanted tone passes; its image at 4000 Hz (6000 - 2000) does not.
      const double image = std::abs(Component(out, 8000, c.hz, 2000, 8000));
      EXPECT_LT(20 * std::log10(image / 0.5), -c.leastDb);
      continue;
    }
    const double db = 20 * std::log10(Rms(out, 2000) / (0.5 / std::sqrt(2.0)));
    EXPECT_LT(db, -c.leastDb);
  }
}

TEST(Resampler, BlocksOfAnySizeGiveTheSameOutput) {
  for (double rate : {44100.0, 48000.0, 192000.0, 11025.0, 6000.0, 8000.0}) {
    SCOPED_TRACE(rate);
    auto in = Tone(rate, 2125, 0.4, 0.7);
    const auto whole = Resample(rate, 8000, in);
    modem::Resampler r(rate, 8000);
    std::vector<float> pieces;
    const std::size_t sizes[] = {1, 7, 333, 0, 4099, 2, 12345, 64};
    std::size_t at = 0;
    for (std::size_t k = 0; at < in.size(); ++k) {
      const std::size_t n = std::min(sizes[k % std::size(sizes)], in.size() - at);
      r.Process(in.data() + at, n, pieces);
      at += n;
    }
    EXPECT_EQ(pieces, whole);
  }
}

TEST(Resampler, FlushBringsOutTheEndAndDamagedInputStaysBounded) {
  // A click at the very end comes out whole only with the flush.
  std::vector<float> in(4800, 0.0f);
  in.back() = 1.0f;
  modem::Resampler r(48000, 8000);
  std::vector<float> out;
  r.Process(in.data(), in.size(), out);
  double before = 0;
  for (float v : out) before += std::fabs(v);
  r.Flush(out);
  double after = 0;
  for (float v : out) after += std::fabs(v);
  EXPECT_LT(before, 1e-3);
  EXPECT_GT(after, 0.1);
  // NaN is silence, and anything huge is clipped: the output stays finite and small.
  std::vector<float> bad = Tone(48000, 1000, 0.5, 0.5);
  bad[100] = std::numeric_limits<float>::quiet_NaN();
  bad[200] = std::numeric_limits<float>::infinity();
  bad[300] = -1e30f;
  for (double rate : {48000.0, 8000.0}) {
    const auto got = Resample(rate, 8000, bad);
    for (float v : got) {
      ASSERT_TRUE(std::isfinite(v));
      ASSERT_LT(std::fabs(v), 3.0f);
    }
  }
}

}  // namespace
