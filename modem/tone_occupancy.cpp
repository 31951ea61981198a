// Whether another station's tone sits in one of the tone filters.
#include <algorithm>

#include "modem/demod_layers.h"

namespace modem::layers {
namespace {

// The first bits are the filters filling; the levels then average over this many bits (the
// running mean until then), and are judged once this many have come.
constexpr double kFillBits = 4, kOccupancyBits = 20, kJudgedBits = 20;
// How fast each level drifts towards values on the other side, as a part of its own rate.
constexpr double kDrift = 0.125;
// Each figure below is needed to take one tone alone (the first of each pair) and to stay with
// it (the second).
// The tone read alone is keyed clear of the noise: its energy when on stands this many times its
// energy when off and what the filter between the tones holds (the noise, and some of a strong
// neighbour's splash).
constexpr double kClear[] = {3, 2}, kOverBetween[] = {4, 1.5};
// The other filter is taken: with this tone on it holds this many times this tone's energy
// when on. A station 20 dB stronger than this one with a tone beside ours holds some 50 to 100
// times; one 10 dB stronger only some five times, which this station's own stronger tone in a
// selective fade holds as well, so only a far stronger station is recognised.
constexpr double kTaken[] = {15, 6};
// ... and no less than this share of what it holds while this tone is off: another station's
// tone there goes on and off with that station's keying, not against this one's (this
// station's own other tone holds far less while this one is on) ...
constexpr double kUnrelated[] = {1, 0.8};
// ... but not this many times more: that is this tone's own leak into it.
constexpr double kLeak[] = {10, 20};
// What takes it is a tone within its band, keyed: its selective filter holds at least this
// share of what its plain boxcar does (a strong station further off splashes into it too, but
// its tones leak into the boxcar's side lobes far more), and its energy when on stands this
// many times its energy when off (a steady carrier there is no station keying beside ours).
constexpr double kInBand[] = {0.8, 0.6}, kOccupantKeyed[] = {3, 2};

}  // namespace

void ToneOccupancy::Tone::Update(double v, double w, double alpha) {
  if (!(on > 0)) {
    on = off = v;
    return;
  }
  // The level `v` is nearer takes it, and the other filter's energy beside it; the level on
  // the other side drifts slowly towards it, so that one set too far out by a burst, which no
  // value then reaches, comes back.
  const bool up = v > (on + off) / 2;
  double& level = up ? on : off;
  double& seen = up ? ons : offs;
  double& beside = up ? other : otherOff;
  double& across = up ? off : on;
  seen += 1;
  const double a = MeanThenRate(alpha, seen);
  level += (v - level) * a;
  beside += (w - beside) * a;
  across += (v - across) * alpha * kDrift;
}

void ToneOccupancy::Configure(double readsPerBit) {
  // Every other read is taken: reads come several times a bit, and the levels average over
  // many bits.
  const double samplesPerBit = readsPerBit / 2;
  alpha_ = 1.0 / (kOccupancyBits * samplesPerBit);
  fill_ = static_cast<long long>(kFillBits * samplesPerBit);
  needed_ = fill_ + static_cast<long long>(kJudgedBits * samplesPerBit);
  skip_ = false;
  count_ = 0;
  between_ = 0;
  mark_ = space_ = Tone{};
  use_ = ToneUse::kBoth;
}

bool ToneOccupancy::Takes(const Tone& t, const Tone& other, bool staying) const {
  const int i = staying ? 1 : 0;
  return t.on > kClear[i] * t.off && t.on > kOverBetween[i] * between_ && t.other > kTaken[i] * t.on &&
         t.other > kUnrelated[i] * t.otherOff && t.other < kLeak[i] * t.otherOff &&
         other.selective > kInBand[i] * other.plain && other.on > kOccupantKeyed[i] * other.off;
}

void ToneOccupancy::Update(const ToneEnergies& e) {
  skip_ = !skip_;
  if (skip_) return;
  const double mark = e.selectiveMark, space = e.selectiveSpace;
  if (!(mark + space > 0)) return;
  if (++count_ <= fill_) return;
  const double a = MeanThenRate(alpha_, double(count_ - fill_));
  between_ += (e.between - between_) * a;
  mark_.selective += (mark - mark_.selective) * a;
  mark_.plain += (e.plainMark - mark_.plain) * a;
  space_.selective += (space - space_.selective) * a;
  space_.plain += (e.plainSpace - space_.plain) * a;
  mark_.Update(mark, space, alpha_);
  space_.Update(space, mark, alpha_);
  if (count_ < needed_) return;
  switch (use_) {
    case ToneUse::kBoth:
      if (Takes(mark_, space_, false)) {
        use_ = ToneUse::kMarkOnly;
      } else if (Takes(space_, mark_, false)) {
        use_ = ToneUse::kSpaceOnly;
      }
      break;
    case ToneUse::kMarkOnly:
      if (!Takes(mark_, space_, true)) use_ = ToneUse::kBoth;
      break;
    case ToneUse::kSpaceOnly:
      if (!Takes(space_, mark_, true)) use_ = ToneUse::kBoth;
      break;
  }
}

}  // namespace modem::layers
