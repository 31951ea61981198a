// The noise blanker: takes short bursts far above the baseband's usual envelope out before they
// reach the tone filters.
#include <algorithm>
#include <cmath>

#include "modem/demod_layers.h"

namespace modem::layers {
namespace {

// The noise blanker's average follows over this many bits.
constexpr double kBlankerBits = 8;
// A sample this far beyond the limit is zeroed, one nearer cut down to the limit.
constexpr double kZeroAbove = 1.25;
// A burst longer than this (bits) is no click but a new level, and goes through.
constexpr double kBlankerLongestBits = 0.5;

}  // namespace

void NoiseBlanker::Configure(double samplesPerBit) {
  alpha_ = 1.0 / (kBlankerBits * samplesPerBit);
  longest_ = std::max(1, static_cast<int>(std::lround(kBlankerLongestBits * samplesPerBit)));
  mean_ = 0;
  count_ = 0;
  run_ = 0;
  sum_ = 0;
  line_.assign(static_cast<std::size_t>(longest_) + 1, cplx{});
  head_ = 0;
}

void NoiseBlanker::TakeOutRun() {
  // A run that ended within a click's length: taken out (it is all still in the line).
  // Samples just over the limit are cut down to it rather than zeroed: where the burst was
  // the crest of a strong station's tone beating with another, a hole would be a click of
  // its own.
  const std::size_t size = line_.size();
  for (int k = 1; k <= run_; ++k) {
    cplx& v = line_[(head_ + size - static_cast<std::size_t>(k)) % size];
    const double m = std::sqrt(std::norm(v));
    v = m > kZeroAbove * runLimit_ ? cplx{} : v * std::min(1.0, runLimit_ / m);
  }
}

}  // namespace modem::layers
