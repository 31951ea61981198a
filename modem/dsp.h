// Small signal-processing pieces shared by the modulator, the demodulator and their tests:
// a complex oscillator.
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

}  // namespace modem
