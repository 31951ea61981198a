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

// Outputs filtered together: each weight is loaded once for all of them, and their sums need
// not wait on each other.
constexpr std::size_t kGroup = 4;
// Input samples held beyond the filter's window at the least, so that the input is not moved
// for every block.
constexpr std::size_t kMinRoom = 4096;

// `count` outputs: output j's window of `span` samples (a multiple of eight) starts at
// `x + j * stride`; its real and imaginary parts go to `re[j]` and `im[j]`. Built for
// processors with AVX2 and FMA too, chosen at run time.
#if defined(__x86_64__) && defined(__GNUC__) && !defined(__clang__)
__attribute__((target_clones("arch=x86-64-v3", "default")))
#endif
void FilterWindows(const float* x, std::size_t stride, const float* weightsRe, const float* weightsIm,
                   std::size_t span, std::size_t count, float* re, float* im) {
  for (std::size_t g = 0; g < count; g += kGroup) {
    // A group short of outputs repeats its last one, whose sums are then not kept.
    const std::size_t n = std::min(kGroup, count - g);
    const float* const first = x + g * stride;
    const float* const last = first + (n - 1) * stride;
    const float* const from[kGroup] = {first, std::min(first + stride, last), std::min(first + 2 * stride, last),
                                       std::min(first + 3 * stride, last)};
    F8 sumRe[kGroup] = {}, sumIm[kGroup] = {};
    // Unrolled, the loop loads each sample once for both its products rather than twice: the
    // loads, not the arithmetic, bound it.
#pragma GCC unroll 2
    for (std::size_t k = 0; k < span; k += 2 * kLanes) {
      F8 wr, wi;
      std::memcpy(&wr, weightsRe + k, sizeof wr);
      std::memcpy(&wi, weightsIm + k, sizeof wi);
#pragma GCC unroll 4
      for (std::size_t j = 0; j < kGroup; ++j) {
        F8 v;
        std::memcpy(&v, from[j] + k, sizeof v);
        sumRe[j] += v * wr;
        sumIm[j] += v * wi;
      }
    }
    AddUpFour(sumRe, sumIm, n, re + g, im + g);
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
  const std::size_t taps = h.size();
  const std::size_t middle = (taps - 1) / 2;
  delay_ = static_cast<long long>(middle / static_cast<std::size_t>(decim_));
  // The band-pass's weight for the sample k before the newest is h[k] e^{jw(k - middle)}: the
  // low-pass moved up to the centre, its phase counted from the middle tap. (Counting from the
  // middle only turns the output's phase.)
  const double w = 2 * std::numbers::pi * centreHz / rate;
  span_ = (taps + 2 * kLanes - 1) / (2 * kLanes) * (2 * kLanes);
  weightsRe_.assign(span_, 0.0f);
  weightsIm_.assign(span_, 0.0f);
  for (std::size_t k = 0; k < taps; ++k) {
    const double phase = w * (double(k) - double(middle));
    weightsRe_[span_ - 1 - k] = static_cast<float>(h[k] * std::cos(phase));
    weightsIm_[span_ - 1 - k] = static_cast<float>(h[k] * std::sin(phase));
  }
  // Zeros for the window of the first output, which reaches back before the first sample.
  input_.assign(span_ - 1 + kMinRoom, 0.0f);
  held_ = span_ - 1;
  first_ = -static_cast<long long>(held_);
  written_ = 0;
  nextOut_ = 0;
  const double step = -2 * std::numbers::pi * centreHz * decim_ / rate;
  for (std::size_t k = 0; k < kLanes; ++k) {
    oscRe_[k] = static_cast<float>(std::cos(step * double(k)));
    oscIm_[k] = static_cast<float>(std::sin(step * double(k)));
  }
  groupRe_ = static_cast<float>(std::cos(step * double(kLanes)));
  groupIm_ = static_cast<float>(std::sin(step * double(kLanes)));
  groups_ = 0;
}

void FrontEnd::MakeRoom(std::size_t count) {
  if (held_ + count <= input_.size()) return;
  // The next output's window is the oldest input still needed.
  const long long oldest = NewestOf(nextOut_) - static_cast<long long>(span_) + 1;
  const auto drop = static_cast<std::size_t>(std::clamp<long long>(oldest - first_, 0, static_cast<long long>(held_)));
  std::memmove(input_.data(), input_.data() + drop, (held_ - drop) * sizeof(float));
  held_ -= drop;
  first_ += static_cast<long long>(drop);
  if (held_ + count > input_.size()) input_.resize(std::max(held_ + count, 2 * input_.size()));
}

std::span<const cplx> FrontEnd::Filter(const float* samples, std::size_t count) {
  MakeRoom(count);
  CleanSamples(samples, count, input_.data() + held_);
  held_ += count;
  written_ += static_cast<long long>(count);
  // Output n is complete once its newest sample is in.
  const long long end = written_ / decim_;
  const auto n = static_cast<std::size_t>(end - nextOut_);
  if (n == 0) return {};
  // Output n goes to lane n % kLanes, so that every output is mixed alike however the input
  // comes in.
  const auto lead = static_cast<std::size_t>(nextOut_ % static_cast<long long>(kLanes));
  const std::size_t groups = (lead + n + kLanes - 1) / kLanes;
  re_.resize(groups * kLanes);
  im_.resize(groups * kLanes);
  const long long oldest = NewestOf(nextOut_) - static_cast<long long>(span_) + 1;
  FilterWindows(input_.data() + (oldest - first_), static_cast<std::size_t>(decim_), weightsRe_.data(),
                weightsIm_.data(), span_, n, re_.data() + lead, im_.data() + lead);
  out_.resize(groups * kLanes);
  // Mixed down a group at a time, the oscillator stepped once a group is done. Its lanes'
  // magnitudes are set back to 1 now and then, so that rounding cannot pile up. Stepped in
  // locals, which the stores of the output cannot alias.
  F4 oscRe = oscRe_, oscIm = oscIm_;
  int done = groups_;
  for (std::size_t g = 0; g < groups; ++g) {
    const std::size_t i = g * kLanes;
    const F4 a = Load4(re_.data() + i), b = Load4(im_.data() + i);
    const F4 mixedRe = a * oscRe - b * oscIm, mixedIm = a * oscIm + b * oscRe;
    for (std::size_t k = 0; k < kLanes; ++k) out_[i + k] = {mixedRe[k], mixedIm[k]};
    if (i + kLanes > lead + n) break;
    const F4 re = oscRe;
    oscRe = re * groupRe_ - oscIm * groupIm_;
    oscIm = re * groupIm_ + oscIm * groupRe_;
    if (++done == 256) {
      done = 0;
      for (std::size_t k = 0; k < kLanes; ++k) {
        const float scale = 1.0f / std::hypot(oscRe[k], oscIm[k]);
        oscRe[k] *= scale;
        oscIm[k] *= scale;
      }
    }
  }
  oscRe_ = oscRe;
  oscIm_ = oscIm;
  groups_ = done;
  nextOut_ = end;
  return {out_.data() + lead, n};
}

}  // namespace modem::layers
