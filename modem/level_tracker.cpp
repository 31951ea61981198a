// Level tracking: tone amplitudes to soft decisions, each tone weighed by its own level.
#include <algorithm>

#include "modem/demod_layers.h"

namespace modem::layers {
namespace {

// Tone amplitudes below this (a few steps of a 16-bit sample) are silence to the level
// trackers.
constexpr double kSilentAmplitude = 1e-4;
// Added to both tones' floors: this share of the tones' level, as amplitude.
constexpr double kFloorShare = 0.02;

}  // namespace

void LevelTracker::Configure(double samplesPerBit, int settleSamples, double trackBits) {
  alpha_ = 1.0 / (trackBits * samplesPerBit);
  settle_ = 0;
  settleNeeded_ = settleSamples;
  mark_ = space_ = Level{};
}

LevelDecisions LevelTracker::Decide(ToneAmplitudes e, ToneFloors floors) {
  // Each tone's envelope while it is on, tracked separately: the decision weighs each tone by
  // its own strength and compares its envelope with half of it, so a tone that fades stops
  // counting instead of dragging every bit its way. With equal tones this is the plain
  // comparison of the two envelopes.
  const double rm = e.mark, rs = e.space;
  const double am = mark_.known() ? mark_.value : space_.value;
  const double as = space_.known() ? space_.value : mark_.value;
  // Each tone weighed against what its filter holds with the tone off, relative to the other's:
  // a station beside this one splashes onto the nearer tone, and in a fade that tone reads
  // the splash. Equal floors (noise alone) leave both weights at 1, and floors far under the
  // tones' level (below kFloorShare of it, as amplitude) weigh next to nothing.
  // The weights go as 1 / fm and 1 / fs. Only their ratio counts, since the decision is
  // divided by its norm, so they are taken as fs and fm, without a division; against weights
  // whose mean is 1 they are fm fs / ((fm + fs) / 2) times too large.
  double wm = 1, ws = 1, unit = 1, product = 1;
  const double c = kFloorShare * kFloorShare * (am * am + as * as);
  const double fm = floors.mark + c, fs = floors.space + c;
  if (fm > 0 && fs > 0) {
    wm = fs;
    ws = fm;
    unit = (fm + fs) / 2;
    product = fm * fs;
  }
  double v = wm * am * (2 * rm - am) - ws * as * (2 * rs - as);
  double plain = (rm - rs) * (am + as);
  if (!mark_.known() && !space_.known()) v = plain = rm - rs;
  // The tone that stands higher against its own level is the one on. Digital silence teaches
  // nothing.
  if (rm + rs > 1e-9) {
    // One update, of the level picked: on noise the pick goes either way at random.
    const bool markOn = am > 0 && as > 0 ? rm * as > rs * am : rm > rs;
    (markOn ? mark_ : space_).Update(markOn ? rm : rs, alpha_);
  }
  const double norm = wm * am * am + ws * as * as, plainNorm = am * am + as * as;
  // Until the filters and levels have seen a couple of bits the decisions mean nothing;
  // silence (a sound card just opened, the start of a recording) and the filters' faint
  // first response to what follows do not count.
  if (rm + rs > kSilentAmplitude) ++settle_;
  if (settle_ <= settleNeeded_) return {};
  auto decision = [](double x, double n, bool some) {
    return some ? static_cast<float>(std::clamp(x / n, -2.0, 2.0)) : 0.0f;
  };
  return {decision(v, norm, norm * unit > 1e-30 * product), decision(plain, plainNorm, plainNorm > 1e-30)};
}

}  // namespace modem::layers
