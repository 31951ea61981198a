// The demodulator's front end: a complex band-pass around the centre of the two tones (a
// windowed sinc that lets nothing fold onto the passband), run at the decimated rate, its output
// mixed to baseband.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <numbers>
#include <vector>

#include "modem/demod_layers.h"
#include "modem/resampler.h"

namespace modem::layers {
namespace {

// Width of the band edge where the tones leave it little room, as a part of the decimated
// rate, and the Blackman window's transition width in taps times the band edge.
constexpr double kMinEdgeShare = 0.15, kBlackmanEdge = 5.5;

// Outputs filtered together, in two vectors of eight lanes, and the columns a run reads past
// the first output's.
constexpr std::size_t kRun = 16;
constexpr std::size_t kRunReach = kRun - 1;
// Columns a row grows by at the least, so that it is not copied for every block.
constexpr std::size_t kMinWidth = 512;

// Half a run of outputs in eight lanes (two registers of four where the processor has no more).
using F8 = float __attribute__((vector_size(32)));
static_assert(2 * sizeof(F8) == kRun * sizeof(float));
// Filled through a reference: a vector returned by value would change the calling convention
// between the builds of the loop below.
inline __attribute__((always_inline)) void Load(F8& v, const float* p) { std::memcpy(&v, p, sizeof v); }
// `v` in every lane, built in registers (a vector times a scalar would build it in memory where
// eight lanes are two registers).
inline __attribute__((always_inline)) void Fill(F8& to, float v) { to = F8{v, v, v, v, v, v, v, v}; }

// One tap pair's share of a run: the sum of its two samples times one weight into the real
// parts, their difference times the other into the imaginary parts, for lanes 0-7 and 8-15.
inline __attribute__((always_inline)) void AddPair(const float* x, const FrontEnd::TapPair& t, F8& re0, F8& re1,
                                                   F8& im0, F8& im1) {
  F8 a0, b0, a1, b1, ts, td;
  Load(a0, x + t.newer);
  Load(b0, x + t.older);
  Load(a1, x + t.newer + 8);
  Load(b1, x + t.older + 8);
  Fill(ts, t.sum);
  Fill(td, t.difference);
  re0 += (a0 + b0) * ts;
  im0 += (a0 - b0) * td;
  re1 += (a1 + b1) * ts;
  im1 += (a1 - b1) * td;
}

// `runs` runs of kRun outputs: `x` at the first output's column in the first row; each run's
// real and imaginary parts go to `re` and `im`. The pairs are taken in two banks, so that the
// additions need not wait on each other. Built for processors with AVX2 and FMA too, chosen at
// run time.
#if defined(__x86_64__) && defined(__GNUC__) && !defined(__clang__)
__attribute__((target_clones("arch=x86-64-v3", "default")))
#endif
void FilterRuns(const float* x, const FrontEnd::TapPair* pairs, std::size_t count, std::ptrdiff_t middleAt,
                float middleTap, std::size_t runs, float* re, float* im) {
  for (std::size_t r = 0; r < runs; ++r, x += kRun, re += kRun, im += kRun) {
    // Lanes 0-7 and 8-15 of the run, bank 0 and 1.
    F8 re00, re01, re10{}, re11{}, im00{}, im01{}, im10{}, im11{};
    Load(re00, x + middleAt);
    Load(re01, x + middleAt + 8);
    F8 middle;
    Fill(middle, middleTap);
    re00 *= middle;
    re01 *= middle;
    std::size_t p = 0;
    for (; p + 2 <= count; p += 2) {
      AddPair(x, pairs[p], re00, re01, im00, im01);
      AddPair(x, pairs[p + 1], re10, re11, im10, im11);
    }
    if (p < count) AddPair(x, pairs[p], re00, re01, im00, im01);
    const F8 sums[4] = {re00 + re10, re01 + re11, im00 + im10, im01 + im11};
    std::memcpy(re, &sums[0], sizeof sums[0]);
    std::memcpy(re + 8, &sums[1], sizeof sums[1]);
    std::memcpy(im, &sums[2], sizeof sums[2]);
    std::memcpy(im + 8, &sums[3], sizeof sums[3]);
  }
}

}  // namespace

void FrontEnd::Configure(double rate, double centreHz, double minRate, double passbandHz) {
  rate_ = rate;
  decim_ = std::max(1, static_cast<int>(std::floor(rate / minRate)));
  // A windowed-sinc low-pass cut off half-way to the decimated rate: what the decimation folds
  // onto the passband lies beyond rate/decim - passband, where the filter is 70 dB down. A
  // strong station beside the tones cannot come back on top of them.
  const double out = rate / decim_;
  const double edge = std::max(out - 2 * passbandHz, kMinEdgeShare * out);
  const auto count = static_cast<std::size_t>(std::ceil(kBlackmanEdge * rate / edge)) | 1;
  const std::vector<double> h = decim_ > 1 ? LowPassTaps(count, out / 2 / rate) : std::vector<double>{1.0};
  taps_ = h.size();
  const std::size_t middle = (taps_ - 1) / 2;
  const auto decim = static_cast<std::size_t>(decim_);
  delay_ = static_cast<long long>(middle / decim);
  // The band-pass's weight for the sample k before the newest is h[k] e^{jw(k - middle)}: the
  // low-pass moved up to the centre, its phase counted from the middle tap so that the weights
  // either side of it are conjugates. (Counting from the middle only turns the output's phase.)
  const double w = 2 * std::numbers::pi * centreHz / rate;
  pairs_.assign(middle, TapPair{});
  for (std::size_t k = 0; k < middle; ++k) {
    const double phase = w * (double(k) - double(middle));
    pairs_[k].sum = static_cast<float>(h[k] * std::cos(phase));
    pairs_[k].difference = static_cast<float>(h[k] * std::sin(phase));
  }
  middleTap_ = static_cast<float>(h[middle]);
  history_ = static_cast<long long>((taps_ - 1 + decim - 1) / decim);
  width_ = static_cast<std::size_t>(history_) + kMinWidth;
  rows_.assign(decim * width_, 0.0f);
  firstColumn_ = 0;
  written_ = history_ * decim_;
  nextOut_ = 0;
  PlaceTaps();
  centre_ = Oscillator{};
  centre_.SetFrequency(-centreHz * decim_, rate);
}

void FrontEnd::PlaceTaps() {
  const auto decim = static_cast<std::size_t>(decim_);
  // The sample k before output n's newest is in row decim - 1 - k mod decim, column
  // history_ + n - k / decim.
  const auto at = [&](std::size_t k) {
    return static_cast<std::ptrdiff_t>((decim - 1 - k % decim) * width_) + static_cast<std::ptrdiff_t>(history_) -
           static_cast<std::ptrdiff_t>(k / decim);
  };
  for (std::size_t k = 0; k < pairs_.size(); ++k) {
    pairs_[k].newer = at(k);
    pairs_[k].older = at(taps_ - 1 - k);
  }
  middleAt_ = at((taps_ - 1) / 2);
}

void FrontEnd::MakeRoom(std::size_t count) {
  const auto decim = static_cast<long long>(decim_);
  // The last run of outputs reads kRunReach columns past the newest.
  const long long end = (written_ + static_cast<long long>(count)) / decim + 1 + static_cast<long long>(kRunReach);
  if (end - firstColumn_ <= static_cast<long long>(width_)) return;
  // Output n reads no column before n.
  const auto drop = static_cast<std::size_t>(nextOut_ - firstColumn_);
  const auto needed = static_cast<std::size_t>(end - nextOut_);
  const auto rows = static_cast<std::size_t>(decim_);
  if (needed <= width_) {
    for (std::size_t r = 0; r < rows; ++r) {
      float* row = rows_.data() + r * width_;
      std::memmove(row, row + drop, (width_ - drop) * sizeof(float));
    }
  } else {
    const std::size_t width = std::max(needed, 2 * width_);
    std::vector<float> wider(rows * width, 0.0f);
    for (std::size_t r = 0; r < rows; ++r) {
      std::copy(rows_.begin() + static_cast<std::ptrdiff_t>(r * width_ + drop),
                rows_.begin() + static_cast<std::ptrdiff_t>((r + 1) * width_),
                wider.begin() + static_cast<std::ptrdiff_t>(r * width));
    }
    rows_ = std::move(wider);
    width_ = width;
    PlaceTaps();
  }
  firstColumn_ = nextOut_;
}

std::span<const cplx> FrontEnd::Filter(const float* samples, std::size_t count) {
  MakeRoom(count);
  // Each row takes every decim-th sample, from the first that falls to it; cleaned where it
  // lands, a row's new samples being side by side.
  const auto decim = static_cast<std::size_t>(decim_);
  const auto firstRow = static_cast<std::size_t>(written_ % decim_);
  const auto column = static_cast<std::size_t>(written_ / decim_ - firstColumn_);
  for (std::size_t r = 0; r < decim; ++r) {
    const std::size_t from = r >= firstRow ? r - firstRow : r + decim - firstRow;
    if (from >= count) continue;
    float* const row = rows_.data() + r * width_ + column + (r >= firstRow ? 0 : 1);
    const std::size_t n = (count - from + decim - 1) / decim;
    const float* in = samples + from;
#pragma GCC unroll 4
    for (std::size_t i = 0; i < n; ++i, in += decim) row[i] = *in;
    CleanSamples(row, n, row);
  }
  written_ += static_cast<long long>(count);
  // Output n is complete once its newest sample, the last of column history_ + n, is in.
  const long long end = written_ / decim_ - history_;
  const auto n = static_cast<std::size_t>(end - nextOut_);
  if (n == 0) return {};
  const std::size_t runs = (n + kRun - 1) / kRun;
  re_.resize(runs * kRun);
  im_.resize(runs * kRun);
  FilterRuns(rows_.data() + (nextOut_ - firstColumn_), pairs_.data(), pairs_.size(), middleAt_, middleTap_, runs,
             re_.data(), im_.data());
  out_.resize(n);
  // The oscillator stepped in a local copy, which the stores of the output cannot alias.
  Oscillator centre = centre_;
  for (std::size_t i = 0; i < n; ++i) out_[i] = Mul(cplx(re_[i], im_[i]), centre.Next());
  centre_ = centre;
  nextOut_ = end;
  return out_;
}

}  // namespace modem::layers
