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
// A level rises faster than it falls, this many times, so a signal that comes up is followed
// within a bit or two; a value this many times above the level (a signal out of noise) is
// taken at once.
constexpr double kRise = 4, kJumpUp = 4;

using D2 = double __attribute__((vector_size(16)));
using M2 = decltype(D2{} < D2{});  // lanes all ones where a comparison holds, else zeros

D2 Both(double x) { return D2{x, x}; }

// A tone's level (in both trackers' lanes, their rates `alpha`) one step towards its amplitude
// `x`, `count` values seen with this one. Rises faster than it falls; one far above the level
// is taken at once. The running mean until the rate catches up with it: the division only then.
inline D2 Follow(D2 value, D2 x, D2 count, D2 alpha) {
  const D2 one = Both(1);
  value = x > kJumpUp * value ? x : value;
  const D2 a = x > value ? kRise * alpha : alpha;
  D2 gain = a;
  const M2 early = a * count < one;
  if (early[0] | early[1]) gain = early ? one / count : a;
  return value + (x - value) * (gain < one ? gain : one);
}

}  // namespace

void LevelTracker::Configure(double samplesPerBit, int settleSamples, double slowBits, double fastBits) {
  alpha_ = D2{1.0 / (slowBits * samplesPerBit), 1.0 / (fastBits * samplesPerBit)};
  settle_ = 0;
  settleNeeded_ = settleSamples;
  mark_ = space_ = Levels{};
}

// Built for processors with AVX too, chosen at run time: there a selection between lanes is one
// instruction. Not with FMA, which would round the products differently from the other build.
MODEM_ALSO_FOR_AVX LevelDecisions LevelTracker::Decide(ToneAmplitudes e, ToneFloors floors, ToneUse use) {
  if (use != ToneUse::kBoth) return DecideOne(use == ToneUse::kMarkOnly ? e.mark : e.space, use == ToneUse::kMarkOnly);
  // Each tone's envelope while it is on, tracked separately: the decision weighs each tone by
  // its own strength and compares its envelope with half of it, so a tone that fades stops
  // counting instead of dragging every bit its way. With equal tones this is the plain
  // comparison of the two envelopes. A tone not yet seen takes the other's level.
  // Written as selections, not branches: on noise they go either way at random.
  const double rm = e.mark, rs = e.space;
  const D2 zero{}, one = Both(1);
  const M2 markKnown = mark_.count > zero, spaceKnown = space_.count > zero;
  const D2 am = markKnown ? mark_.value : space_.value;
  const D2 as = spaceKnown ? space_.value : mark_.value;
  // Each tone weighed against what its filter holds with the tone off, relative to the other's:
  // a station beside this one splashes onto the nearer tone, and in a fade that tone reads
  // the splash. Equal floors (noise alone) leave both weights at 1, and floors far under the
  // tones' level (below kFloorShare of it, as amplitude) weigh next to nothing.
  // The weights go as 1 / fm and 1 / fs. Only their ratio counts, since the decision is
  // divided by its norm, so they are taken as fs and fm, without a division; against weights
  // whose mean is 1 they are fm fs / ((fm + fs) / 2) times too large.
  const D2 c = kFloorShare * kFloorShare * (am * am + as * as);
  const D2 fm = floors.mark + c, fs = floors.space + c;
  const M2 floored = (fm > zero) & (fs > zero);
  const D2 wm = floored ? fs : one, ws = floored ? fm : one;
  const D2 unit = floored ? (fm + fs) / 2 : one, product = floored ? fm * fs : one;
  const M2 unknown = ~(markKnown | spaceKnown);
  const D2 v = unknown ? Both(rm - rs) : wm * am * (2 * rm - am) - ws * as * (2 * rs - as);
  const D2 plain = unknown ? Both(rm - rs) : (rm - rs) * (am + as);
  // The tone that stands higher against its own level is the one on. Digital silence teaches
  // nothing.
  if (rm + rs > 1e-9) {
    // One update, of the level picked: on noise the pick goes either way at random.
    const M2 both = (am > zero) & (as > zero);
    const M2 markOn = (both & (rm * as > rs * am)) | (~both & (Both(rm) > Both(rs)));
    const D2 x = markOn ? Both(rm) : Both(rs);
    const D2 count = (markOn ? mark_.count : space_.count) + 1;
    const D2 value = Follow(markOn ? mark_.value : space_.value, x, count, alpha_);
    mark_.value = markOn ? value : mark_.value;
    mark_.count = markOn ? count : mark_.count;
    space_.value = markOn ? space_.value : value;
    space_.count = markOn ? space_.count : count;
  }
  // Until the filters and levels have seen a couple of bits the decisions mean nothing;
  // silence (a sound card just opened, the start of a recording) and the filters' faint
  // first response to what follows do not count.
  if (rm + rs > kSilentAmplitude) ++settle_;
  if (settle_ <= settleNeeded_) return {};
  const D2 norm = wm * am * am + ws * as * as;
  const D2 q = v / norm, low = Both(-2), high = Both(2);
  const D2 weighed = norm * unit > 1e-30 * product ? (q < low ? low : high < q ? high : q) : zero;
  const double plainNorm = am[1] * am[1] + as[1] * as[1];
  return {static_cast<float>(weighed[0]), static_cast<float>(weighed[1]),
          plainNorm > 1e-30 ? static_cast<float>(std::clamp(plain[1] / plainNorm, -2.0, 2.0)) : 0.0f};
}

// One tone alone, keyed on and off: on where it stands above half its level. Only its level is
// followed, as Decide follows it; the other tone's is left as it was.
LevelDecisions LevelTracker::DecideOne(double r, bool mark) {
  Levels& tone = mark ? mark_ : space_;
  const D2 x = Both(r);
  if (r > 1e-9) {
    const D2 value = tone.count > D2{} ? tone.value : x;
    const D2 count = tone.count + 1;
    const M2 on = x > value / 2;
    tone.value = on ? Follow(value, x, count, alpha_) : value;
    tone.count = on ? count : tone.count;
  }
  if (r > kSilentAmplitude) ++settle_;
  if (settle_ <= settleNeeded_) return {};
  const double sign = mark ? 1 : -1;
  auto decision = [&](double level) {
    return level > 1e-15 ? static_cast<float>(sign * std::clamp((2 * r - level) / level, -2.0, 2.0)) : 0.0f;
  };
  return {decision(tone.value[0]), decision(tone.value[1]), decision(tone.value[1])};
}

}  // namespace modem::layers
