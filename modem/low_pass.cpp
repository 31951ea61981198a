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

using F8 = float __attribute__((vector_size(32)));

// The helpers below fill their result through a reference: a vector returned by value would
// change the calling convention between the builds of the dot products.

// Lanes i and i + 4 of `a` and of `b` added, the sums of `a` in lanes 0-3 and of `b` in lanes
// 4-7, and `tails` (four lanes each) added to them.
inline __attribute__((always_inline)) void FoldHalves(F8& to, const F8& a, const F8& b, F4 tailA, F4 tailB) {
  const F8 lo = __builtin_shufflevector(a, b, 0, 1, 2, 3, 8, 9, 10, 11);
  const F8 hi = __builtin_shufflevector(a, b, 4, 5, 6, 7, 12, 13, 14, 15);
  to = lo + hi + __builtin_shufflevector(tailA, tailB, 0, 1, 2, 3, 4, 5, 6, 7);
}

// Neighbouring lanes added, within each half: a0+a1, a2+a3, b0+b1, b2+b3, then the same of the
// upper halves.
inline __attribute__((always_inline)) void AddNeighbours(F8& to, const F8& a, const F8& b) {
  to = __builtin_shufflevector(a, b, 0, 2, 8, 10, 4, 6, 12, 14) +
       __builtin_shufflevector(a, b, 1, 3, 9, 11, 5, 7, 13, 15);
}

// `m` dot products against one `b`: eight lanes at a time, the last four alone. With few
// products each sums in two halves at once, so that the additions need not wait on each other.
// Each product's lanes are added up as (lane i + lane i+4 + tail i), then
// ((0 + 1) + (2 + 3)), all products at once.
template <int m>
inline __attribute__((always_inline)) void DotsOf(const float* const a[m], const float* b, std::size_t n,
                                                  float out[m]) {
  static_assert(m == 2 || m == 6);
  constexpr int banks = m < 4 ? 2 : 1;
  F8 acc[banks][m] = {};
  std::size_t k = 0;
#pragma GCC unroll 2
  for (; k + banks * 2 * kLanes <= n; k += banks * 2 * kLanes) {
#pragma GCC unroll 2
    for (int j = 0; j < banks; ++j) {
      F8 h;
      std::memcpy(&h, b + k + j * 2 * kLanes, sizeof h);
#pragma GCC unroll 8
      for (int i = 0; i < m; ++i) {
        F8 x;
        std::memcpy(&x, a[i] + k + j * 2 * kLanes, sizeof x);
        acc[j][i] += x * h;
      }
    }
  }
  if (banks > 1 && k + 2 * kLanes <= n) {
    F8 h;
    std::memcpy(&h, b + k, sizeof h);
#pragma GCC unroll 8
    for (int i = 0; i < m; ++i) {
      F8 x;
      std::memcpy(&x, a[i] + k, sizeof x);
      acc[0][i] += x * h;
    }
    k += 2 * kLanes;
  }
  F4 tail[m] = {};
  if (k < n) {
    const F4 h = Load4(b + k);
#pragma GCC unroll 8
    for (int i = 0; i < m; ++i) tail[i] = Load4(a[i] + k) * h;
  }
  F8 all[m];
#pragma GCC unroll 8
  for (int i = 0; i < m; ++i) {
    all[i] = acc[0][i];
    if (banks > 1) all[i] += acc[banks - 1][i];
  }
  F8 s01;
  FoldHalves(s01, all[0], all[1], tail[0], tail[1]);
  if constexpr (m == 2) {
    // Lanes: 0, 0, 0, 0 | 1, 1, 1, 1 -> 0, 0, 0, 0 | 1, 1, 1, 1 -> 0 | 1 in lanes 0 and 4.
    F8 p, q;
    AddNeighbours(p, s01, s01);
    AddNeighbours(q, p, p);
    out[0] = q[0];
    out[1] = q[4];
  } else {
    F8 s23, s45, p, r, q;
    FoldHalves(s23, all[2], all[3], tail[2], tail[3]);
    FoldHalves(s45, all[4], all[5], tail[4], tail[5]);
    // Lanes 0, 0, 2, 2 | 1, 1, 3, 3 and 4, 4, 4, 4 | 5, 5, 5, 5, then 0, 2, 4, 4 | 1, 3, 5, 5.
    AddNeighbours(p, s01, s23);
    AddNeighbours(r, s45, s45);
    AddNeighbours(q, p, r);
    const F4 first = __builtin_shufflevector(q, q, 0, 4, 1, 5);
    std::memcpy(out, &first, sizeof first);
    out[4] = q[2];
    out[5] = q[6];
  }
}

// Samples LowPass3 takes between two moves of its history.
constexpr std::size_t kLowPass3Room = 1024;

}  // namespace

#if defined(__x86_64__) && defined(__GNUC__) && !defined(__clang__)
__attribute__((target_clones("arch=x86-64-v3", "default")))
#endif
void Dots2(const float* const a[2], const float* b, std::size_t n, float out[2]) {
  DotsOf<2>(a, b, n, out);
}

#if defined(__x86_64__) && defined(__GNUC__) && !defined(__clang__)
__attribute__((target_clones("arch=x86-64-v3", "default")))
#endif
void Dots6(const float* const a[6], const float* b, std::size_t n, float out[6]) {
  DotsOf<6>(a, b, n, out);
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

void LowPass::Configure(const std::vector<double>& taps) {
  const std::size_t n = std::max<std::size_t>(1, (taps.size() + kLanes - 1) / kLanes * kLanes);
  taps_.assign(n, 0.0f);
  for (std::size_t i = 0; i < taps.size(); ++i) taps_[i] = static_cast<float>(taps[i]);
  if (taps.empty()) taps_[0] = 1.0f;
  re_.assign(2 * n, 0.0f);
  im_.assign(2 * n, 0.0f);
  pos_ = 0;
  // The taps' middle, counted from the newest sample (the padding sits at the newest end).
  delay_ = static_cast<int>(n - taps.size() + (std::max<std::size_t>(taps.size(), 1) - 1) / 2);
}

void LowPass3::Configure(const std::vector<double>& taps, int delay, int reach) {
  const std::size_t n = std::max<std::size_t>(1, (taps.size() + kLanes - 1) / kLanes * kLanes);
  taps_.assign(n, 0.0f);
  for (std::size_t i = 0; i < taps.size(); ++i) taps_[i] = static_cast<float>(taps[i]);
  if (taps.empty()) taps_[0] = 1.0f;
  // Counted from the newest sample; the padding sits at the newest end.
  delay_ = static_cast<int>(n - taps.size()) + std::clamp(delay, 0, std::max(static_cast<int>(taps.size()) - 1, 0));
  kept_ = std::max(n, static_cast<std::size_t>(delay_ + std::max(reach, 0)) + 1);
  capacity_ = kept_ + kLowPass3Room;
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
