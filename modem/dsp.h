// Small signal-processing pieces shared by the modulator, the demodulator and their tests:
// a complex oscillator and a complex FFT.
#pragma once

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstdint>
#include <numbers>
#include <utility>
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

// In-place complex FFT of a power-of-two size (radix 2, decimation in time), e^{-j2pi kn/N}, in
// float or double.
template <class T>
class Fft {
 public:
  using Complex = std::complex<T>;
  explicit Fft(std::size_t size = 1) : size_(size) {
    twiddle_.resize(size / 2);
    for (std::size_t i = 0; i < size / 2; ++i) {
      twiddle_[i] = Complex(std::polar(1.0, -2 * std::numbers::pi * double(i) / double(size)));
    }
    for (std::size_t i = 1, j = 0; i < size; ++i) {
      std::size_t bit = size / 2;
      for (; j & bit; bit >>= 1) j ^= bit;
      j ^= bit;
      if (i < j) swaps_.emplace_back(i, j);
    }
  }
  std::size_t size() const { return size_; }
  // `x`: size() samples, replaced by their transform.
  void Transform(Complex* x) const {
    for (const auto& [i, j] : swaps_) std::swap(x[i], x[j]);
    // The first stage's twiddle is 1.
    for (std::size_t i = 0; i + 1 < size_; i += 2) {
      const Complex u = x[i], v = x[i + 1];
      x[i] = u + v;
      x[i + 1] = u - v;
    }
    // Each twiddle is taken once per stage and used on every butterfly that needs it.
    for (std::size_t len = 4; len <= size_; len <<= 1) {
      const std::size_t stride = size_ / len;
      for (std::size_t k = 0; k < len / 2; ++k) {
        const Complex w = twiddle_[k * stride];
        for (std::size_t i = k; i < size_; i += len) {
          const Complex u = x[i];
          const Complex v = x[i + len / 2];
          const Complex t{v.real() * w.real() - v.imag() * w.imag(), v.real() * w.imag() + v.imag() * w.real()};
          x[i] = u + t;
          x[i + len / 2] = u - t;
        }
      }
    }
  }

 private:
  std::size_t size_;
  std::vector<Complex> twiddle_;
  std::vector<std::pair<std::size_t, std::size_t>> swaps_;  // the bit reversal, worked out once
};

}  // namespace modem
