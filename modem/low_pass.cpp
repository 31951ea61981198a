// Low-pass FIR filters for the demodulator: a windowed-sinc design and a filter with real taps
// on complex samples.
#include <algorithm>
#include <cmath>
#include <numbers>
#include <vector>

#include "modem/demod_layers.h"

namespace modem::layers {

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

void LowPass3::Configure(const std::vector<double>& taps) {
  const std::size_t n = std::max<std::size_t>(1, (taps.size() + kLanes - 1) / kLanes * kLanes);
  taps_.assign(n, 0.0f);
  for (std::size_t i = 0; i < taps.size(); ++i) taps_[i] = static_cast<float>(taps[i]);
  if (taps.empty()) taps_[0] = 1.0f;
  for (int f = 0; f < 3; ++f) {
    re_[f].assign(2 * n, 0.0f);
    im_[f].assign(2 * n, 0.0f);
  }
  pos_ = 0;
  delay_ = static_cast<int>(n - taps.size() + (std::max<std::size_t>(taps.size(), 1) - 1) / 2);
}

}  // namespace modem::layers
