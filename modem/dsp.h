// Small signal-processing pieces shared by the modulator, the demodulator and their tests:
// a complex oscillator and a windowed-sinc low-pass design.
#pragma once

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstdint>
#include <numbers>
#include <vector>

namespace modem {

// Complex exponential e^{j phase} stepped by multiplication; renormalised now and then so its
// magnitude stays 1 over hours of samples.
class Oscillator {
 public:
  void SetFrequency(double hz, double sampleRate) {
    const double w = 2 * std::numbers::pi * hz / sampleRate;
    step_ = {std::cos(w), std::sin(w)};
  }
  std::complex<double> Next() {
    const std::complex<double> out = value_;
    // Written out: std::complex's operator* also checks for infinities, which costs here.
    const double re = value_.real() * step_.real() - value_.imag() * step_.imag();
    const double im = value_.real() * step_.imag() + value_.imag() * step_.real();
    value_ = {re, im};
    if (++count_ == 1024) {
      count_ = 0;
      value_ *= 1.0 / std::abs(value_);
    }
    return out;
  }

 private:
  std::complex<double> value_{1.0, 0.0};
  std::complex<double> step_{1.0, 0.0};
  int count_ = 0;
};

// Low-pass FIR taps (Blackman-windowed sinc), unity gain at DC. `cutoffHz` is the -6 dB point;
// the length follows from the transition width asked for.
inline std::vector<double> LowpassTaps(double cutoffHz, double transitionHz, double sampleRate) {
  int n = static_cast<int>(std::ceil(5.5 * sampleRate / transitionHz));
  n = std::max(n | 1, 3);
  std::vector<double> taps(static_cast<std::size_t>(n));
  const double fc = cutoffHz / sampleRate;
  const double mid = (n - 1) / 2.0;
  double sum = 0;
  for (int i = 0; i < n; ++i) {
    const double x = i - mid;
    const double sinc = x == 0 ? 2 * fc : std::sin(2 * std::numbers::pi * fc * x) / (std::numbers::pi * x);
    const double a = 2 * std::numbers::pi * i / (n - 1);
    const double window = 0.42 - 0.5 * std::cos(a) + 0.08 * std::cos(2 * a);
    taps[static_cast<std::size_t>(i)] = sinc * window;
    sum += sinc * window;
  }
  for (double& t : taps) t /= sum;
  return taps;
}

}  // namespace modem
