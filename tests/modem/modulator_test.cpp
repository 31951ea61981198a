// Tests of the modulator: phase continuity, bit timing on the fractional sample clock, and the
// bits on the air in the order and on the tones the frame says.
#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <numbers>

#include "loopback.h"

namespace modem {
namespace {

using namespace modem::testing;

class ModulatorTiming : public ::testing::TestWithParam<Frame> {};

INSTANTIATE_TEST_SUITE_P(Frames, ModulatorTiming,
                         ::testing::Values(Baudot(45.45), Baudot(74.2), Ascii(110, 7, 2, modem::Parity::Even),
                                           Ascii(300, 8, 1)));

TEST_P(ModulatorTiming, FramesTakeTheirBitTimesWithoutDrift) {
  for (double rate : {8000.0, 11025.0, 48000.0}) {
    Modulator mod(rate, Tones{});
    mod.SetFrame(GetParam());
    std::vector<float> out;
    mod.KeyUp(out);
    const std::size_t start = out.size();
    const double perFrame = GetParam().BitsPerFrame() * rate / GetParam().baud;
    for (int i = 1; i <= 1000; ++i) {
      mod.Character(static_cast<std::uint8_t>(i), out);
      // The total after i frames is the exact time rounded up, never drifting away.
      ASSERT_NEAR(double(out.size() - start), std::ceil(i * perFrame - 1e-6), 1.0) << rate << " frame " << i;
    }
  }
}

TEST(Modulator, PhaseIsContinuous) {
  for (double rate : {8000.0, 48000.0}) {
    Tones tones{2125, 850, false};
    Modulator mod(rate, tones);
    mod.SetFrame(Baudot(100));
    std::vector<float> out;
    mod.KeyUp(out);
    for (int c = 0; c < 32; ++c) mod.Character(static_cast<std::uint8_t>(c), out);
    mod.Mark(0.1, out);
    mod.KeyDown(out);
    // A sine of amplitude 0.5 at the highest tone moves at most this far in one sample.
    const double maxStep = 2 * 0.5 * std::sin(std::numbers::pi * tones.SpaceOnAir() / rate) * 1.001;
    for (std::size_t i = 1; i < out.size(); ++i)
      ASSERT_LE(std::fabs(out[i] - out[i - 1]), maxStep) << rate << " at " << i;
    EXPECT_NEAR(*std::max_element(out.begin(), out.end()), 0.5, 0.01);
    EXPECT_LT(std::fabs(out.front()), 0.01);
    EXPECT_LT(std::fabs(out.back()), 0.01);
  }
}

// Which tone a stretch of signal holds, by correlation with both.
bool IsMark(const std::vector<float>& s, double from, double to, double rate, const Tones& tones) {
  auto energy = [&](double hz) {
    std::complex<double> acc;
    for (auto i = static_cast<std::size_t>(from); i < static_cast<std::size_t>(to); ++i) {
      acc += double(s[i]) * std::polar(1.0, -2 * std::numbers::pi * hz * double(i) / rate);
    }
    return std::norm(acc);
  };
  return energy(tones.MarkOnAir()) > energy(tones.SpaceOnAir());
}

struct BitsCase {
  Frame frame;
  std::uint8_t code;
  std::vector<int> bits;  // start, data LSB first, parity, first stop
  bool reverse;
};

class ModulatorBits : public ::testing::TestWithParam<BitsCase> {};

INSTANTIATE_TEST_SUITE_P(
    Frames, ModulatorBits,
    ::testing::Values(BitsCase{Baudot(45.45), 0x16, {0, 0, 1, 1, 0, 1, 1}, false},
                      BitsCase{Baudot(45.45), 0x16, {0, 0, 1, 1, 0, 1, 1}, true},
                      BitsCase{Ascii(110, 7, 2, modem::Parity::Even), 0x41, {0, 1, 0, 0, 0, 0, 0, 1, 0, 1}, false},
                      BitsCase{Ascii(110, 7, 1, modem::Parity::Odd), 0x41, {0, 1, 0, 0, 0, 0, 0, 1, 1, 1}, false},
                      BitsCase{
                          Ascii(300, 8, 1, modem::Parity::Space), 0xFF, {0, 1, 1, 1, 1, 1, 1, 1, 1, 0, 1}, false}));

TEST_P(ModulatorBits, BitsGoOutInOrderOnTheirTones) {
  const BitsCase& c = GetParam();
  const double rate = 48000;
  Tones tones{2125, 850, c.reverse};
  Modulator mod(rate, tones);
  mod.SetFrame(c.frame);
  std::vector<float> out;
  mod.KeyUp(out);
  const double start = double(out.size());
  mod.Character(c.code, out);
  const double bit = rate / c.frame.baud;
  for (std::size_t k = 0; k < c.bits.size(); ++k) {
    const double centre = start + (double(k) + 0.6) * bit;
    EXPECT_EQ(IsMark(out, centre - 0.25 * bit, centre + 0.25 * bit, rate, tones), c.bits[k] == 1) << "bit " << k;
  }
}

}  // namespace
}  // namespace modem
