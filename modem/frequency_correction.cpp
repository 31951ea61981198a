// Automatic frequency correction: the offset of both tones from the spectrum around them, block by
// block.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <numbers>
#include <vector>

#include "modem/demod_layers.h"

namespace modem::layers {
namespace {

// Spectrum blocks the frequency correction averages before its first estimate.
constexpr int kAfcFirstEstimate = 3;
// A tone's power below this part of the strongest counts as that much.
constexpr double kAbsentTone = 0.01;
// The keying's anticorrelation is looked for this many offset steps either side of the power
// peak, from this many blocks on, and counts where it is at least this share of the product of
// the two tones' mean powers (a clean signal: about half).
constexpr std::size_t kKeyingSteps = 3;
constexpr int kKeyingFirstEstimate = 7;
constexpr double kKeyingAnticorrelation = 0.1;
// How fast the offset between the power peak and the keying's peak is followed, per block: the
// power peak follows a drift at once, the keying's peak is noisier and moves the result only
// slowly.
constexpr double kKeyingBiasAlpha = 0.05;

// Kernels filtered together: each block sample is loaded once for all of them.
constexpr std::size_t kKernelGroup = 4;

// The complex sums of the block (`re`, `im`) times each of `count` complex kernels (`kernRe`,
// `kernIm`, `len` floats a kernel, a multiple of kLanes), into `outRe` and `outIm`. Built for
// processors with AVX2 and FMA too, chosen at run time.
#if defined(__x86_64__) && defined(__GNUC__) && !defined(__clang__)
__attribute__((target_clones("arch=x86-64-v3", "default")))
#endif
void KernelSums(const float* kernRe, const float* kernIm, const float* re, const float* im, std::size_t len,
                std::size_t count, float* outRe, float* outIm) {
  for (std::size_t g = 0; g < count; g += kKernelGroup) {
    // A group short of kernels repeats its last one, whose sums are then not kept.
    const std::size_t n = std::min(kKernelGroup, count - g);
    std::size_t at[kKernelGroup];
    for (std::size_t j = 0; j < kKernelGroup; ++j) at[j] = (g + std::min(j, n - 1)) * len;
    F8 sumRe[kKernelGroup] = {}, sumIm[kKernelGroup] = {};
    // Eight floats at a time; the last four, where the length leaves them, in the lower lanes.
    const auto add = [&](std::size_t k, std::size_t floats) {
      F8 x{}, y{};
      std::memcpy(&x, re + k, floats * sizeof(float));
      std::memcpy(&y, im + k, floats * sizeof(float));
#pragma GCC unroll 4
      for (std::size_t j = 0; j < kKernelGroup; ++j) {
        F8 a{}, b{};
        std::memcpy(&a, kernRe + at[j] + k, floats * sizeof(float));
        std::memcpy(&b, kernIm + at[j] + k, floats * sizeof(float));
        // (a + jb)(x + jy) = ax - by + j(ay + bx)
        sumRe[j] += a * x;
        sumRe[j] -= b * y;
        sumIm[j] += a * y;
        sumIm[j] += b * x;
      }
    };
    std::size_t k = 0;
    for (; k + 2 * kLanes <= len; k += 2 * kLanes) add(k, 2 * kLanes);
    if (k < len) add(k, kLanes);
    AddUpFour(sumRe, sumIm, n, outRe + g, outIm + g);
  }
}

}  // namespace

void FrequencyCorrection::Configure(double rate, double markHz, double spaceHz, double baud, double rangeHz) {
  baud_ = baud;
  const double nominalBit = rate / baud;
  // Spectrum over blocks of four bits, evaluated at each tone shifted by each candidate offset.
  len_ = (static_cast<std::size_t>(std::lround(4 * nominalBit)) + kLanes - 1) / kLanes * kLanes;
  offsets_.clear();
  kernRe_.clear();
  kernIm_.clear();
  power_.clear();
  re_.assign(len_, 0.0f);
  im_.assign(len_, 0.0f);
  blocks_ = 0;
  settling_ = false;
  skip_ = false;
  held_ = false;
  count_ = 0;
  offsetHz_ = 0;
  if (!(rangeHz > 0)) return;
  // The window's main lobe is several steps wide, so the peak is found between steps.
  const double step = std::clamp(baud / 6, 1.0, 10.0);
  const int n = static_cast<int>(std::floor(rangeHz / step));
  for (int k = -n; k <= n; ++k) offsets_.push_back(k * step);
  for (double rel : {markHz, spaceHz}) {
    for (double off : offsets_) {
      const double w = 2 * std::numbers::pi * (rel + off) / rate;
      for (std::size_t i = 0; i < len_; ++i) {
        const double hann = 0.5 - 0.5 * std::cos(2 * std::numbers::pi * (double(i) + 0.5) / double(len_));
        kernRe_.push_back(static_cast<float>(hann * std::cos(w * double(i))));
        kernIm_.push_back(static_cast<float>(-hann * std::sin(w * double(i))));
      }
    }
  }
  power_.assign(2 * offsets_.size(), 0.0);
  product_.assign(offsets_.size(), 0.0);
  bias_ = 0;
}

double FrequencyCorrection::Peak(const std::vector<double>& values, std::size_t at) const {
  double peak = offsets_[at];
  if (at == 0 || at + 1 == values.size()) return peak;
  // A parabola through the maximum and its two neighbours.
  const double a = values[at - 1], b = values[at], c = values[at + 1];
  const double den = a - 2 * b + c;
  if (den < 0) peak += 0.5 * (a - c) / den * (offsets_[1] - offsets_[0]);
  return peak;
}

bool FrequencyCorrection::estimated() const { return offsets_.empty() || blocks_ >= kAfcFirstEstimate; }

void FrequencyCorrection::Analyse() {
  const std::size_t nOff = offsets_.size();
  const double alpha = 0.15;
  // Each kernel against the block.
  const std::size_t pairs = 2 * nOff;
  dotRe_.resize(pairs);
  dotIm_.resize(pairs);
  KernelSums(kernRe_.data(), kernIm_.data(), re_.data(), im_.data(), len_, pairs, dotRe_.data(), dotIm_.data());
  std::vector<double>& block = block_;
  block.resize(pairs);
  for (std::size_t j = 0; j < pairs; ++j) {
    block[j] = double(dotRe_[j]) * dotRe_[j] + double(dotIm_[j]) * dotIm_[j];
    power_[j] += (block[j] - power_[j]) * alpha;
  }
  for (std::size_t k = 0; k < nOff; ++k) product_[k] += (block[k] * block[nOff + k] - product_[k]) * alpha;
  if (++blocks_ < kAfcFirstEstimate || held_) return;

  // Both tones' power at each offset, as their geometric mean (twice it, to weigh like a sum
  // against the floor): a neighbour's tone near one of them lifts only that tone's side and
  // cannot draw the pair onto itself, as it would a sum. A tone that is not there (a long run
  // of one tone, a tone faded out) counts as a level part of the other's, so that the tone that
  // is there alone places the pair.
  const double low = kAbsentTone * *std::max_element(power_.begin(), power_.end());
  std::vector<double>& sum = pairSum_;
  sum.resize(nOff);
  for (std::size_t k = 0; k < nOff; ++k)
    sum[k] = 2 * std::sqrt(std::max(power_[k], low) * std::max(power_[nOff + k], low));
  std::vector<double>& all = sorted_;
  all.assign(power_.begin(), power_.end());
  std::nth_element(all.begin(), all.begin() + all.size() / 2, all.end());
  const double floor = all[all.size() / 2];
  const std::size_t best = static_cast<std::size_t>(std::max_element(sum.begin(), sum.end()) - sum.begin());
  // Only a clear pair of peaks moves the correction: in noise alone it stays where it is. A
  // maximum at the end of the range is no peak but a slope, such as a carrier outside the range
  // or between the tones shows, which the correction would take for either tone by turns.
  if (!(sum[best] > 6 * floor) || best == 0 || best + 1 == nOff) return;
  double target = Peak(sum, best);
  // A neighbour's tone near one of ours still widens that tone's peak towards it, and the pair's
  // peak leans its way by a few hertz. Its keying has nothing to do with ours, though: at our
  // tones' true place one tone's power rises block by block as the other's falls, and the
  // neighbour only adds power that goes with neither. Where that anticorrelation peaks, near
  // the power peak, is where the pair is; how far the power peak lies off it is followed slowly
  // and taken off, so a drift is still followed as fast as the power peak moves.
  if (blocks_ >= kKeyingFirstEstimate) {
    std::vector<double>& anti = anti_;
    anti.resize(nOff);
    for (std::size_t k = 0; k < nOff; ++k) anti[k] = power_[k] * power_[nOff + k] - product_[k];
    const std::size_t lo = best > kKeyingSteps ? best - kKeyingSteps : 0;
    const std::size_t hi = std::min(nOff - 1, best + kKeyingSteps);
    const auto from = anti.begin() + static_cast<std::ptrdiff_t>(lo);
    const auto to = anti.begin() + static_cast<std::ptrdiff_t>(hi) + 1;
    const auto at = static_cast<std::size_t>(std::max_element(from, to) - anti.begin());
    if (at > lo && at < hi && anti[at] > kKeyingAnticorrelation * power_[at] * power_[nOff + at]) {
      bias_ += (target - Peak(anti, at) - bias_) * kKeyingBiasAlpha;
    }
  }
  target -= bias_;
  settling_ = std::fabs(target - offsetHz_) > 0.25 * baud_;
  offsetHz_ += 0.5 * (target - offsetHz_);
}

}  // namespace modem::layers
