// The simulated radio path: filters by FFT (overlap-add), path gains from shaped noise.
#include "sim/channel.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace sim {
namespace {

constexpr double kPi = std::numbers::pi;

// Each effect draws from its own generator, so turning one on leaves the others' samples alone.
std::uint64_t SeedFor(std::uint64_t seed, std::uint64_t effect) { return seed ^ (effect * 0x632BE59BD9B4E019ull); }

// In-place radix-2 FFT; `a.size()` is a power of two. The inverse is not scaled.
void Fft(std::vector<Complex>& a, bool inverse) {
  // Bit-reversal reordering comes first: j counts up in reversed bit order and each pair is
  // swapped once (only when i < j), so the butterflies below can work in place.
  const std::size_t n = a.size();
  for (std::size_t i = 1, j = 0; i < n; ++i) {
    std::size_t bit = n >> 1;
    for (; j & bit; bit >>= 1) j ^= bit;
    j ^= bit;
    if (i < j) std::swap(a[i], a[j]);
  }
  // Butterfly stages of doubling length. The forward transform turns by -2π/len per step and the
  // inverse by +2π/len, so Filter divides by the size itself after the inverse.
  for (std::size_t len = 2; len <= n; len <<= 1) {
    const double angle = (inverse ? 2 : -2) * kPi / double(len);
    const Complex w{std::cos(angle), std::sin(angle)};
    for (std::size_t i = 0; i < n; i += len) {
      Complex wk{1, 0};
      for (std::size_t k = 0; k < len / 2; ++k) {
        const Complex u = a[i + k], v = a[i + k + len / 2] * wk;
        a[i + k] = u + v;
        a[i + k + len / 2] = u - v;
        wk *= w;
      }
    }
  }
}

// `x` through the FIR `taps` (odd length), delay removed: out[n] lines up with x[n].
std::vector<Complex> Filter(const std::vector<Complex>& x, const std::vector<Complex>& taps) {
  // The block size is the smallest power of two of at least 4m. Each block then takes step = size
  // - m + 1 input samples, whose linear convolution with m taps is exactly size long and never
  // wraps round. With 11 taps: size 64, step 54, output 54 + 10 = 64.
  const std::size_t m = taps.size();
  std::size_t size = 1;
  while (size < 4 * m) size <<= 1;
  const std::size_t step = size - m + 1;
  std::vector<Complex> response(size);
  std::copy(taps.begin(), taps.end(), response.begin());
  Fft(response, false);
  std::vector<Complex> full(x.size() + m - 1);
  std::vector<Complex> block(size);
  for (std::size_t start = 0; start < x.size(); start += step) {
    const std::size_t count = std::min(step, x.size() - start);
    std::fill(block.begin(), block.end(), Complex{});
    std::copy_n(x.begin() + static_cast<std::ptrdiff_t>(start), count, block.begin());
    Fft(block, false);
    for (std::size_t i = 0; i < size; ++i) block[i] *= response[i];
    Fft(block, true);
    // The last block's tail is cut where full ends, at x.size() + m - 1 samples in all.
    const std::size_t used = std::min(size, full.size() - start);
    for (std::size_t i = 0; i < used; ++i) full[start + i] += block[i] / double(size);
  }
  // An odd-length symmetric filter delays by (m - 1) / 2 samples, which is 5 for 11 taps. Slicing
  // from there keeps x.size() samples in step with x.
  const std::size_t delay = (m - 1) / 2;
  return {full.begin() + static_cast<std::ptrdiff_t>(delay),
          full.begin() + static_cast<std::ptrdiff_t>(delay + x.size())};
}

// Taps that keep the positive frequencies of a signal (1 + j times a Hilbert transformer),
// accurate from `edgeHz` up; Blackman-windowed.
std::vector<Complex> PositiveFrequencyTaps(double edgeHz, double sampleRate) {
  // The length grows as the edge drops, and `| 1` forces it odd so a centre tap exists: 8000 Hz
  // with a 100 Hz edge gives ceil(440) | 1 = 441 taps, centred on 220.
  const int n = static_cast<int>(std::ceil(5.5 * sampleRate / edgeHz)) | 1;
  const int mid = n / 2;
  std::vector<Complex> taps(static_cast<std::size_t>(n));
  for (int i = 0; i < n; ++i) {
    const int k = i - mid;
    const double a = 2 * kPi * i / (n - 1);
    const double window = 0.42 - 0.5 * std::cos(a) + 0.08 * std::cos(2 * a);
    // The ideal Hilbert transformer is zero at even offsets and 2 / (πk) at odd ones, here tapered
    // by the window.
    const double hilbert = (k % 2 != 0) ? 2.0 / (kPi * k) * window : 0.0;
    taps[static_cast<std::size_t>(i)] = {k == 0 ? 1.0 : 0.0, hilbert};
  }
  return taps;
}

std::vector<Complex> ToComplex(const std::vector<float>& s) { return {s.begin(), s.end()}; }

}  // namespace

// Box-Muller gives two independent values for each pair of uniforms; the second is kept for the
// next call.
double GaussianNoise::Next() {
  if (haveSpare_) {
    haveSpare_ = false;
    return spare_;
  }
  // Uniform never returns 0, so the logarithm stays finite.
  const double r = std::sqrt(-2.0 * std::log(Uniform()));
  const double a = 2 * kPi * Uniform();
  spare_ = r * std::sin(a);
  haveSpare_ = true;
  return r * std::cos(a);
}

double Power(const std::vector<float>& s) {
  double sum = 0;
  for (float v : s) sum += double(v) * v;
  // Empty input gives 0 instead of dividing by zero.
  return s.empty() ? 0 : sum / double(s.size());
}

double NoiseVarianceForSnr(double signalPower, double snrDb, double sampleRate) {
  // The noise power in 3 kHz is signalPower / 10^(snrDb/10). White noise fills 0 to sampleRate /
  // 2, so the per-sample variance is that times (sampleRate / 2) / 3000. For power 0.5, 10 dB and
  // 8000 Hz: 0.05 × 4000 / 3000 ≈ 0.067.
  return signalPower / std::pow(10.0, snrDb / 10.0) * (sampleRate / 2) / 3000.0;
}

void AddNoise(std::vector<float>& s, double variance, std::uint64_t seed) {
  // A fresh generator is made on each call, so a given seed adds the same noise whatever ran
  // before.
  GaussianNoise noise(seed);
  const double sd = std::sqrt(variance);
  for (float& v : s) v = static_cast<float>(v + sd * noise.Next());
}

// step_ turns by -toneHz each sample, which mixes the tone down to zero. a_ is the one-pole
// coefficient for bandwidthHz: about 0.031 for 40 Hz at 8000 Hz.
ToneFade::ToneFade(double toneHz, double sampleRate, double bandwidthHz)
    : step_(std::polar(1.0, -2 * kPi * toneHz / sampleRate)), a_(1 - std::exp(-2 * kPi * bandwidthHz / sampleRate)) {}

float ToneFade::Apply(float x, double depth) {
  const Complex rot = rot_;
  rot_ *= step_;
  // Every 1024 samples the rotator is set back to unit magnitude, so rounding in the repeated
  // product cannot grow or shrink it.
  if (++count_ == 1024) {
    count_ = 0;
    rot_ /= std::abs(rot_);
  }
  s1_ += a_ * (double(x) * rot - s1_);
  s2_ += a_ * (s1_ - s2_);
  // The low-passes keep only the half of the real tone that sits at zero. It is turned back up
  // with the conjugate of the same rotation and doubled in the real part to estimate the whole
  // tone.
  return static_cast<float>(x - depth * 2 * (s2_ * std::conj(rot)).real());
}

DopplerTap::DopplerTap(double spreadHz, double sampleRate, std::uint64_t seed) : noise_(seed) {
  // The gain is made at 32 times the spread, far above its highest frequencies, and the
  // Gaussian spectrum (sigma = spread / 2) comes from a Gaussian impulse response of
  // sigma_t = 1 / (2 sqrt(2) pi sigma) seconds: 7.2 samples at that rate whatever the spread.
  const double tapRate = 32 * spreadHz;
  // For each audio sample, frac_ advances by this fraction of one tap-rate sample.
  step_ = tapRate / sampleRate;
  const double sigmaT = tapRate / (2 * std::numbers::sqrt2 * kPi * (spreadHz / 2));
  // Five sigma each side: ceil(5 × 7.2) = 37, so 75 taps for any spread.
  const int half = static_cast<int>(std::ceil(5 * sigmaT));
  double energy = 0;
  for (int k = -half; k <= half; ++k) {
    const double h = std::exp(-0.5 * (k / sigmaT) * (k / sigmaT));
    taps_.push_back(h);
    energy += h * h;
  }
  // Scaling the taps to unit energy keeps the shaped output at the unit power of its white input.
  for (double& h : taps_) h /= std::sqrt(energy);
  line_.resize(taps_.size());
  // The delay line starts full of noise, so the first gains are already shaped instead of rising
  // from zero. The √0.5 gives each complex sample unit power.
  for (auto& v : line_) v = Complex{noise_.Next(), noise_.Next()} * std::sqrt(0.5);
  // previous_ and next_ are two consecutive shaped values, and Next interpolates between them.
  previous_ = Shaped();
  next_ = Shaped();
}

Complex DopplerTap::Shaped() {
  // The ring advances before it writes, so head_ holds the newest sample. The walk below goes back
  // in time, wrapping from 0 to the end.
  head_ = (head_ + 1) % line_.size();
  line_[head_] = Complex{noise_.Next(), noise_.Next()} * std::sqrt(0.5);
  Complex sum{};
  std::size_t j = head_;
  for (double h : taps_) {
    sum += h * line_[j];
    j = j == 0 ? line_.size() - 1 : j - 1;
  }
  return sum;
}

Complex DopplerTap::Next() {
  // Linear interpolation between the two latest shaped values. When step_ exceeds one (a spread
  // above sampleRate / 32), the loop draws more than one new value per audio sample.
  const Complex out = previous_ + (next_ - previous_) * frac_;
  frac_ += step_;
  while (frac_ >= 1) {
    frac_ -= 1;
    previous_ = next_;
    next_ = Shaped();
  }
  return out;
}

std::vector<Complex> Analytic(const std::vector<float>& s, double sampleRate) {
  return Filter(ToComplex(s), PositiveFrequencyTaps(100.0, sampleRate));
}

void TwoPathFading(std::vector<float>& s, double sampleRate, const TwoPath& path, std::uint64_t seed) {
  const std::vector<Complex> a = Analytic(s, sampleRate);
  DopplerTap first(path.spreadHz, sampleRate, SeedFor(seed, 1));
  DopplerTap second(path.spreadHz, sampleRate, SeedFor(seed, 2));
  // The path delay in samples, split into whole and fractional parts: 0.5 ms at 11025 Hz is
  // 5.5125, so whole is 5 and frac is 0.5125.
  const double delay = path.delayMs / 1000 * sampleRate;
  const auto whole = static_cast<std::size_t>(delay);
  const double frac = delay - double(whole);
  auto at = [&](std::size_t i) { return i < a.size() ? a[i] : Complex{}; };
  for (std::size_t n = 0; n < s.size(); ++n) {
    Complex late{};
    // The late path is interpolated between two samples. At n == whole only the nearer one exists;
    // before that the late path has not arrived and adds nothing.
    if (n >= whole + 1)
      late = at(n - whole) * (1 - frac) + at(n - whole - 1) * frac;
    else if (n >= whole)
      late = at(n - whole) * (1 - frac);
    // Each path has unit mean power, so their sum is scaled by √0.5. The real part of the analytic
    // signal is the real signal again.
    s[n] = static_cast<float>(((first.Next() * a[n] + second.Next() * late) * std::sqrt(0.5)).real());
  }
}

void SelectiveFading(std::vector<float>& s, double sampleRate, const modem::Tones& tones, double spreadHz,
                     std::uint64_t seed) {
  // Mixed down to the middle of the shift, mark and space sit either side of zero; a filter
  // that keeps positive frequencies (sharp down to a few tens of hertz) parts them.
  const double centre = (tones.MarkOnAir() + tones.SpaceOnAir()) / 2;
  const std::vector<Complex> a = Analytic(s, sampleRate);
  std::vector<Complex> b(a.size());
  // Rotating by -centre each sample puts the midpoint of mark and space at zero.
  const Complex step = std::polar(1.0, -2 * kPi * centre / sampleRate);
  Complex rot{1, 0};
  for (std::size_t n = 0; n < a.size(); ++n) {
    b[n] = a[n] * rot;
    rot *= step;
    if ((n & 1023) == 0) rot /= std::abs(rot);
  }
  // The edge sits at an eighth of the shift, with 10 Hz as the floor: 21.25 Hz for a 170 Hz shift.
  // The lower the edge, the longer the filter.
  const double edge = std::max(10.0, std::fabs(tones.shiftHz) / 8);
  // The filter doubles what it keeps (as it must for a real input): halve it back.
  std::vector<Complex> upper = Filter(b, PositiveFrequencyTaps(edge, sampleRate));
  for (Complex& v : upper) v *= 0.5;
  DopplerTap lowGain(spreadHz, sampleRate, SeedFor(seed, 3));
  DopplerTap highGain(spreadHz, sampleRate, SeedFor(seed, 4));
  // rot restarts so that mixing back up uses exactly the rotations, renormalised at the same
  // samples, that mixed down.
  rot = {1, 0};
  for (std::size_t n = 0; n < s.size(); ++n) {
    // b - upper is the part of the signal below centre and upper the part above it. Each gets its
    // own gain before the two are summed.
    const Complex faded = lowGain.Next() * (b[n] - upper[n]) + highGain.Next() * upper[n];
    s[n] = static_cast<float>((faded * std::conj(rot)).real());
    rot *= step;
    if ((n & 1023) == 0) rot /= std::abs(rot);
  }
}

void Drift(std::vector<float>& s, double sampleRate, double totalHz) {
  if (s.empty()) return;
  const std::vector<Complex> a = Analytic(s, sampleRate);
  // last is at least 1, so a single sample never divides by zero. The offset runs from -totalHz /
  // 2 at the first sample to +totalHz / 2 at the last.
  const double last = double(std::max<std::size_t>(s.size(), 2) - 1);
  double phase = 0;
  for (std::size_t n = 0; n < s.size(); ++n) {
    const double offset = totalHz * (double(n) / last - 0.5);
    s[n] = static_cast<float>((a[n] * std::polar(1.0, phase)).real());
    // The phase is the running sum of the instantaneous offset. fmod keeps it within one turn so
    // precision does not degrade over long signals.
    phase = std::fmod(phase + 2 * kPi * offset / sampleRate, 2 * kPi);
  }
}

std::size_t AddImpulses(std::vector<float>& s, double sampleRate, double signalPower, const Impulses& impulses,
                        std::uint64_t seed) {
  GaussianNoise rng(SeedFor(seed, 5));
  // Burst width in samples, at least one: 2 ms at 8000 Hz is 16.
  const auto width =
      std::max<std::size_t>(1, static_cast<std::size_t>(std::lround(impulses.widthMs / 1000 * sampleRate)));
  // A Hann-shaped burst has 3/8 of its peak power on average over its width.
  const double sd = std::sqrt(signalPower * std::pow(10.0, impulses.levelDb / 10) / 0.375);
  std::size_t count = 0;
  double t = 0;
  while (true) {
    // Exponential gaps with mean 1 / perSecond give Poisson arrivals.
    t += -std::log(rng.Uniform()) / impulses.perSecond;
    const auto start = static_cast<std::size_t>(t * sampleRate);
    if (start >= s.size()) break;
    // Bursts that run past the end are still counted; they are only cut short.
    ++count;
    for (std::size_t i = 0; i < width && start + i < s.size(); ++i) {
      // Sampling sin² at the midpoints (i + 0.5) keeps the envelope symmetric and above zero at
      // both ends.
      const double envelope = std::pow(std::sin(kPi * (double(i) + 0.5) / double(width)), 2);
      s[start + i] = static_cast<float>(s[start + i] + sd * envelope * rng.Next());
    }
  }
  return count;
}

void AddInterferer(std::vector<float>& s, double sampleRate, double signalPower, const modem::Frame& frame,
                   double shiftHz, const Interferer& interferer, std::uint64_t seed) {
  modem::Modulator mod(sampleRate, modem::Tones{interferer.markHz, shiftHz, false});
  mod.SetFrame(frame);
  GaussianNoise rng(SeedFor(seed, 6));
  std::vector<float> other;
  other.reserve(s.size() + 4096);
  mod.KeyUp(other);
  // mask keeps codes within dataBits bits: 5 bits gives 31.
  const unsigned mask = (1u << frame.dataBits) - 1;
  // Whole characters are appended until there are at least as many samples as s has, so other may
  // run past it.
  while (other.size() < s.size()) {
    auto code = static_cast<std::uint8_t>(static_cast<unsigned>(rng.Uniform() * 256) & mask);
    // Baudot stays in letters: FIGS is left out.
    if (frame.dataBits == 5 && code == 0x1B) code = 0x1F;
    mod.Character(code, other);
  }
  // The interferer is set levelDb against signalPower, with its power measured over all of other,
  // overrun included. The 1e-30 floor avoids dividing by zero when other is silent.
  const double scale = std::sqrt(signalPower * std::pow(10.0, interferer.levelDb / 10) / std::max(Power(other), 1e-30));
  for (std::size_t i = 0; i < s.size(); ++i) s[i] = static_cast<float>(s[i] + scale * other[i]);
}

void Clip(std::vector<float>& s, double level) {
  const auto l = static_cast<float>(level);
  for (float& v : s) v = std::clamp(v, -l, l);
}

void Apply(const Channel& channel, std::vector<float>& s, double sampleRate, const modem::Tones& sent,
           const modem::Frame& frame) {
  // Levels are set against the signal as sent; fading keeps that power on average.
  const double power = Power(s);
  // A fadeLength of 0, the default, skips the fade.
  if (channel.fadeLength > 0) {
    // The space tone sinks to nothing and comes back, over fadeLength seconds.
    ToneFade fade(sent.SpaceOnAir(), sampleRate);
    for (std::size_t i = 0; i < s.size(); ++i) {
      // t runs from 0 to 1 across the fade window, and depth sin²(πt) peaks at 1 in the middle:
      // fadeStart 2 with fadeLength 1 gives full depth at 2.5 s.
      const double t = (double(i) / sampleRate - channel.fadeStart) / channel.fadeLength;
      const double depth = (t > 0 && t < 1) ? std::pow(std::sin(kPi * t), 2) : 0.0;
      s[i] = fade.Apply(s[i], depth);
    }
  }
  // The multiplicative effects come before the added interference, impulses and noise, so those
  // are never faded or drifted.
  if (channel.twoPath) TwoPathFading(s, sampleRate, *channel.twoPath, channel.seed);
  if (channel.selectiveSpreadHz > 0) SelectiveFading(s, sampleRate, sent, channel.selectiveSpreadHz, channel.seed);
  if (channel.driftHz != 0) Drift(s, sampleRate, channel.driftHz);
  for (std::size_t i = 0; i < channel.interferers.size(); ++i) {
    // Each interferer gets its own seed, offset by 7919 times its index, so they send different
    // text.
    AddInterferer(s, sampleRate, power, frame, sent.shiftHz, channel.interferers[i], channel.seed + 7919 * i);
  }
  if (channel.impulses) AddImpulses(s, sampleRate, power, *channel.impulses, channel.seed);
  double variance = 0;
  if (channel.snrDb) {
    variance = NoiseVarianceForSnr(power, *channel.snrDb, sampleRate);
    AddNoise(s, variance, channel.seed);
  }
  // √(2·power) is the peak of a sine with that mean power, so clipDb 0 clips at a clean tone's
  // amplitude: power 0.5 gives a level of 1.
  if (channel.clipDb) Clip(s, std::sqrt(2 * power) * std::pow(10.0, *channel.clipDb / 20));
  // Signal and noise scaled together so that the sum sits well inside the 16-bit range.
  double scale = channel.snrDb ? std::min(1.0, 0.25 / std::sqrt(power + variance)) : 1.0;
  float peak = 0;
  for (float v : s) peak = std::max(peak, std::fabs(v));
  // Whatever scale came out above, the peak is held at 0.99. levelDb is applied after this, so the
  // final clamp to ±1 is what limits a raised level; +6 dB multiplies by about 2.
  if (peak * scale > 0.99) scale = 0.99 / peak;
  scale *= std::pow(10.0, channel.levelDb / 20);
  for (float& v : s) v = std::clamp(static_cast<float>(v * scale), -1.0f, 1.0f);
}

}  // namespace sim
