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

cplx NoiseBlanker::Push(cplx z) {
  line_[head_] = z;
  // Judged on the squared envelope, so that the decision does not wait for the square root;
  // the root is needed only for the averages.
  const double power = z.real() * z.real() + z.imag() * z.imag();
  const double r = std::sqrt(power);
  const double limit = kBlankAbove * mean_;
  // The first samples only set the average.
  if (++count_ > 32 && power > limit * limit) {
    if (run_ == 0) runLimit_ = limit;
    sum_ += r;
    if (++run_ > longest_) {
      // Too long for a click: the level has risen (a signal came up, out of silence or a fade,
      // or a station beside this one keyed a tone into the band), and the run goes through.
      // The new level is the run's mean envelope, not its last sample: two stations' tones
      // beat, and a sample in a trough of the beat would make every crest look like a click.
      mean_ = sum_ / run_;
      run_ = 0;
      sum_ = 0;
    } else {
      mean_ += (limit - mean_) * alpha_;
    }
  } else {
    if (run_ > 0) TakeOutRun();
    run_ = 0;
    sum_ = 0;
    // The first samples are averaged evenly, until the average's own weight takes over.
    mean_ += (r - mean_) * (double(count_) * alpha_ >= 1 ? alpha_ : 1.0 / double(count_));
  }
  if (++head_ == line_.size()) head_ = 0;
  // The oldest sample, longest_ before this one.
  return line_[head_];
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
