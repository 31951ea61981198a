// The FFT against a plain DFT, in float and double, for every power-of-two size up to 512, in
// both its forms: in place on interleaved samples, and read through a function into separate
// real and imaginary parts.
#include "modem/dsp.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <cstddef>
#include <limits>
#include <numbers>
#include <random>
#include <vector>

namespace modem {
namespace {

template <class T>
class FftTest : public ::testing::Test {};
using FftTypes = ::testing::Types<float, double>;
TYPED_TEST_SUITE(FftTest, FftTypes);

std::vector<std::complex<long double>> Dft(const std::vector<std::complex<long double>>& x) {
  const std::size_t n = x.size();
  std::vector<std::complex<long double>> out(n);
  for (std::size_t k = 0; k < n; ++k) {
    for (std::size_t i = 0; i < n; ++i) {
      // The angle reduced first, so the reference keeps its precision at large k i.
      const long double angle =
          -2 * std::numbers::pi_v<long double> * static_cast<long double>((k * i) % n) / static_cast<long double>(n);
      out[k] += x[i] * std::polar(1.0L, angle);
    }
  }
  return out;
}

// Rounding grows with the number of stages; a wrong twiddle or order is off by the signal's size.
template <class T>
double Tolerance(std::size_t n) {
  return 8 * double(std::numeric_limits<T>::epsilon()) * (std::log2(double(n)) + 1) * std::sqrt(double(n));
}

TYPED_TEST(FftTest, MatchesPlainDft) {
  using T = TypeParam;
  std::mt19937 random(7);
  std::uniform_real_distribution<double> uniform(-1, 1);
  for (std::size_t n = 1; n <= 512; n *= 2) {
    SCOPED_TRACE(n);
    std::vector<std::complex<T>> x(n);
    std::vector<std::complex<long double>> wide(n);
    for (std::size_t i = 0; i < n; ++i) {
      x[i] = {T(uniform(random)), T(uniform(random))};
      wide[i] = {x[i].real(), x[i].imag()};
    }
    const auto expected = Dft(wide);
    const Fft<T> fft(n);
    ASSERT_EQ(fft.size(), n);

    std::vector<std::complex<T>> inPlace = x;
    fft.Transform(inPlace.data());

    std::vector<T> re(n), im(n);
    std::vector<int> asked(n, 0);
    fft.Transform(
        [&](std::size_t i) {
          ++asked[i];
          return x[i];
        },
        re.data(), im.data());

    for (std::size_t i = 0; i < n; ++i) EXPECT_EQ(asked[i], 1) << "sample " << i;
    double worstInPlace = 0, worstSplit = 0;
    for (std::size_t k = 0; k < n; ++k) {
      const std::complex<double> want{double(expected[k].real()), double(expected[k].imag())};
      worstInPlace = std::max(worstInPlace, std::abs(std::complex<double>(inPlace[k]) - want));
      worstSplit = std::max(worstSplit, std::abs(std::complex<double>(re[k], im[k]) - want));
    }
    EXPECT_LE(worstInPlace, Tolerance<T>(n));
    EXPECT_LE(worstSplit, Tolerance<T>(n));
  }
}

// A tone on a bin lands in that bin alone, at the sum of the samples' magnitudes.
TYPED_TEST(FftTest, ToneOnABin) {
  using T = TypeParam;
  const std::size_t n = 128;
  const Fft<T> fft(n);
  for (std::size_t bin : {std::size_t{0}, std::size_t{1}, std::size_t{37}, std::size_t{64}, std::size_t{127}}) {
    SCOPED_TRACE(bin);
    std::vector<T> re(n), im(n);
    fft.Transform(
        [&](std::size_t i) {
          return std::complex<T>(std::polar(1.0, 2 * std::numbers::pi * double(bin * i % n) / double(n)));
        },
        re.data(), im.data());
    for (std::size_t k = 0; k < n; ++k) {
      EXPECT_NEAR(re[k], k == bin ? double(n) : 0.0, 100 * Tolerance<T>(n)) << "bin " << k;
      EXPECT_NEAR(im[k], 0.0, 100 * Tolerance<T>(n)) << "bin " << k;
    }
  }
}

}  // namespace
}  // namespace modem
