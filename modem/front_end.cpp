// The demodulator's front end: a complex band-pass around the centre of the two tones, run at the
// decimated rate, its output mixed to baseband.
#include <algorithm>
#include <cmath>
#include <numbers>
#include <vector>

#include "modem/demod_layers.h"

namespace modem::layers {
namespace {

// Input beyond this is clipped, as a sound card would: keeps a burst of garbage from upsetting
// the level tracking for long.
constexpr float kMaxInput = 2.0f;

}  // namespace

void FrontEnd::Configure(double rate, double centreHz, double minRate) {
  rate_ = rate;
  decim_ = std::max(1, static_cast<int>(std::floor(rate / minRate)));
  // The low-pass is three boxcars of `decim` samples in a row (the response of a third-order
  // CIC filter): its zeros fall on every band that folds onto the tones when decimating, so
  // noise from there is down by 27 dB or more, and it costs a few multiplications a sample.
  std::vector<double> h{1.0};
  for (int stage = 0; stage < 3 && decim_ > 1; ++stage) {
    std::vector<double> next(h.size() + static_cast<std::size_t>(decim_) - 1, 0.0);
    for (std::size_t i = 0; i < h.size(); ++i) {
      for (int j = 0; j < decim_; ++j) next[i + static_cast<std::size_t>(j)] += h[i];
    }
    h = std::move(next);
  }
  double sum = 0;
  for (double v : h) sum += v;
  nTaps_ = (h.size() + kLanes - 1) / kLanes * kLanes;
  tapsRe_.assign(nTaps_, 0.0f);
  tapsIm_.assign(nTaps_, 0.0f);
  // Output at sample n: sum over lags k of h[k] x[n-k] e^{-jw(n-k)} = e^{-jwn} sum h[k] e^{jwk}
  // x[n-k]. The taps hold h[k] e^{jwk}, oldest sample first; the e^{-jwn} is the oscillator.
  const double w = 2 * std::numbers::pi * centreHz / rate;
  for (std::size_t k = 0; k < h.size(); ++k) {
    const std::size_t slot = nTaps_ - 1 - k;
    tapsRe_[slot] = static_cast<float>(h[k] / sum * std::cos(w * double(k)));
    tapsIm_[slot] = static_cast<float>(h[k] / sum * std::sin(w * double(k)));
  }
  pending_.assign(nTaps_ - 1, 0.0f);
  nextOut_ = nTaps_ - 1 + static_cast<std::size_t>(decim_) - 1;
  centre_ = Oscillator{};
  centre_.SetFrequency(-centreHz * decim_, rate);
}

void FrontEnd::Admit(const float* samples, std::size_t count) {
  const std::size_t start = pending_.size();
  pending_.insert(pending_.end(), samples, samples + count);
  float* in = pending_.data() + start;
  for (std::size_t i = 0; i < count; ++i) {
    const float x = in[i];
    in[i] = x != x ? 0.0f : x > kMaxInput ? kMaxInput : x < -kMaxInput ? -kMaxInput : x;
  }
}

}  // namespace modem::layers
