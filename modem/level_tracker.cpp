// Level tracking: tone amplitudes to soft decisions, each tone weighed by its own level.
#include <algorithm>

#include "modem/demod_layers.h"

namespace modem::layers {

void LevelTracker::Configure(double samplesPerBit, int settleSamples, double trackBits, bool plain) {
  alpha_ = 1.0 / (trackBits * samplesPerBit);
  plain_ = plain;
  settle_ = 0;
  settleNeeded_ = settleSamples;
  mark_ = space_ = Level{};
}

float LevelTracker::Decide(ToneAmplitudes e) {
  // Each tone's envelope while it is on, tracked separately: the decision weighs each tone by
  // its own strength and compares its envelope with half of it, so a tone that fades stops
  // counting instead of dragging every bit its way. With equal tones this is the plain
  // comparison of the two envelopes.
  const double rm = e.mark, rs = e.space;
  const double am = mark_.known() ? mark_.value : space_.value;
  const double as = space_.known() ? space_.value : mark_.value;
  double v = am * (2 * rm - am) - as * (2 * rs - as);
  if (plain_) v = (rm - rs) * (am + as);
  if (!mark_.known() && !space_.known()) v = rm - rs;
  // The tone that stands higher against its own level is the one on. Digital silence teaches
  // nothing.
  if (rm + rs > 1e-9) {
    if (am > 0 && as > 0 ? rm * as > rs * am : rm > rs) {
      mark_.Update(rm, alpha_);
    } else {
      space_.Update(rs, alpha_);
    }
  }
  const double norm = am * am + as * as;
  // Until the filters and levels have seen a couple of bits the decisions mean nothing.
  const bool settled = ++settle_ > settleNeeded_;
  return settled && norm > 1e-30 ? static_cast<float>(std::clamp(v / norm, -2.0, 2.0)) : 0.0f;
}

}  // namespace modem::layers
