// The squelch: whether a keyed signal stands above the noise, from the difference of the two
// tone filters' energies against the noise in a filter between the tones and the splash of
// stations beside them.
#include <algorithm>
#include <cmath>
#include <numbers>
#include <utility>

#include "modem/demod_layers.h"

namespace modem::layers {
namespace {

// The squelch averages over this many bits and closes this many dB below where it opens.
constexpr double kSquelchBits = 20, kSquelchHysteresisDb = 2;
// ... and follows a fall in the tones this many times faster.
constexpr double kSquelchFall = 2;
// The splash is reckoned from spectra of blocks at least this many bits long, one a block; and
// before the squelch opens, from one at most 1/kSplashFresh of a block old, so that a station
// beside the tones that has just started to key, or come up out of a fade, is reckoned about
// as soon as the tone filters feel it.
constexpr double kSplashBlockBits = 4;
constexpr std::size_t kSplashFresh = 4;
// A keyed station's power d baud from the nearer tone puts kSplashShare (kSplashBaud / d)^5 of
// itself into the tone filters' difference: measured on stations 250-450 Hz away at 45.45 baud
// (their tones 80-280 Hz from ours), where it matches within a dB or two. Power within
// kOwnLobeBaud of a tone counts for nothing: this station's own keying is there, and a
// station whose tone is that near ours (250 Hz apart) leaks mostly its steady tone into the
// filters' skirts, which costs the copy little; counted, it shut the squelch in fades on
// stations that still copied. The weight comes in over the next kTaperBaud.
constexpr double kSplashBaud = 2, kSplashShare = 1.6e-3, kOwnLobeBaud = 1.9, kTaperBaud = 0.4;
// Each tone's own splash (the level trackers' floors, and the noise a tone read alone is judged
// against) leaves out only the tones' main lobes and the nearest side lobes: a stronger station
// whose tone lies 1.4 to 1.9 baud from one of ours (250 Hz apart) splashes its keying onto that
// tone alone, and in a fade of this station the decisions must lean on the other tone, which
// the squelch's opening need not know of. Nearer in, the noise in the few bins would make the
// floors of a lone station's tones differ by chance.
constexpr double kToneLobeBaud = 1.4;
// The splash follows a rise by this part per spectrum, a fall at the squelch's averaging rate.
constexpr double kSplashRise = 0.5;
// The weights follow the frequency correction once it has moved the tones this part of a bin.
constexpr double kOffsetBins = 0.1;
// Each tone's energy while it is on falls to a new value over this many bits, long enough to
// ride through a selective fade of one tone, and rises this many times faster, so that the
// lone start bits of a station's idle mark soon show its space tone.
constexpr double kOnBits = 40, kOnRise = 16;
// A tone is judged once it has been the stronger for this many bits' worth of samples: a
// station's idle mark before its first character tells nothing of its space tone.
constexpr double kOnKnownBits = 2;
// Both tones count as keyed while the weaker one's energy when on stands this many times the
// noise (a strong station whose one tone fades) or this share of the stronger one's (a weak
// station, both tones near the noise). Measured: noise alone stands at about 3 times the noise
// and at most 4.2; a station 20 dB above the noise in 3 kHz whose nearer tone is 80 Hz from
// ours keys that filter to about 14 and leaves the other at 2.5, at most 4.7 (0.23 of
// the keyed one); a station at -10 dB has both tones at 7 to 16, the weaker 0.55 of the other
// or more.
constexpr double kClearTone = 6, kToneBalance = 0.4;
// Once open, the squelch shuts when the weaker tone falls below this share of both thresholds.
constexpr double kBothKeyedHold = 0.5;
// A stronger station beside this one may splash its keying onto one tone filter far above the
// noise (kSplashedOver times the other's noise and splash), and then that filter keys as that
// station does, this station there or not: the other tone, clear of the splash, must then
// stand this many times the noise at its highest in the last kPeakBits bits, or the squelch
// shuts (to stay open: kBothKeyedHold of it). A station ending beside a neighbour 20 dB
// stronger 250 Hz away, or 30 dB stronger 300 Hz away, left it open on the splash alone.
constexpr double kSplashedOver = 10, kCleanPeak = 10;
constexpr int kPeakBits = 8;
// The tones of a station coming up stand over the noise before its space tone, seen in start
// bits alone, confirms them: an opening that follows within this many bits of the rise dates
// back to it, so that the first characters go out as they would have without the wait.
constexpr double kConfirmBits = 4;

}  // namespace

void Squelch::Configure(double openDb, double samplesPerBit, double rate, double markHz, double spaceHz, int bandStep) {
  // With a keyed signal S above the noise N in a tone filter, the difference of the two
  // filters' energies averages S + N e^{-S/2N} (the off tone's noise beats the on tone's
  // signal and noise that often); with noise alone, N. The filter between the tones holds N.
  auto difference = [](double db) {
    const double snr = std::pow(10.0, db / 10);
    return snr + std::exp(-snr / 2);
  };
  openRatio_ = difference(openDb);
  closeRatio_ = difference(openDb - kSquelchHysteresisDb);
  const double bandPerBit = samplesPerBit * std::max(bandStep, 1);
  alpha_ = 1.0 / (kSquelchBits * samplesPerBit);
  // The first update at which alpha_ * count reaches 1 (the product grows with the count).
  steady_ = std::max(1LL, static_cast<long long>(std::min(1.0 / alpha_, 1e15)) - 2);
  while (alpha_ * double(steady_) < 1) ++steady_;
  bandAlpha_ = 1.0 / (kSquelchBits * bandPerBit);
  tones_ = noise_ = splash_ = keyed_ = 0;
  splashMark_ = splashSpace_ = 0;
  count_ = blocks_ = 0;
  open_ = false;
  markOn_ = spaceOn_ = OnLevel{};
  onAlpha_ = 1.0 / (kOnBits * samplesPerBit);
  peaks_.clear();
  peakNow_ = {};
  peakDecisions_ = std::max(1, static_cast<int>(std::lround(samplesPerBit)));
  peakFilled_ = 0;
  clean_ = 0;
  onKnown_ = kOnKnownBits * samplesPerBit;
  confirm_ = static_cast<long long>(kConfirmBits * samplesPerBit);
  tonesRose_ = -1;
  openedAt_ = 0;
  rate_ = rate;
  baud_ = rate / bandPerBit;
  markHz_ = markHz;
  spaceHz_ = spaceHz;
  std::size_t size = 4;
  while (double(size) < kSplashBlockBits * bandPerBit) size *= 2;
  fft_ = Fft<float>(size);
  // Hann, scaled so that the bins' powers add up to the block's mean power.
  std::vector<double> hann(size);
  double sum = 0;
  for (std::size_t i = 0; i < size; ++i) {
    hann[i] = 0.5 - 0.5 * std::cos(2 * std::numbers::pi * (double(i) + 0.5) / double(size));
    sum += hann[i] * hann[i];
  }
  window_.resize(size);
  for (std::size_t i = 0; i < size; ++i) window_[i] = static_cast<float>(hann[i] / std::sqrt(sum * double(size)));
  block_.assign(size, {});
  spectrumRe_.assign(size, 0.0f);
  spectrumIm_.assign(size, 0.0f);
  windowed_.assign(size, {});
  filled_ = 0;
  fresh_ = std::max<std::size_t>(1, size / kSplashFresh);
  sinceAnalysed_ = 0;
  weight_.clear();
  SetOffset(0);
}

// Squelch's work is built for processors with AVX too, chosen at run time (three-operand
// instructions; the transform's vectors twice as wide), but not with FMA, which would round the
// products differently from the other build.
MODEM_ALSO_FOR_AVX void Squelch::SetOffset(double offsetHz) {
  const std::size_t size = block_.size();
  // The weights change little for a move much smaller than a bin.
  if (!weight_.empty() && std::fabs(offsetHz - offsetHz_) < kOffsetBins * rate_ / double(size)) return;
  offsetHz_ = offsetHz;
  weight_.resize(size);
  markWeight_.resize(size);
  spaceWeight_.resize(size);
  auto splash = [](double d) {
    const double r = kSplashBaud / d;
    return kSplashShare * r * r * r * r * r;
  };
  // Distance around the circle of the sampled band, in baud.
  auto distance = [&](double df) { return std::fabs(df - rate_ * Round(df / rate_)) / baud_; };
  for (std::size_t k = 0; k < size; ++k) {
    const double f = double(k) * rate_ / double(size);
    const double dm = distance(f - markHz_ - offsetHz);
    const double ds = distance(f - spaceHz_ - offsetHz);
    const double nearest = std::min(dm, ds);
    // Each tone's share: the splash on the tone filter alone. The squelch's weight is for the
    // filters' difference, which the nearer tone sets: that tone's share. Within a tone's own
    // lobe there is none to work out.
    auto shares = [&](double lobe) {
      const double taper = std::clamp((nearest - lobe) / kTaperBaud, 0.0, 1.0);
      return std::pair{taper > 0 ? taper * splash(dm) : 0.0, taper > 0 ? taper * splash(ds) : 0.0};
    };
    const auto [mark, space] = shares(kOwnLobeBaud);
    weight_[k] = static_cast<float>(dm <= ds ? mark : space);
    const auto [toneMark, toneSpace] = shares(kToneLobeBaud);
    markWeight_[k] = static_cast<float>(toneMark);
    spaceWeight_[k] = static_cast<float>(toneSpace);
  }
}

// Built for AVX too, as SetOffset.
MODEM_ALSO_FOR_AVX void Squelch::Analyse() {
  const std::size_t size = block_.size();
  // The spectrum's real and imaginary parts apart: powers and weighted sums then go four bins
  // at a time.
  float* re = spectrumRe_.data();
  float* im = spectrumIm_.data();
  // The block, oldest sample first, windowed: the ring's two runs, each read straight through,
  // to scratch that the transform then reads in its own order.
  std::complex<float>* const windowed = windowed_.data();
  auto window = [&](std::size_t from, std::size_t to, std::size_t count) {
    for (std::size_t i = 0; i < count; ++i) {
      windowed[to + i] = {static_cast<float>(block_[from + i].real()) * window_[to + i],
                          static_cast<float>(block_[from + i].imag()) * window_[to + i]};
    }
  };
  window(filled_, 0, size - filled_);
  window(0, size - filled_, filled_);
  fft_.Transform([&](std::size_t i) { return windowed[i]; }, re, im);
  // Four bins at a time (the size is a power of two, at least four).
  F4 splashSum{}, markSum{}, spaceSum{};
  for (std::size_t k = 0; k + kLanes <= size; k += kLanes) {
    const F4 r = Load4(re + k), j = Load4(im + k);
    const F4 p = r * r + j * j;
    splashSum += p * Load4(weight_.data() + k);
    markSum += p * Load4(markWeight_.data() + k);
    spaceSum += p * Load4(spaceWeight_.data() + k);
  }
  double splash = 0, onMark = 0, onSpace = 0;
  for (std::size_t l = 0; l < kLanes; ++l) {
    splash += splashSum[l];
    onMark += markSum[l];
    onSpace += spaceSum[l];
  }
  ++blocks_;
  const double a = std::max(std::min(1.0, bandAlpha_ * double(sinceAnalysed_)), 1.0 / double(blocks_));
  sinceAnalysed_ = 0;
  auto follow = [&](double& level, double v) { level += (v - level) * (v > level ? std::max(a, kSplashRise) : a); };
  follow(splash_, splash);
  follow(splashMark_, onMark);
  follow(splashSpace_, onSpace);
}

void Squelch::OnLevel::Update(double v, double alpha) {
  count += 1;
  const double a = v > value ? kOnRise * alpha : alpha;
  value += (v - value) * std::min(1.0, MeanThenRate(a, count));
}

// Built for AVX too, as SetOffset.
MODEM_ALSO_FOR_AVX void Squelch::Update(const ToneEnergies& e, ToneUse use, double onLevel, double offLevel) {
  ++count_;
  // The running mean until the rate catches up with it; no division after that.
  const double a = count_ < steady_ ? 1.0 / double(count_) : alpha_;
  // The tones' difference falls faster than it rises: when a station ends, the squelch shuts
  // within a few characters rather than after a second of noise.
  // One tone alone: its distance from half its level while on, which averages as the two
  // tones' difference does.
  const double d = use == ToneUse::kBoth       ? std::fabs(e.selectiveMark - e.selectiveSpace)
                   : use == ToneUse::kMarkOnly ? std::fabs(2 * e.selectiveMark - onLevel)
                                               : std::fabs(2 * e.selectiveSpace - onLevel);
  tones_ += (d - tones_) * (d < tones_ ? std::min(1.0, kSquelchFall * a) : a);
  noise_ += (e.between - noise_) * a;
  // One update, of the tone picked: on noise the pick goes either way at random.
  const bool markOn = e.selectiveMark > e.selectiveSpace;
  (markOn ? markOn_ : spaceOn_).Update(markOn ? e.selectiveMark : e.selectiveSpace, onAlpha_);
  peakNow_ = {std::max(peakNow_.mark, e.selectiveMark), std::max(peakNow_.space, e.selectiveSpace)};
  if (++peakFilled_ == peakDecisions_) {
    if (peaks_.size() == static_cast<std::size_t>(kPeakBits)) peaks_.erase(peaks_.begin());
    peaks_.push_back(peakNow_);
    peakNow_ = {};
    peakFilled_ = 0;
  }
  keyed_ = 0;
  // Until the first spectrum nothing is known of the splash.
  if (!(tones_ > 1e-30) || blocks_ == 0) {
    tonesRose_ = -1;
    return;
  }
  // Noise is judged only where this signal's tones are: a stronger station beside them puts
  // nothing between them. A steady carrier between the tones fills the noise filter and
  // keeps the squelch shut; one on a tone stays one-sided and frames nothing.
  // But a strong station's keying splashes onto the tones however sharp the filters are: that
  // counts as noise as well.
  // Both tones are judged against the noise alone: the splash reaches one tone filter more
  // than the other, and a station's weaker tone need only stand clear of what noise gives.
  // One tone alone is judged against what its own filter holds while it is off (the noise
  // there and the splash of the station in the other filter, never less than the noise), and
  // the splash of stations further off.
  auto noiseNow = [&] {
    if (use == ToneUse::kBoth) return noise_ + splash_;
    return std::max(offLevel, noise_) + (use == ToneUse::kMarkOnly ? splashMark_ : splashSpace_);
  };
  double noise = noiseNow();
  // Whether both tones are keyed, with the thresholds scaled by `margin` (1 to open, less to
  // stay open). Until each tone has been on for a while, nothing is known against them.
  // One tone alone is keyed clear of the noise already.
  const bool judged = use == ToneUse::kBoth && markOn_.count >= onKnown_ && spaceOn_.count >= onKnown_;
  const double weaker = std::min(markOn_.value, spaceOn_.value);
  const double stronger = std::max(markOn_.value, spaceOn_.value);
  // Which tone is clear of a neighbour's splash where the other is not. Once found, the splash
  // stays found while it holds a third of kSplashedOver: the two estimates wander, and a
  // squelch let open by a wander may open on the splash.
  const double over = clean_ != 0 ? kSplashedOver / 3 : kSplashedOver;
  clean_ = splashMark_ > over * (noise_ + splashSpace_) ? -1 : splashSpace_ > over * (noise_ + splashMark_) ? 1 : 0;
  // That tone's highest energy in the last bits (-1: no such tone).
  double cleanPeak = -1;
  if (use == ToneUse::kBoth && clean_ != 0) {
    cleanPeak = clean_ > 0 ? peakNow_.mark : peakNow_.space;
    for (const TonePeaks& p : peaks_) cleanPeak = std::max(cleanPeak, clean_ > 0 ? p.mark : p.space);
  }
  auto bothKeyedBy = [&](double margin) {
    if (cleanPeak >= 0 && cleanPeak < margin * kCleanPeak * noise_) return false;
    return !judged || weaker >= margin * kClearTone * noise_ || weaker >= margin * kToneBalance * stronger;
  };
  const bool bothKeyed = bothKeyedBy(1);
  if (!open_ && bothKeyed && tones_ >= openRatio_ * noise && sinceAnalysed_ >= fresh_) {
    Analyse();
    noise = noiseNow();
  }
  keyed_ = d / (openRatio_ * noise);
  const bool tonesUp = tones_ >= openRatio_ * noise;
  if (tones_ < closeRatio_ * noise) {
    tonesRose_ = -1;
  } else if (tonesUp && tonesRose_ < 0) {
    tonesRose_ = count_;
  }
  const bool wasOpen = open_;
  if (bothKeyed && tonesUp) open_ = true;
  if (tones_ < closeRatio_ * noise || !bothKeyedBy(kBothKeyedHold)) open_ = false;
  if (open_ && !wasOpen) openedAt_ = std::max(tonesRose_, count_ - confirm_);
}

}  // namespace modem::layers
