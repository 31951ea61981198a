// Mark and space filters: the baseband mixed down by each tone through a boxcar one bit long.
#include <algorithm>

#include "modem/demod_layers.h"

namespace modem::layers {

void Boxcar::Resize(int length) {
  ring_.assign(static_cast<std::size_t>(std::max(length, 1)), cplx{});
  pos_ = 0;
  sum_ = {};
}

void Boxcar::Renew() {
  // Re-adding from scratch once a turn keeps rounding from piling up.
  pos_ = 0;
  sum_ = {};
  for (const cplx& r : ring_) sum_ += r;
}

void ToneDetector::Configure(double rate, double markHz, double spaceHz, int length) {
  rate_ = rate;
  markHz_ = markHz;
  spaceHz_ = spaceHz;
  length_ = length;
  scale_ = 1.0 / (double(length) * length);
  markOsc_ = Oscillator{};
  spaceOsc_ = Oscillator{};
  markBox_.Resize(length);
  spaceBox_.Resize(length);
  SetOffset(0);
}

void ToneDetector::SetOffset(double offsetHz) {
  markOsc_.SetFrequency(-(markHz_ + offsetHz), rate_);
  spaceOsc_.SetFrequency(-(spaceHz_ + offsetHz), rate_);
}

}  // namespace modem::layers
