// A simulated HF radio path for trying receivers: white and impulse noise, two-path Watterson
// fading, mark and space fading apart, drift, an interfering RTTY station, clipping. Everything
// is driven by seeded generators, so a seed always gives the same samples.
#pragma once

#include <complex>
#include <cstdint>
#include <optional>
#include <vector>

#include "modem/modem.h"

namespace sim {

using Complex = std::complex<double>;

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
  double Next();

 private:
  std::uint64_t state_;
  double spare_ = 0;
  bool haveSpare_ = false;
};

// Mean square of the samples.
double Power(const std::vector<float>& s);

// Noise variance per sample that puts white noise `snrDb` below a signal of power
// `signalPower`, measured in a 3 kHz bandwidth (the usual figure for HF data modes).
double NoiseVarianceForSnr(double signalPower, double snrDb, double sampleRate);

// Adds white Gaussian noise of the given variance.
void AddNoise(std::vector<float>& s, double variance, std::uint64_t seed);

// Takes away part of one tone, as a short selective fade does (the other tone 170 Hz or more
// away is hardly touched). The tone is mixed to zero, its neighbourhood kept by two one-pole
// low-passes, and that much of it subtracted.
class ToneFade {
 public:
  ToneFade(double toneHz, double sampleRate, double bandwidthHz = 40.0);
  // `depth` 0 leaves the sample alone, 1 removes the tone completely.
  float Apply(float x, double depth);

 private:
  Complex rot_{1.0, 0.0}, step_;
  double a_;
  Complex s1_{}, s2_{};
  int count_ = 0;
};

// The complex gain of one propagation path: complex Gaussian, unit mean power, with a Gaussian
// Doppler spectrum whose two-sigma width is `spreadHz` (the frequency spread of ITU-R F.1487).
// Made at a low rate by shaping white noise and interpolated to the audio rate.
class DopplerTap {
 public:
  DopplerTap(double spreadHz, double sampleRate, std::uint64_t seed);
  Complex Next();

 private:
  Complex Shaped();
  GaussianNoise noise_;
  std::vector<double> taps_;
  std::vector<Complex> line_;  // the newest input at index `head_`
  std::size_t head_ = 0;
  double step_;  // tap-rate samples per audio sample
  double frac_ = 0;
  Complex previous_, next_;
};

// Two equal-power paths, the second delayed, each fading on its own (the Watterson model).
struct TwoPath {
  double delayMs;
  double spreadHz;
};
inline constexpr TwoPath kGood{0.5, 0.1}, kModerate{1.0, 0.5}, kPoor{2.0, 1.0};

// Isolated clicks and crashes: bursts of noise arriving at random (Poisson), `levelDb` above
// the signal's power over their width.
struct Impulses {
  double perSecond;
  double widthMs;
  double levelDb;
};

// Another RTTY station on the band: random letter groups at `markHz` (same shift and speed as
// the wanted signal), `levelDb` relative to it.
struct Interferer {
  double markHz;
  double levelDb;
};

// The analytic signal of a real one (its Hilbert transform as the imaginary part), with no delay.
std::vector<Complex> Analytic(const std::vector<float>& s, double sampleRate);

// Fading over two paths, applied to the analytic signal; the mean power stays the signal's.
void TwoPathFading(std::vector<float>& s, double sampleRate, const TwoPath& path, std::uint64_t seed);

// Mark and space fade independently (Rayleigh, `spreadHz` Doppler spread each): the signal is
// split at the middle of the shift and each half given its own path gain.
void SelectiveFading(std::vector<float>& s, double sampleRate, const modem::Tones& tones, double spreadHz,
                     std::uint64_t seed);

// The frequency moves linearly by `totalHz` over the samples, from half of it below to half of
// it above where it was sent.
void Drift(std::vector<float>& s, double sampleRate, double totalHz);

// Adds impulses relative to a signal of power `signalPower`; returns how many were added.
std::size_t AddImpulses(std::vector<float>& s, double sampleRate, double signalPower, const Impulses& impulses,
                        std::uint64_t seed);

// Adds an interfering station for the length of `s`; `seed` gives its text.
void AddInterferer(std::vector<float>& s, double sampleRate, double signalPower, const modem::Frame& frame,
                   double shiftHz, const Interferer& interferer, std::uint64_t seed);

// Hard limits at `level` either side of zero.
void Clip(std::vector<float>& s, double level);

// A whole radio path as `ttytu encode` and the benches apply it to a transmission.
struct Channel {
  double fadeStart = -1, fadeLength = 0;  // one selective fade of the space tone (seconds)
  std::optional<TwoPath> twoPath;
  double selectiveSpreadHz = 0;
  double driftHz = 0;
  std::vector<Interferer> interferers;
  std::optional<Impulses> impulses;
  std::optional<double> snrDb;   // white noise, signal power over noise power in 3 kHz
  std::optional<double> clipDb;  // clip level relative to the amplitude of a clean signal
  // Level of the file against the usual (dB): far below it a signal is a few steps of a 16-bit
  // sample, far above it the sound card's full scale clips it.
  double levelDb = 0;
  std::uint64_t seed = 1;
};

// Sends `s` (a transmission on tones `sent` with frame `frame`) through the channel and scales
// the result to sit comfortably inside -1..1.
void Apply(const Channel& channel, std::vector<float>& s, double sampleRate, const modem::Tones& sent,
           const modem::Frame& frame);

}  // namespace sim
