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
  nTaps_ = (h.size() + kLanes - 1) / kLanes * kLanes;
  tapsRe_.assign(nTaps_, 0.0f);
  tapsIm_.assign(nTaps_, 0.0f);
  // Output at sample n: sum over lags k of h[k] x[n-k] e^{-jw(n-k)} = e^{-jwn} sum h[k] e^{jwk}
  // x[n-k]. The taps hold h[k] e^{jwk}, oldest sample first; the e^{-jwn} is the oscillator.
  const double w = 2 * std::numbers::pi * centreHz / rate;
  for (std::size_t k = 0; k < h.size(); ++k) {
    const std::size_t slot = nTaps_ - 1 - k;
    tapsRe_[slot] = static_cast<float>(h[k] * std::cos(w * double(k)));
    tapsIm_[slot] = static_cast<float>(h[k] * std::sin(w * double(k)));
  }
  pending_.assign(nTaps_ - 1, 0.0f);
  nextOut_ = nTaps_ - 1 + static_cast<std::size_t>(decim_) - 1;
  centre_ = Oscillator{};
  centre_.SetFrequency(-centreHz * decim_, rate);
}

void FrontEnd::Admit(const float* samples, std::size_t count) {
  const std::size_t start = pending_.size();
  pending_.insert(pending_.end(), samples, samples + count);
  CleanSamples(pending_.data() + start, count, pending_.data() + start);
}

}  // namespace modem::layers
