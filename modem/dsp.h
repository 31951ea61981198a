// Small signal-processing pieces shared by the modulator, the demodulator and their tests:
// a complex oscillator and a reproducible Gaussian noise source.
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

// White Gaussian noise from a seeded xorshift generator and the Box-Muller transform, so the
// same seed gives the same samples with every compiler and standard library.
class GaussianNoise {
 public:
  explicit GaussianNoise(std::uint64_t seed) : state_(seed * 0x9E3779B97F4A7C15ull + 0x2545F4914F6CDD1Dull) {
    if (state_ == 0) state_ = 1;
  }
  // Uniform in (0, 1].
  double Uniform() {
    state_ ^= state_ >> 12;
    state_ ^= state_ << 25;
    state_ ^= state_ >> 27;
    const std::uint64_t r = state_ * 0x2545F4914F6CDD1Dull;
    return (static_cast<double>(r >> 11) + 1.0) * (1.0 / 9007199254740992.0);
  }
  // Zero mean, unit variance.
  double Next() {
    if (haveSpare_) {
      haveSpare_ = false;
      return spare_;
    }
    const double r = std::sqrt(-2.0 * std::log(Uniform()));
    const double a = 2 * std::numbers::pi * Uniform();
    spare_ = r * std::sin(a);
    haveSpare_ = true;
    return r * std::cos(a);
  }

 private:
  std::uint64_t state_;
  double spare_ = 0;
  bool haveSpare_ = false;
};

// Noise variance per sample that puts white noise `snrDb` below a signal of power
// `signalPower`, measured in a 3 kHz bandwidth (the usual figure for HF data modes).
inline double NoiseVarianceForSnr(double signalPower, double snrDb, double sampleRate) {
  return signalPower / std::pow(10.0, snrDb / 10.0) * (sampleRate / 2) / 3000.0;
}

// Channel simulation: takes away part of one tone, as a selective fade on a radio path does
// (the other tone 170 Hz or more away is hardly touched). The tone is mixed to zero, its
// neighbourhood kept by two one-pole low-passes, and that much of it subtracted.
class ToneFade {
 public:
  ToneFade(double toneHz, double sampleRate, double bandwidthHz = 40.0)
      : a_(1 - std::exp(-2 * std::numbers::pi * bandwidthHz / sampleRate)) {
    osc_.SetFrequency(-toneHz, sampleRate);
  }
  // `depth` 0 leaves the sample alone, 1 removes the tone completely.
  float Apply(float x, double depth) {
    const std::complex<double> rot = osc_.Next();
    s1_ += a_ * (double(x) * rot - s1_);
    s2_ += a_ * (s1_ - s2_);
    return static_cast<float>(x - depth * 2 * (s2_ * std::conj(rot)).real());
  }

 private:
  Oscillator osc_;
  double a_;
  std::complex<double> s1_{}, s2_{};
};

}  // namespace modem
