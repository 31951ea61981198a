// Two-stage polyphase resampler: integer decimation, then a rational L/M step, both with
// Kaiser-windowed sinc filters computed only at the output instants.
#include "modem/resampler.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <numbers>
#include <numeric>

namespace modem {
namespace {

// Stop-band attenuation of both stages, dB.
constexpr double kAttenuationDb = 80;
// The band kept flat, and where the stop band starts, as parts of the lower rate: what lies
// above the stop edge would fold back onto the kept band.
constexpr double kPassPart = 0.425, kStopPart = 0.575;
// The first stage decimates to no less than this many times the output rate.
constexpr double kFirstStageLeast = 2;
// More phases than this in the rational stage (rates with no large common factor): the ratio
// is rounded to one that needs no more, within 0.03 %.
constexpr std::int64_t kMostPhases = 4096;
// Input beyond this is clipped (CleanSamples).
constexpr float kMaxInput = 2.0f;

// Taps per phase come in eights; four floats make the half of an eight-lane sum.
constexpr std::size_t kTapStep = 8;
using F4 = float __attribute__((vector_size(16)));

// Eight floats: two registers of four, or one where the processor has eight lanes.
using F8 = float __attribute__((vector_size(32)));

// Where a stage's filtering stands between blocks: the prototype's phase for the next output
// and the index in the input of that output's newest sample.
struct StagePosition {
  std::int64_t phase = 0;
  std::size_t next = 0;
};

// How many outputs a block gave, and where the stage stands after them.
struct StageRun {
  std::size_t made = 0;
  StagePosition at;
};

// The dot products of `n` floats (a multiple of eight) of `a[i]` and `b[i]`, for `m` pairs
// at once: their additions need not wait on each other, and the eight lanes of four products
// are summed in one go. Each sums its halves in the same order alone or in a group.
template <int m>
inline __attribute__((always_inline)) void Dots(const float* const a[m], const float* const b[m], std::size_t n,
                                                float out[m]) {
  F8 acc0[m] = {}, acc1[m] = {};
  std::size_t k = 0;
  for (; k + 16 <= n; k += 16) {
#pragma GCC unroll 4
    for (int i = 0; i < m; ++i) {
      F8 x0, y0, x1, y1;
      std::memcpy(&x0, a[i] + k, sizeof x0);
      std::memcpy(&y0, b[i] + k, sizeof y0);
      std::memcpy(&x1, a[i] + k + 8, sizeof x1);
      std::memcpy(&y1, b[i] + k + 8, sizeof y1);
      acc0[i] += x0 * y0;
      acc1[i] += x1 * y1;
    }
  }
  if (k < n) {
#pragma GCC unroll 4
    for (int i = 0; i < m; ++i) {
      F8 x0, y0;
      std::memcpy(&x0, a[i] + k, sizeof x0);
      std::memcpy(&y0, b[i] + k, sizeof y0);
      acc0[i] += x0 * y0;
    }
  }
  // Lane j plus lane j + 4, then neighbours in pairs, then the two pairs.
  F4 half[m];
#pragma GCC unroll 4
  for (int i = 0; i < m; ++i) {
    const F8 s = acc0[i] + acc1[i];
    half[i] = __builtin_shufflevector(s, s, 0, 1, 2, 3) + __builtin_shufflevector(s, s, 4, 5, 6, 7);
  }
  if constexpr (m == 4) {
    const F4 ab =
        __builtin_shufflevector(half[0], half[1], 0, 4, 2, 6) + __builtin_shufflevector(half[0], half[1], 1, 5, 3, 7);
    const F4 cd =
        __builtin_shufflevector(half[2], half[3], 0, 4, 2, 6) + __builtin_shufflevector(half[2], half[3], 1, 5, 3, 7);
    const F4 sums = __builtin_shufflevector(ab, cd, 0, 1, 4, 5) + __builtin_shufflevector(ab, cd, 2, 3, 6, 7);
    std::memcpy(out, &sums, sizeof sums);
  } else {
    for (int i = 0; i < m; ++i) out[i] = (half[i][0] + half[i][1]) + (half[i][2] + half[i][3]);
  }
}

// A stage's outputs from `at` on, each the dot product of its phase's `taps` taps in `bank` with
// the input `in` up to its newest sample, while that sample is among the `size` given; written
// to `out`, which has room for them all. One call a block rather than
// one an output, four outputs at a time: the loop is built twice on x86-64, for processors with
// AVX2 and FMA (eight lanes, fused multiply-add), chosen at run time, and for any other.
#if defined(__x86_64__) && defined(__GNUC__) && !defined(__clang__)
__attribute__((target_clones("arch=x86-64-v3", "default")))
#endif
StageRun
Outputs(const float* bank, std::size_t taps, std::int64_t up, std::int64_t down, StagePosition at, const float* in,
        std::size_t size, float* out) {
  // Each output steps down / up inputs on: the whole inputs, and the remainder in the phase.
  const auto whole = static_cast<std::size_t>(down / up);
  const std::int64_t rest = down % up;
  const auto step = [&](StagePosition p) {
    p.next += whole;
    p.phase += rest;
    if (p.phase >= up) {
      p.phase -= up;
      ++p.next;
    }
    return p;
  };
  std::size_t n = 0;
  while (at.next < size) {
    StagePosition p[4] = {at};
    for (int i = 1; i < 4; ++i) p[i] = step(p[i - 1]);
    if (p[3].next < size) {
      const float* const x[4] = {in + p[0].next + 1 - taps, in + p[1].next + 1 - taps, in + p[2].next + 1 - taps,
                                 in + p[3].next + 1 - taps};
      const float* const h[4] = {
          bank + static_cast<std::size_t>(p[0].phase) * taps, bank + static_cast<std::size_t>(p[1].phase) * taps,
          bank + static_cast<std::size_t>(p[2].phase) * taps, bank + static_cast<std::size_t>(p[3].phase) * taps};
      Dots<4>(h, x, taps, out + n);
      n += 4;
      at = step(p[3]);
    } else {
      const float* const x[1] = {in + at.next + 1 - taps};
      const float* const h[1] = {bank + static_cast<std::size_t>(at.phase) * taps};
      Dots<1>(h, x, taps, out + n);
      ++n;
      at = step(at);
    }
  }
  return {n, at};
}

// Modified Bessel function of the first kind, order zero (for the Kaiser window).
double BesselI0(double x) {
  double sum = 1, term = 1;
  for (int k = 1; k < 50; ++k) {
    term *= (x / (2 * k)) * (x / (2 * k));
    sum += term;
    if (term < sum * 1e-17) break;
  }
  return sum;
}

}  // namespace

// Eight samples at a time: built for processors with AVX2 too, chosen at run time.
#if defined(__x86_64__) && defined(__GNUC__) && !defined(__clang__)
__attribute__((target_clones("arch=x86-64-v3", "default")))
#endif
void CleanSamples(const float* in, std::size_t count, float* out) {
  const F8 hi = {kMaxInput, kMaxInput, kMaxInput, kMaxInput, kMaxInput, kMaxInput, kMaxInput, kMaxInput};
  const F8 lo = -hi;
  const F8 zero{};
  std::size_t i = 0;
  for (; i + 8 <= count; i += 8) {
    F8 v;
    std::memcpy(&v, in + i, sizeof v);
    v = v == v ? v : zero;
    v = v > hi ? hi : v;
    v = v < lo ? lo : v;
    std::memcpy(out + i, &v, sizeof v);
  }
  for (; i < count; ++i) out[i] = in[i] != in[i] ? 0.0f : std::clamp(in[i], -kMaxInput, kMaxInput);
}

// One polyphase stage: conceptually L-fold zero stuffing, a low-pass at rate L * in, and
// keeping every M-th sample. Output n lies at input position n * M / L: the newest input it
// uses is i = floor(n * M / L), and its taps are phase (n * M) mod L of the prototype.
struct Resampler::Stage {
  std::int64_t up = 1, down = 1;  // L, M
  std::size_t taps = 0;           // per phase, a multiple of kTapStep
  std::vector<float> bank;        // [phase][tap], oldest input first
  std::vector<float> buffer;      // input, from taps - 1 samples before `next`
  std::size_t next = 0;           // index in `buffer` of the newest input of the next output
  std::int64_t phase = 0;
  double delay = 0;  // of the output, in input samples

  // A low-pass with cutoff `cutoffHz` and transition band `transitionHz`, for input at
  // `inRate` going up by `up` and down by `down`.
  void Design(double inRate, std::int64_t l, std::int64_t m, double cutoffHz, double transitionHz) {
    up = l;
    down = m;
    const double virtualRate = inRate * double(up);
    const double width = 2 * std::numbers::pi * transitionHz / virtualRate;
    auto length = static_cast<std::int64_t>(std::ceil((kAttenuationDb - 7.95) / (2.285 * width))) + 1;
    taps = static_cast<std::size_t>((length + up - 1) / up);
    taps = (taps + kTapStep - 1) / kTapStep * kTapStep;
    length = static_cast<std::int64_t>(taps) * up;
    const double beta = 0.1102 * (kAttenuationDb - 8.7);
    const double centre = double(length - 1) / 2;
    const double fc = cutoffHz / virtualRate;
    const double i0Beta = BesselI0(beta);
    // Gain `up`: the zero stuffing leaves 1/up of the signal's energy at each phase.
    bank.assign(static_cast<std::size_t>(up) * taps, 0.0f);
    for (std::int64_t n = 0; n < length; ++n) {
      const double t = double(n) - centre;
      const double x = 2 * fc * t;
      const double sinc = t == 0 ? 1.0 : std::sin(std::numbers::pi * x) / (std::numbers::pi * x);
      const double r = t / centre;
      const double window = BesselI0(beta * std::sqrt(std::max(0.0, 1 - r * r))) / i0Beta;
      const double h = double(up) * 2 * fc * sinc * window;
      // Tap k of phase p is prototype sample k * up + p; stored newest last.
      const std::int64_t p = n % up, k = n / up;
      bank[static_cast<std::size_t>(p) * taps + (taps - 1 - static_cast<std::size_t>(k))] = static_cast<float>(h);
    }
    buffer.assign(taps - 1, 0.0f);
    next = taps - 1;
    phase = 0;
    delay = centre / double(up);
  }

  void Run(std::vector<float>& out) {
    const std::size_t size = buffer.size();
    // Room for the most outputs the input can complete: one every down / up inputs.
    const std::size_t start = out.size();
    const std::size_t most = next < size
                                 ? ((size - next) * static_cast<std::size_t>(up) + static_cast<std::size_t>(down) - 1) /
                                           static_cast<std::size_t>(down) +
                                       1
                                 : 0;
    out.resize(start + most);
    const StageRun run = Outputs(bank.data(), taps, up, down, {phase, next}, buffer.data(), size, out.data() + start);
    out.resize(start + run.made);
    phase = run.at.phase;
    next = run.at.next;
    // Keeps the taps - 1 inputs before the next output's newest.
    const std::size_t drop = std::min(next + 1 - taps, size);
    buffer.erase(buffer.begin(), buffer.begin() + static_cast<std::ptrdiff_t>(drop));
    next -= drop;
  }
};

Resampler::Resampler(double inRate, double outRate)
    : in_(std::max(1.0, std::floor(inRate))), out_(std::max(1.0, std::floor(outRate))) {
  const auto in = static_cast<std::int64_t>(in_);
  const auto out = static_cast<std::int64_t>(out_);
  if (in == out) return;
  const double pass = kPassPart * std::min(in_, out_);
  const double stop = kStopPart * std::min(in_, out_);
  double rate = in_;
  // Integer decimation first, down to between two and four times the output rate: its filter
  // only has to keep what would fold onto the kept band, which is cheap with a wide transition.
  const auto factor = static_cast<std::int64_t>(std::floor(in_ / (kFirstStageLeast * out_)));
  if (factor >= 2) {
    Stage first;
    const double middle = in_ / double(factor);
    first.Design(in_, 1, factor, middle / 2, middle - 2 * pass);
    stages_.push_back(std::move(first));
    rate = middle;
  }
  // The rational step from `rate` (in / factor) to the output: L / M = out * factor / in.
  std::int64_t l = out * std::max<std::int64_t>(factor, 1), m = in;
  const std::int64_t g = std::gcd(l, m);
  l /= g;
  m /= g;
  if (l > kMostPhases) {
    m = std::max<std::int64_t>(1, std::llround(double(m) * double(kMostPhases) / double(l)));
    l = kMostPhases;
  }
  Stage second;
  second.Design(rate, l, m, (pass + stop) / 2, stop - pass);
  stages_.push_back(std::move(second));
}

Resampler::~Resampler() = default;
Resampler::Resampler(Resampler&&) noexcept = default;
Resampler& Resampler::operator=(Resampler&&) noexcept = default;

double Resampler::Delay() const {
  double delay = 0, scale = 1;  // input samples per sample at this stage's input
  for (const Stage& s : stages_) {
    delay += s.delay * scale;
    scale *= double(s.down) / double(s.up);
  }
  return delay;
}

void Resampler::Process(const float* samples, std::size_t count, std::vector<float>& out) {
  if (stages_.empty()) {
    // Copied and cleaned in place: resized first, the output would be zeroed for nothing.
    const std::size_t start = out.size();
    out.insert(out.end(), samples, samples + count);
    CleanSamples(out.data() + start, count, out.data() + start);
    return;
  }
  // NaN and anything beyond +-kMaxInput are dealt with at the first rate below 4 times the
  // output's: after the first stage where there are two (what it made of them lasts under a
  // millisecond), at the input otherwise.
  std::vector<float>& first = stages_.front().buffer;
  if (stages_.size() == 1) {
    const std::size_t start = first.size();
    first.resize(start + count);
    CleanSamples(samples, count, first.data() + start);
    stages_.front().Run(out);
    return;
  }
  first.insert(first.end(), samples, samples + count);
  scratch_.clear();
  stages_.front().Run(scratch_);
  std::vector<float>& second = stages_.back().buffer;
  const std::size_t start = second.size();
  second.resize(start + scratch_.size());
  CleanSamples(scratch_.data(), scratch_.size(), second.data() + start);
  stages_.back().Run(out);
}

void Resampler::Flush(std::vector<float>& out) {
  if (stages_.empty()) return;
  // Silence enough to carry the last input through every filter's delay, and a sample more
  // for each stage's step.
  double more = Delay();
  double scale = 1;
  for (const Stage& s : stages_) {
    more += scale * double(s.down) / double(s.up) + scale;
    scale *= double(s.down) / double(s.up);
  }
  const std::vector<float> silence(static_cast<std::size_t>(std::ceil(more)) + 1, 0.0f);
  Process(silence.data(), silence.size(), out);
}

}  // namespace modem
