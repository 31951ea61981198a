// The noise blanker: takes short bursts far above the baseband's usual envelope out before they
// reach the tone filters.
#include <algorithm>
#include <cmath>

#include "modem/demod_layers.h"

namespace modem::layers {
namespace {

// The noise blanker takes out baseband samples this many times the average envelope; the
// average follows over this many bits.
constexpr double kBlankAbove = 3.0, kBlankerBits = 8;
// A burst longer than this (bits) is no click but a new level, and goes through.
constexpr double kBlankerLongestBits = 0.5;

}  // namespace

void NoiseBlanker::Configure(double samplesPerBit) {
  alpha_ = 1.0 / (kBlankerBits * samplesPerBit);
  longest_ = std::max(1, static_cast<int>(std::lround(kBlankerLongestBits * samplesPerBit)));
  mean_ = 0;
  count_ = 0;
  run_ = 0;
}

cplx NoiseBlanker::Push(cplx z) {
  const double r = std::sqrt(std::norm(z));
  const double limit = kBlankAbove * mean_;
  // The first samples only set the average.
  if (++count_ > 32 && r > limit) {
    if (++run_ <= longest_) {
      mean_ += (limit - mean_) * alpha_;
      return {};
    }
    // Too long for a click: the level has risen (a signal came up, out of silence or a fade).
    mean_ = r;
  }
  run_ = 0;
  mean_ += (r - mean_) * std::max(alpha_, 1.0 / double(count_));
  return z;
}

}  // namespace modem::layers
