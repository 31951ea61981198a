// Low-pass FIR filters for the demodulator: a windowed-sinc design and a filter with real taps
// on complex samples.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <numbers>
#include <vector>

#include "modem/demod_layers.h"

namespace modem::layers {
namespace {

// Samples the filters take between two moves of their history.
constexpr std::size_t kLowPassRoom = 1024, kLowPass3Room = 1024;

}  // namespace

#if defined(__x86_64__) && defined(__GNUC__) && !defined(__clang__)
__attribute__((target_clones("arch=x86-64-v3", "default")))
#endif
void Dots6(const float* const a[6], const float* b, std::size_t n, const float* const tail[6], const float* tailTaps,
           float out[6]) {
  constexpr int m = 6;
  // Eight lanes at a time in two banks, so that each sum's additions wait on half as many
  // before them.
  F8 acc[m] = {}, odd[m] = {};
  std::size_t k = 0;
  for (; k + 4 * kLanes <= n; k += 4 * kLanes) {
    F8 h0, h1;
    std::memcpy(&h0, b + k, sizeof h0);
    std::memcpy(&h1, b + k + 2 * kLanes, sizeof h1);
#pragma GCC unroll 8
    for (int i = 0; i < m; ++i) {
      F8 x0, x1;
      std::memcpy(&x0, a[i] + k, sizeof x0);
      std::memcpy(&x1, a[i] + k + 2 * kLanes, sizeof x1);
      acc[i] += x0 * h0;
      odd[i] += x1 * h1;
    }
  }
  if (k + 2 * kLanes <= n) {
    F8 h;
    std::memcpy(&h, b + k, sizeof h);
#pragma GCC unroll 8
    for (int i = 0; i < m; ++i) {
      F8 x;
      std::memcpy(&x, a[i] + k, sizeof x);
      acc[i] += x * h;
    }
    k += 2 * kLanes;
  }
  F8 h;
  std::memcpy(&h, tailTaps, sizeof h);
#pragma GCC unroll 8
  for (int i = 0; i < m; ++i) {
    F8 x;
    std::memcpy(&x, tail[i], sizeof x);
    odd[i] += x * h;
    acc[i] += odd[i];
  }
  // Each product's lanes added up as (lane i + lane i+4), then ((0 + 1) + (2 + 3)), all
  // products at once: lanes 0, 0, 0, 0 | 1, 1, 1, 1 and the like, then 0, 0, 2, 2 |
  // 1, 1, 3, 3 and 4, 4, 4, 4 | 5, 5, 5, 5, then 0, 2, 4, 4 | 1, 3, 5, 5.
  F8 s01, s23, s45, p, r, q;
  FoldHalves(s01, acc[0], acc[1]);
  FoldHalves(s23, acc[2], acc[3]);
  FoldHalves(s45, acc[4], acc[5]);
  AddNeighbours(p, s01, s23);
  AddNeighbours(r, s45, s45);
  AddNeighbours(q, p, r);
  const F4 first = __builtin_shufflevector(q, q, 0, 4, 1, 5);
  std::memcpy(out, &first, sizeof first);
  out[4] = q[2];
  out[5] = q[6];
}

std::vector<double> LowPassTaps(std::size_t count, double cutoff) {
  std::vector<double> h(count);
  const double mid = (double(count) - 1) / 2;
  double sum = 0;
  for (std::size_t i = 0; i < count; ++i) {
    const double t = double(i) - mid;
    const double x = 2 * std::numbers::pi * cutoff * t;
    const double sinc = t == 0 ? 1.0 : std::sin(x) / x;
    const double a = 2 * std::numbers::pi * (double(i) + 0.5) / double(count);
    h[i] = sinc * (0.42 - 0.5 * std::cos(a) + 0.08 * std::cos(2 * a));
    sum += h[i];
  }
  for (double& v : h) v /= sum;
  return h;
}

#if defined(__x86_64__) && defined(__GNUC__) && !defined(__clang__)
__attribute__((target_clones("arch=x86-64-v3", "default")))
#endif
void DotComplex(const float* x, const float* taps, std::size_t n, float out[2]) {
  // Two banks of eight lanes, so that the additions need not wait on each other.
  F8 acc[2] = {};
  std::size_t k = 0;
  for (; k + 4 * kLanes <= n; k += 4 * kLanes) {
#pragma GCC unroll 2
    for (int j = 0; j < 2; ++j) {
      F8 h, v;
      std::memcpy(&h, taps + k + j * 2 * kLanes, sizeof h);
      std::memcpy(&v, x + k + j * 2 * kLanes, sizeof v);
      acc[j] += v * h;
    }
  }
  if (k < n) {
    F8 h, v;
    std::memcpy(&h, taps + k, sizeof h);
    std::memcpy(&v, x + k, sizeof v);
    acc[0] += v * h;
  }
  // Even lanes hold real parts, odd lanes imaginary ones: lanes 0 and 1 of the last sum.
  const F8 all = acc[0] + acc[1];
  const F4 lo = {all[0], all[1], all[2], all[3]};
  const F4 hi = {all[4], all[5], all[6], all[7]};
  const F4 s = lo + hi;
  const F4 t = s + __builtin_shufflevector(s, s, 2, 3, 2, 3);
  std::memcpy(out, &t, 2 * sizeof(float));
}

void LowPass::Configure(const std::vector<double>& taps) {
  const std::vector<double> h = taps.empty() ? std::vector<double>{1.0} : taps;
  const std::size_t count = (h.size() + kLanes - 1) / kLanes * kLanes;
  taps_.assign(2 * count, 0.0f);
  const std::size_t first = 2 * (count - h.size());
  for (std::size_t i = 0; i < h.size(); ++i) taps_[first + 2 * i] = taps_[first + 2 * i + 1] = static_cast<float>(h[i]);
  // The history starts as zeros, as if silence had come before.
  history_.assign(taps_.size() + 2 * kLowPassRoom, 0.0f);
  end_ = taps_.size();
  // The taps' middle, counted from the newest sample, one before the newest taps.
  delay_ = 1 + static_cast<int>((h.size() - 1) / 2);
}

void LowPass::Shift() {
  std::memmove(history_.data(), history_.data() + end_ - taps_.size(), taps_.size() * sizeof(float));
  end_ = taps_.size();
}

void LowPass3::Configure(const std::vector<double>& taps, int delay) {
  const std::vector<double> h = taps.empty() ? std::vector<double>{1.0} : taps;
  const std::size_t older = h.size() - 1;
  constexpr std::size_t block = 2 * kLanes;
  const std::size_t n = std::max(block, (older + block - 1) / block * block);
  std::vector<float> padded(n, 0.0f);
  for (std::size_t i = 0; i < older; ++i) padded[n - older + i] = static_cast<float>(h[i]);
  count_ = n;
  shifted_.assign(block * n, 0.0f);
  tails_.assign(block * block, 0.0f);
  for (std::size_t shift = 0; shift < block; ++shift) {
    for (std::size_t j = shift; j < n; ++j) shifted_[shift * n + j] = padded[j - shift];
    for (std::size_t i = block - shift; i < block; ++i) tails_[shift * block + i] = padded[n - block + i];
  }
  newestTap_ = static_cast<float>(h.back());
  delay_ = std::clamp(delay, 0, static_cast<int>(older));
  kept_ = n + 1;
  // Whole cache lines a row, so that every row starts on one.
  capacity_ = (kept_ + kLowPass3Room + 15) / 16 * 16;
  // The history starts as zeros, as if silence had come before.
  history_.assign(6 * capacity_, 0.0f);
  end_ = kept_;
}

void LowPass3::Shift() {
  for (std::size_t row = 0; row < 6; ++row) {
    float* const first = history_.data() + row * capacity_;
    std::memmove(first, first + end_ - kept_, kept_ * sizeof(float));
  }
  end_ = kept_;
}

}  // namespace modem::layers
