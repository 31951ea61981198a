// Receive side of the software terminal unit. Samples are mixed to baseband around the centre
// of the two tones and decimated; a noise blanker takes out static crashes; mark and space
// filters (a low-pass to the keying's main lobe, then a boxcar one bit long) give tone
// energies, and a third such filter between the tones the noise for the squelch; three level trackers (slow, fast, and
// a plain envelope comparison) turn them into three streams of soft decisions, each with its
// own framer that finds start bits and places every sample point from the whole character;
// per character the code the framers' confidence backs most goes on, through the frequency
// correction's and the squelch's gates.
#include <algorithm>
#include <cmath>
#include <complex>
#include <limits>
#include <numbers>

#include "modem/demod_layers.h"
#include "modem/dsp.h"
#include "modem/modem.h"

namespace modem {
namespace layers {
namespace {

// Without a squelch level set, a signal counts as present this far (dB) above the noise.
constexpr double kPresenceDb = 3.0;
// Soft decision a start bit found by searching must reach (a clean bit is -1).
constexpr double kClearStart = 0.4;
// How far one character's own best fit moves the flywheel's timing and its period.
constexpr double kTimingGain = 0.15, kPeriodGain = 0.02;
// A timing error beyond this many bits is a new start, not jitter.
constexpr double kJumpBits = 0.2;
// ... and only when it fits the character clearly better (a clean bit counts 1).
constexpr double kJumpMetric = 1.0;
// A start bit that reads mark above this where the flywheel expects it means the sender may
// have paused: the start is looked for only from there on, and a later start that fits the
// character this much better than the smoothed timing is taken whole.
constexpr double kPausedStart = 0.1, kPausedMetric = 0.5;
// ... but only while the characters' confidence, averaged with this gain, stays above this.
constexpr double kClarityGain = 0.25, kGapClarity = 0.4;
// Input beyond this is clipped, as a sound card would: keeps a burst of garbage from upsetting
// the level tracking for long.
constexpr float kMaxInput = 2.0f;
// Decimated samples per bit the front end aims at.
constexpr double kSamplesPerBit = 16;
// Spectrum blocks the frequency correction averages before its first estimate.
constexpr int kAfcFirstEstimate = 3;
// The noise blanker takes out baseband samples this many times the average envelope; the
// average follows over this many bits.
constexpr double kBlankAbove = 3.0, kBlankerBits = 8;
// A sample this far beyond the limit is zeroed, one nearer cut down to the limit.
constexpr double kZeroAbove = 1.25;

// A burst longer than this (bits) is no click but a new level, and goes through.
constexpr double kBlankerLongestBits = 0.5;
// Tone amplitudes below this (a few steps of a 16-bit sample) are silence to the level
// trackers.
constexpr double kSilentAmplitude = 1e-4;
// Bits the slow and the fast level trackers take to follow a fall in level. The slow one
// averages noise best; the fast one follows HF fading.
constexpr double kSlowTrackBits = 8, kFastTrackBits = 1.5;
// The squelch averages over this many bits and closes this many dB below where it opens.
constexpr double kSquelchBits = 20, kSquelchHysteresisDb = 2;
// The tone filters' low-pass: cut off this many times the baud rate from the tone (the
// keying's main lobe passes; a neighbour's tone 80 Hz away at 45.45 baud is 40 dB down and
// one 130 Hz away 70 dB), over this many bits (Blackman window).
constexpr double kToneCutoffBaud = 1.2, kToneLowPassBits = 4;
// The selective tone filters take over while the plain ones hold this much more than they do
// (averaged over this many bits), and give back below the second ratio. Noise and the
// signal alone put about as much into both.
constexpr double kLeakBits = 8, kLeakOn = 1.2, kLeakOff = 1.1;
// Width of the front end's band edge where the tones leave it little room, as a part of the
// decimated rate, and the Blackman window's transition width in taps times the band edge.
constexpr double kMinEdgeShare = 0.15, kBlackmanEdge = 5.5;
// The width of the band edge after decimating, Hz.
constexpr double kNarrowEdgeHz = 150;
// Characters framed while the squelch is shut wait this many frames for it to open, and go
// out then if their weakest bit is this clear (noise just before a signal seldom is).
constexpr double kSquelchWaitFrames = 2.5, kWaitingConfidence = 0.7;
// A character found by one framer alone goes on unless its weakest bit reads this far on the
// wrong side: in a fade one framer often loses a character the other still frames, and
// dropping it costs as much as printing it wrong (no loss in white noise, a little gain on
// two-path fading).
constexpr double kUnmatchedConfidence = -0.5;
// A step of the frequency correction beyond this part of the baud rate moves the tone filters
// off what they were judging: characters framed across it are dropped. A lone carrier, which
// the correction may take for either tone, would otherwise print a character at every swap.
constexpr double kAfcJumpBaud = 0.1;

}  // namespace

std::vector<double> LowPassTaps(std::size_t count, double cutoff) {
  std::vector<double> h(count);
  const double mid = (double(count) - 1) / 2;
  double sum = 0;
  for (std::size_t i = 0; i < count; ++i) {
    const double t = double(i) - mid;
    const double x = 2 * std::numbers::pi * cutoff * t;
    const double sinc = t == 0 ? 1.0 : std::sin(x) / x;
    const double a = 2 * std::numbers::pi * (double(i) + 0.5) / double(count);
    h[i] = sinc * (0.42 - 0.5 * std::cos(a) + 0.08 * std::cos(2 * a));
    sum += h[i];
  }
  for (double& v : h) v /= sum;
  return h;
}

void LowPass::Configure(const std::vector<double>& taps) {
  const std::size_t n = std::max<std::size_t>(1, (taps.size() + kLanes - 1) / kLanes * kLanes);
  taps_.assign(n, 0.0f);
  for (std::size_t i = 0; i < taps.size(); ++i) taps_[i] = static_cast<float>(taps[i]);
  if (taps.empty()) taps_[0] = 1.0f;
  re_.assign(2 * n, 0.0f);
  im_.assign(2 * n, 0.0f);
  pos_ = 0;
  // The taps' middle, counted from the newest sample (the padding sits at the newest end).
  delay_ = static_cast<int>(n - taps.size() + (std::max<std::size_t>(taps.size(), 1) - 1) / 2);
}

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
  nTaps_ = (h.size() + kLanes - 1) / kLanes * kLanes;
  tapsRe_.assign(nTaps_, 0.0f);
  tapsIm_.assign(nTaps_, 0.0f);
  // Output at sample n: sum over lags k of h[k] x[n-k] e^{-jw(n-k)} = e^{-jwn} sum h[k] e^{jwk}
  // x[n-k]. The taps hold h[k] e^{jwk}, oldest sample first; the e^{-jwn} is the oscillator.
  const double w = 2 * std::numbers::pi * centreHz / rate;
  for (std::size_t k = 0; k < h.size(); ++k) {
    const std::size_t slot = nTaps_ - 1 - k;
    tapsRe_[slot] = static_cast<float>(h[k] * std::cos(w * double(k)));
    tapsIm_[slot] = static_cast<float>(h[k] * std::sin(w * double(k)));
  }
  pending_.assign(nTaps_ - 1, 0.0f);
  nextOut_ = nTaps_ - 1 + static_cast<std::size_t>(decim_) - 1;
  centre_ = Oscillator{};
  centre_.SetFrequency(-centreHz * decim_, rate);
}

void FrontEnd::Admit(const float* samples, std::size_t count) {
  const std::size_t start = pending_.size();
  pending_.insert(pending_.end(), samples, samples + count);
  float* in = pending_.data() + start;
  for (std::size_t i = 0; i < count; ++i) {
    const float x = in[i];
    in[i] = x != x ? 0.0f : x > kMaxInput ? kMaxInput : x < -kMaxInput ? -kMaxInput : x;
  }
}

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
  betweenOsc_ = Oscillator{};
  // In front of each boxcar a low-pass keeps what a neighbouring station's tone and keying
  // put into the boxcar's far-reaching side lobes out; the keying's main lobe passes, so the
  // boxcar still matches the bit.
  const auto count = static_cast<std::size_t>(std::lround(kToneLowPassBits * length)) | 1;
  const std::vector<double> h = LowPassTaps(count, kToneCutoffBaud / length);
  markLow_.Configure(h);
  spaceLow_.Configure(h);
  betweenLow_.Configure(h);
  markWide_.Resize(length);
  spaceWide_.Resize(length);
  alpha_ = 1.0 / (kLeakBits * length);
  filled_ = static_cast<long long>(count) + 2LL * length;
  wide_ = narrow_ = 0;
  count_ = 0;
  selective_ = false;
  markBox_.Resize(length);
  spaceBox_.Resize(length);
  betweenBox_.Resize(length);
  SetOffset(0);
}

void ToneDetector::Choose(ToneEnergies& e) {
  // Digital silence tells nothing; and while the filters fill after it (the start of a
  // recording, a sound card just opened) the plain and the selective ones rise at different
  // paces, which is no neighbour.
  if (!(e.mark + e.space > 0)) return;
  ++count_;
  const double a = alpha_ * double(count_) < 1 ? 1.0 / double(count_) : alpha_;
  wide_ += (e.mark + e.space - wide_) * a;
  narrow_ += (e.selectiveMark + e.selectiveSpace - narrow_) * a;
  // The plain boxcar is the better filter in noise; once it holds clearly more than the
  // selective one, what it holds beyond is another station's.
  if (count_ < filled_) return;
  if (wide_ > kLeakOn * narrow_) selective_ = true;
  if (wide_ < kLeakOff * narrow_) selective_ = false;
  if (selective_) {
    e.mark = e.selectiveMark;
    e.space = e.selectiveSpace;
  }
}

void ToneDetector::SetOffset(double offsetHz) {
  markOsc_.SetFrequency(-(markHz_ + offsetHz), rate_);
  spaceOsc_.SetFrequency(-(spaceHz_ + offsetHz), rate_);
  betweenOsc_.SetFrequency(-((markHz_ + spaceHz_) / 2 + offsetHz), rate_);
}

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
  const std::size_t size = line_.size();
  line_[head_] = z;
  const double r = std::sqrt(std::norm(z));
  const double limit = kBlankAbove * mean_;
  // The first samples only set the average.
  if (++count_ > 32 && r > limit) {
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
    // A run that ended within a click's length: taken out (it is all still in the line).
    // Samples just over the limit are cut down to it rather than zeroed: where the burst was
    // the crest of a strong station's tone beating with another, a hole would be a click of
    // its own.
    for (int k = 1; k <= run_; ++k) {
      cplx& v = line_[(head_ + size - static_cast<std::size_t>(k)) % size];
      const double m = std::sqrt(std::norm(v));
      v = m > kZeroAbove * runLimit_ ? cplx{} : v * std::min(1.0, runLimit_ / m);
    }
    run_ = 0;
    sum_ = 0;
    mean_ += (r - mean_) * std::max(alpha_, 1.0 / double(count_));
  }
  if (++head_ == size) head_ = 0;
  // The oldest sample, longest_ before this one.
  return line_[head_];
}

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
  // Until the filters and levels have seen a couple of bits the decisions mean nothing;
  // silence (a sound card just opened, the start of a recording) and the filters' faint
  // first response to what follows do not count.
  if (rm + rs > kSilentAmplitude) ++settle_;
  const bool settled = settle_ > settleNeeded_;
  return settled && norm > 1e-30 ? static_cast<float>(std::clamp(v / norm, -2.0, 2.0)) : 0.0f;
}

void Squelch::Configure(double openDb, double samplesPerBit) {
  // With a keyed signal S above the noise N in a tone filter, the difference of the two
  // filters' energies averages S + N e^{-S/2N} (the off tone's noise beats the on tone's
  // signal and noise that often); with noise alone, N. The filter between the tones holds N.
  auto difference = [](double db) {
    const double snr = std::pow(10.0, db / 10);
    return snr + std::exp(-snr / 2);
  };
  openRatio_ = difference(openDb);
  closeRatio_ = difference(openDb - kSquelchHysteresisDb);
  alpha_ = 1.0 / (kSquelchBits * samplesPerBit);
  tones_ = noise_ = 0;
  count_ = 0;
  open_ = false;
}

void Squelch::Update(ToneEnergies e) {
  ++count_;
  const double a = alpha_ * double(count_) < 1 ? 1.0 / double(count_) : alpha_;
  tones_ += (std::fabs(e.selectiveMark - e.selectiveSpace) - tones_) * a;
  noise_ += (e.between - noise_) * a;
  if (!(tones_ > 1e-30)) return;
  // Noise is judged only where this signal's tones are: a stronger station beside them puts
  // nothing between them. A steady carrier between the tones fills the noise filter and
  // keeps the squelch shut; one on a tone stays one-sided and frames nothing.
  if (tones_ >= openRatio_ * noise_) open_ = true;
  if (tones_ < closeRatio_ * noise_) open_ = false;
}

void FrequencyCorrection::Configure(double rate, double markHz, double spaceHz, double baud, double rangeHz) {
  baud_ = baud;
  const double nominalBit = rate / baud;
  // Spectrum over blocks of four bits, evaluated at each tone shifted by each candidate offset.
  len_ = (static_cast<std::size_t>(std::lround(4 * nominalBit)) + kLanes - 1) / kLanes * kLanes;
  offsets_.clear();
  kernRe_.clear();
  kernIm_.clear();
  power_.clear();
  re_.clear();
  im_.clear();
  blocks_ = 0;
  settling_ = false;
  skip_ = false;
  count_ = 0;
  offsetHz_ = 0;
  if (!(rangeHz > 0)) return;
  // The window's main lobe is several steps wide, so the peak is found between steps.
  const double step = std::clamp(baud / 6, 1.0, 10.0);
  const int n = static_cast<int>(std::floor(rangeHz / step));
  for (int k = -n; k <= n; ++k) offsets_.push_back(k * step);
  for (double rel : {markHz, spaceHz}) {
    for (double off : offsets_) {
      const double w = 2 * std::numbers::pi * (rel + off) / rate;
      for (std::size_t i = 0; i < len_; ++i) {
        const double hann = 0.5 - 0.5 * std::cos(2 * std::numbers::pi * (double(i) + 0.5) / double(len_));
        kernRe_.push_back(static_cast<float>(hann * std::cos(w * double(i))));
        kernIm_.push_back(static_cast<float>(-hann * std::sin(w * double(i))));
      }
    }
  }
  power_.assign(2 * offsets_.size(), 0.0);
}

bool FrequencyCorrection::estimated() const { return offsets_.empty() || blocks_ >= kAfcFirstEstimate; }

void FrequencyCorrection::Analyse() {
  const std::size_t nOff = offsets_.size();
  const double alpha = 0.15;
  for (std::size_t t = 0; t < 2; ++t) {
    for (std::size_t k = 0; k < nOff; ++k) {
      const float* kr = &kernRe_[(t * nOff + k) * len_];
      const float* ki = &kernIm_[(t * nOff + k) * len_];
      F4 r{}, q{};
      for (std::size_t i = 0; i < len_; i += kLanes) {
        const F4 a = Load4(&re_[i]), b = Load4(&im_[i]), c = Load4(kr + i), e = Load4(ki + i);
        r += a * c - b * e;
        q += a * e + b * c;
      }
      const float re = (r[0] + r[1]) + (r[2] + r[3]), im = (q[0] + q[1]) + (q[2] + q[3]);
      double& p = power_[t * nOff + k];
      p += (double(re) * re + double(im) * im - p) * alpha;
    }
  }
  re_.clear();
  im_.clear();
  if (++blocks_ < kAfcFirstEstimate) return;

  std::vector<double> sum(nOff);
  for (std::size_t k = 0; k < nOff; ++k) sum[k] = power_[k] + power_[nOff + k];
  std::vector<double> all(power_);
  std::nth_element(all.begin(), all.begin() + all.size() / 2, all.end());
  const double floor = all[all.size() / 2];
  const std::size_t best = static_cast<std::size_t>(std::max_element(sum.begin(), sum.end()) - sum.begin());
  // Only a clear pair of peaks moves the correction: in noise alone it stays where it is. A
  // maximum at the end of the range is no peak but a slope, such as a carrier outside the range
  // or between the tones shows, which the correction would take for either tone by turns.
  if (!(sum[best] > 6 * floor) || best == 0 || best + 1 == nOff) return;
  double target = offsets_[best];
  if (best > 0 && best + 1 < nOff) {
    const double a = sum[best - 1], b = sum[best], c = sum[best + 1];
    const double den = a - 2 * b + c;
    if (den < 0) target += 0.5 * (a - c) / den * (offsets_[1] - offsets_[0]);
  }
  settling_ = std::fabs(target - offsetHz_) > 0.25 * baud_;
  offsetHz_ += 0.5 * (target - offsetHz_);
}

void Diversity::Configure(int branches, double matchWindow, double unmatched) {
  branches_ = std::clamp(branches, 1, kMaxBranches);
  window_ = matchWindow;
  unmatched_ = unmatched;
  for (auto& q : queue_) q.clear();
}

bool Diversity::pending() const {
  for (int i = 0; i < branches_; ++i) {
    if (!queue_[i].empty()) return true;
  }
  return false;
}

double Diversity::DecidesAt() const {
  double first = std::numeric_limits<double>::infinity();
  bool all = true;
  for (int i = 0; i < branches_; ++i) {
    if (queue_[i].empty()) {
      all = false;
    } else {
      first = std::min(first, queue_[i].front().start);
    }
  }
  // With every queue holding characters the earliest is decided at once; otherwise when the
  // framers still empty can no longer deliver a partner.
  if (all) return -std::numeric_limits<double>::infinity();
  return first + window_;
}

void Diversity::Release(double settled, std::vector<FramedCharacter>& out) {
  std::size_t next[kMaxBranches] = {};
  for (;;) {
    // The earliest of the queues' heads.
    int a = -1;
    for (int i = 0; i < branches_; ++i) {
      if (next[i] < queue_[i].size() && (a < 0 || queue_[i][next[i]].start < queue_[a][next[a]].start)) a = i;
    }
    if (a < 0) break;
    const FramedCharacter& c = queue_[a][next[a]];
    // The other framers' heads that frame the same character; a framer with nothing queued
    // may still deliver one until `settled` passes it.
    int members[kMaxBranches];
    int n = 0;
    bool wait = false;
    for (int i = 0; i < branches_; ++i) {
      if (i == a) {
        members[n++] = i;
      } else if (next[i] < queue_[i].size()) {
        if (std::fabs(queue_[i][next[i]].start - c.start) <= window_) members[n++] = i;
      } else if (c.start + window_ >= settled) {
        wait = true;
      }
    }
    if (wait) break;
    // The code whose framings' confidence adds up highest (those reading wrong side count
    // nothing), ties to the single best framing.
    int best = -1;
    double bestVotes = 0;
    for (int j = 0; j < n; ++j) {
      const FramedCharacter& x = queue_[members[j]][next[members[j]]];
      double votes = 0;
      for (int k = 0; k < n; ++k) {
        const auto& y = queue_[members[k]][next[members[k]]];
        if (y.code != x.code) continue;
        votes += std::max(0.0, y.confidence);
      }
      const FramedCharacter* b = best < 0 ? nullptr : &queue_[members[best]][next[members[best]]];
      if (!b || votes > bestVotes || (votes == bestVotes && x.confidence > b->confidence)) {
        best = j;
        bestVotes = votes;
      }
    }
    const FramedCharacter& chosen = queue_[members[best]][next[members[best]]];
    if (n > 1 || chosen.confidence >= unmatched_) out.push_back(chosen);
    for (int j = 0; j < n; ++j) ++next[members[j]];
  }
  for (int i = 0; i < branches_; ++i) {
    queue_[i].erase(queue_[i].begin(), queue_[i].begin() + static_cast<std::ptrdiff_t>(next[i]));
  }
}

void Framer::Configure(const Frame& frame, double samplesPerBit, int filterLength) {
  frame_ = frame;
  nominalBit_ = samplesPerBit;
  bitLen_ = samplesPerBit;
  boxLen_ = filterLength;
  y_.clear();
  yBase_ = 0;
  state_ = State::Hunt;
  cursor_ = 1;
  needed_ = 0;
  realEnd_ = -1;
}

int Framer::BitsBeforeStop() const {
  return 1 + frame_.dataBits + (frame_.parity == Parity::None ? 0 : 1);
}

float Framer::Y(double p) const {
  const double fl = std::floor(p);
  const long long i = static_cast<long long>(fl);
  if (i < yBase_ || i + 1 >= End()) return 0.0f;
  const double f = p - fl;
  const std::size_t j = static_cast<std::size_t>(i - yBase_);
  return static_cast<float>(y_[j] * (1 - f) + y_[j + 1] * f);
}

// How well a character starting at t0 fits: the start bit should be space, the stop bit mark,
// and every data bit as far from the threshold as possible.
double Framer::Metric(double t0, double len) const {
  const int nb = BitsBeforeStop();
  double m = -Y(SamplePoint(t0, 0, len)) + Y(SamplePoint(t0, nb, len));
  for (int k = 1; k < nb; ++k) m += std::fabs(Y(SamplePoint(t0, k, len)));
  return m;
}

double Framer::BestStart(double from, double to, double len, double* metric) const {
  double best = from, bestM = -1e30;
  for (double t = std::ceil(from); t <= to; t += 1) {
    const double m = Metric(t, len);
    if (m > bestM) {
      bestM = m;
      best = t;
    }
  }
  if (metric) *metric = bestM;
  return best;
}

void Framer::Deliver(double t0, std::vector<FramedCharacter>& out) const {
  FramedCharacter c;
  for (int k = 0; k < frame_.dataBits; ++k) {
    if (Y(SamplePoint(t0, k + 1, bitLen_)) > 0) c.code |= static_cast<std::uint8_t>(1u << k);
  }
  c.start = t0;
  // The weakest bit's distance from the threshold, the start and stop bits on their own side.
  const int nb = BitsBeforeStop();
  double weakest = std::min(-Y(SamplePoint(t0, 0, bitLen_)), Y(SamplePoint(t0, nb, bitLen_)));
  for (int k = 1; k < nb; ++k) weakest = std::min(weakest, double(std::fabs(Y(SamplePoint(t0, k, bitLen_)))));
  c.confidence = weakest;
  out.push_back(c);
}

// The sender's speed: the bit length that best fits this character, smoothed over characters.
void Framer::TrackRate(double from, double to) {
  const double d = 0.02;
  double m[3];
  for (int i = 0; i < 3; ++i) BestStart(from, to, bitLen_ * (1 + (i - 1) * d), &m[i]);
  const double den = m[0] - 2 * m[1] + m[2];
  double est = 0;
  if (m[1] >= m[0] && m[1] >= m[2] && den < 0) {
    est = 0.5 * (m[0] - m[2]) / den;
  } else {
    est = m[0] > m[2] ? -1 : 1;
  }
  bitLen_ *= 1 + 0.1 * d * std::clamp(est, -1.0, 1.0);
  bitLen_ = std::clamp(bitLen_, 0.95 * nominalBit_, 1.05 * nominalBit_);
}

void Framer::Run(std::vector<FramedCharacter>& out) {
  const int nb = BitsBeforeStop();
  const double win = 0.5 * bitLen_;
  // Samples the framer must see before it can judge a character starting up to `t0`.
  auto reach = [&](double t0) { return static_cast<long long>(std::ceil(SamplePoint(t0, nb, bitLen_ * 1.02))) + 2; };
  // After Flush, a character counts only if its data bits were all received.
  auto received = [&](double t0) { return realEnd_ < 0 || SamplePoint(t0, nb - 1, bitLen_) <= double(realEnd_); };

  for (;;) {
    if (state_ == State::Locked) {
      // The flywheel's window, and beyond it a late start: an idle gap of half a bit to a bit
      // and a half between two characters.
      const double lateTo = expected_ + win + bitLen_;
      if (reach(lateTo) > End()) {
        needed_ = reach(lateTo);
        Trim();
        return;
      }
      // The idle-gap hypotheses below are weighed only on a clear signal: in deep noise the
      // start bit reads mark by chance often enough that they cost more than they find.
      const bool clear = clarity_ > kGapClarity;
      // Where the line still reads mark at the expected start, the start bit cannot have come
      // early: the early half of the window is left out, where a character one bit early may
      // fit nearly as well (its data bits read as clearly, only shifted).
      const float atExpected = Y(SamplePoint(expected_, 0, bitLen_));
      double best = BestStart(clear && atExpected > kPausedStart ? expected_ : expected_ - win, expected_ + win, bitLen_, nullptr);
      // A second hypothesis when the line still reads mark where the start bit should be: the
      // sender paused for part of a bit. The late start goes on only if it is framed clearly
      // and fits the whole character clearly better than anything in the flywheel's window.
      bool late = false;
      if (clear && atExpected > kClearStart) {
        double lateMetric = 0;
        const double lateStart = BestStart(expected_ + win, lateTo, bitLen_, &lateMetric);
        if (Y(SamplePoint(lateStart, 0, bitLen_)) < -kClearStart && Y(SamplePoint(lateStart, nb, bitLen_)) > 0 &&
            lateMetric - Metric(best, bitLen_) > kJumpMetric) {
          best = lateStart;
          late = true;
        }
      }
      // A character is there when the start bit, or a data bit, shows space where the
      // flywheel expects them; an idle line is mark throughout.
      double evidence = -Y(SamplePoint(expected_, 0, bitLen_));
      for (int k = 1; k < nb; ++k) evidence += std::max(0.0f, -Y(SamplePoint(expected_, k, bitLen_)));
      // A start bit that reads clearly mark where the flywheel expects it, with no frame near,
      // is an idle gap of half a bit or more: the next start is found by searching.
      const bool idle = !late && Y(SamplePoint(expected_, 0, bitLen_)) > kClearStart && !Framed(best);
      if (evidence > 0 && !idle && received(best)) {
        // Each character's own best fit pulls the flywheel gently; a big step (an idle gap
        // shorter than a bit, or the first characters after lock) is taken whole.
        const double err = best - expected_;
        const double smooth = expected_ + kTimingGain * err;
        // A start bit that reads mark where the flywheel expected it, and a better fit later:
        // the sender paused for part of a bit, and the late start is taken whole however few
        // bits change across it (each wrong bit costs the fit only about one).
        const bool paused = clear && atExpected > kPausedStart && err > kJumpBits * bitLen_ &&
                            Metric(best, bitLen_) - Metric(smooth, bitLen_) > kPausedMetric;
        const bool jump = late || paused || sinceLock_ < 3 ||
                          (std::fabs(err) > kJumpBits * bitLen_ &&
                           Metric(best, bitLen_) - Metric(smooth, bitLen_) > kJumpMetric);
        const double t0 = jump ? best : smooth;
        if (!jump) {
          period_ = std::clamp(period_ + kPeriodGain * err, 0.9 * FrameBits() * bitLen_, 1.1 * FrameBits() * bitLen_);
        }
        Deliver(t0, out);
        clarity_ += (out.back().confidence - clarity_) * kClarityGain;
        ++sinceLock_;
        const bool framed = Framed(t0);
        if (framed) TrackRate(t0 - 0.2 * bitLen_, t0 + 0.2 * bitLen_);
        // Framing errors close together mean the flywheel is turning on the wrong edge.
        framingErrors_ = 0.6 * framingErrors_ + (framed ? 0.0 : 1.0);
        if (framingErrors_ > 1.5) {
          state_ = State::Hunt;
          cursor_ = std::max(yBase_ + 1, static_cast<long long>(std::floor(t0 + 0.5 * bitLen_)));
          continue;
        }
        expected_ = t0 + period_;
        continue;
      }
      state_ = State::Hunt;
      cursor_ = std::max(yBase_ + 1, static_cast<long long>(std::floor(expected_ - win)));
    }

    // Hunt: the next place where the decisions turn from mark to space.
    long long n = cursor_;
    const long long end = End();
    while (n < end && !(y_[std::size_t(n - 1 - yBase_)] >= 0 && y_[std::size_t(n - yBase_)] < 0)) ++n;
    if (n >= end) {
      cursor_ = n;
      needed_ = n;
      Trim();
      return;
    }
    if (realEnd_ >= 0 && n > realEnd_) {
      cursor_ = n + 1;
      continue;
    }
    // The decisions cross zero when the filter covers half of the start bit.
    const double edge = double(n) - boxLen_ / 2.0;
    if (reach(edge + win) > end) {
      cursor_ = n;
      needed_ = reach(edge + win);
      return;
    }
    const double t0 = BestStart(edge - win, edge + win, bitLen_, nullptr);
    // A start found by searching must be clear; the flywheel is more lenient later.
    const bool framed = Y(SamplePoint(t0, 0, bitLen_)) < -kClearStart && Y(SamplePoint(t0, nb, bitLen_)) > 0;
    if (!framed || !received(t0)) {
      cursor_ = n + 1;
      continue;
    }
    Deliver(t0, out);
    clarity_ = out.back().confidence;
    state_ = State::Locked;
    period_ = FrameBits() * bitLen_;
    expected_ = t0 + period_;
    sinceLock_ = 0;
    framingErrors_ = 0;
  }
}

// Drops decisions the framer can no longer look back to.
void Framer::Trim() {
  const long long keep = (state_ == State::Hunt ? cursor_ : static_cast<long long>(expected_)) - 4 * boxLen_;
  if (keep - yBase_ < 1 << 16) return;
  y_.erase(y_.begin(), y_.begin() + (keep - yBase_));
  yBase_ = keep;
}

void Framer::Flush(long long lag, std::vector<FramedCharacter>& out) {
  // Everything received so far, plus the filters' delay, is signal; after it the decisions
  // are neutral, enough of them to finish any character under way.
  realEnd_ = End() - 1 + lag;
  const long long pad = static_cast<long long>(std::ceil((FrameBits() + 3) * bitLen_)) + boxLen_;
  for (long long i = 0; i < pad; ++i) Push(0.0f, out);
  Run(out);
  state_ = State::Hunt;
  cursor_ = End();
  realEnd_ = -1;
}

}  // namespace layers

using namespace layers;

struct Demodulator::Impl {
  double rate = 0;
  Tones tones;
  DemodulatorOptions options;
  Frame frame{45.45, 5, 1.5, Parity::None, false};
  double centreHz = 0;
  double markRel = 0, spaceRel = 0;  // tones relative to the centre, as they are on the air

  FrontEnd frontEnd;
  NoiseBlanker blanker;
  LowPass narrow;  // after the blanker, the baseband down to the passband
  ToneDetector detector;
  FrequencyCorrection afc;
  Squelch squelch;
  // Three decision paths from the same tone energies: levels averaged over several bits (best
  // in steady noise), levels that follow a fading signal within a couple of bits, and the plain
  // difference of the two envelopes. The first two weigh each tone by its level, which rides
  // through a tone sinking into the noise but misreads bits while a level is stale after a
  // quick fade; the third has no threshold to go stale and misreads only tones lost in noise.
  // Each has its own framer; per character the code with the most confidence behind it goes on
  // (the two level-weighted paths fail together, so a plain majority would side with them).
  LevelTracker slowLevel, fastLevel, plainLevel;
  Framer slowFramer, fastFramer, plainFramer;
  Diversity diversity;
  std::vector<FramedCharacter> slowFramed, fastFramed, plainFramed;  // scratch
  std::vector<FramedCharacter> framed;  // scratch
  // Characters on their way out, with the decision count when they were framed. Those framed
  // before the correction's first estimate are held: the tone filters may have been off the
  // signal, so they wait for that estimate and go only if it confirms the tuning. Those framed
  // while the squelch is shut wait: a signal opens the squelch only after its first
  // characters, so they go out if it opens soon after them and are dropped otherwise.
  struct Pending {
    std::uint8_t code;
    long long from, at;  // where the character began and ended, in decisions
    double confidence;
  };
  std::vector<Pending> held, waiting;
  long long decisionCount = 0;
  long long waitLimit = 0;
  double frameLength = 0;  // decisions a character takes at the nominal speed
  int filterLength = 1;
  std::vector<long long> afcJumps;  // decisions at which the correction stepped far, recent ones
  double lastOffsetHz = 0;
  bool AcrossAfcJump(const FramedCharacter& c) const;
  // Decisions at which the squelch opened or shut, recent ones: characters reach the gate a
  // couple of frames after they end (the diversity merge waits for every framer), and the
  // squelch is judged as it stood when each ended.
  std::vector<std::pair<long long, bool>> squelchChanges;
  bool squelchWasOpen = false;
  bool SquelchOpenAt(double at) const;
  void Squelched(const Pending& p, std::vector<std::uint8_t>& codes);
  void ReleaseWaiting(std::vector<std::uint8_t>& codes);
  void Merge(double settled, std::vector<std::uint8_t>& codes);

  void Configure();
  void Baseband(cplx z, std::vector<std::uint8_t>& codes);
  void Pass(std::vector<std::uint8_t>& codes);
};

void Demodulator::Impl::Configure() {
  const double baud = frame.baud;
  const double range = options.afc ? options.afcRangeHz : 0.0;
  // Decimate to about 16 samples a bit, enough for timing since the decisions are
  // interpolated, or more if the tones, the AFC range and the keying sidebands need it.
  const double passband = tones.shiftHz / 2 + range + baud;
  frontEnd.Configure(rate, centreHz, std::max(kSamplesPerBit * baud, 3 * passband), passband);
  const double rateD = frontEnd.outputRate();
  const double nominalBit = rateD / baud;
  const int boxLen = std::max(2, static_cast<int>(std::lround(nominalBit)));
  blanker.Configure(nominalBit);
  // After the clicks are out (a long filter would smear them), the band is narrowed to the
  // passband: a strong station beside it stays out of the frequency correction's view and
  // of the tone filters' far side lobes.
  const auto narrowCount = static_cast<std::size_t>(std::ceil(kBlackmanEdge * rateD / kNarrowEdgeHz)) | 1;
  narrow.Configure(LowPassTaps(narrowCount, std::min(0.5, (passband + kNarrowEdgeHz / 2) / rateD)));
  detector.Configure(rateD, markRel, spaceRel, boxLen);
  // The tone filters fill within a bit once energy reaches them (the selective ones are not
  // used until they have filled).
  const int settle = boxLen;
  slowLevel.Configure(nominalBit, settle, kSlowTrackBits);
  fastLevel.Configure(nominalBit, settle, kFastTrackBits);
  plainLevel.Configure(nominalBit, settle, kFastTrackBits, true);
  squelch.Configure(options.squelchDb > 0 ? options.squelchDb : kPresenceDb, nominalBit);
  afc.Configure(rateD, markRel, spaceRel, baud, range);
  held.clear();
  waiting.clear();
  decisionCount = 0;
  const double frameBits = 1 + frame.dataBits + (frame.parity == Parity::None ? 0 : 1) + frame.stopBits;
  frameLength = frameBits * nominalBit;
  waitLimit = static_cast<long long>(kSquelchWaitFrames * frameLength);
  filterLength = boxLen;
  afcJumps.clear();
  lastOffsetHz = 0;
  squelchChanges.clear();
  squelchWasOpen = false;
  slowFramer.Configure(frame, nominalBit, boxLen);
  fastFramer.Configure(frame, nominalBit, boxLen);
  plainFramer.Configure(frame, nominalBit, boxLen);
  // Framings of one character differ by a fraction of a bit; a character found by one framer
  // alone goes on unless it reads clearly wrong.
  diversity.Configure(3, 0.5 * frameLength, kUnmatchedConfidence);
}

void Demodulator::Impl::Baseband(cplx z, std::vector<std::uint8_t>& codes) {
  z = narrow.Push(blanker.Push(z));
  if (afc.Push(z)) {
    detector.SetOffset(afc.offsetHz());
    if (std::fabs(afc.offsetHz() - lastOffsetHz) > kAfcJumpBaud * frame.baud) {
      // Jumps older than a few characters can no longer touch anything the framers deliver.
      const auto old = std::remove_if(afcJumps.begin(), afcJumps.end(),
                                      [&](long long at) { return double(decisionCount - at) > 4 * frameLength; });
      afcJumps.erase(old, afcJumps.end());
      afcJumps.push_back(decisionCount);
    }
    lastOffsetHz = afc.offsetHz();
    if (!held.empty() && afc.estimated()) {
      if (!afc.settling()) {
        for (const Pending& p : held) Squelched(p, codes);
      }
      held.clear();
    }
  }
  const ToneEnergies e = detector.Push(z);
  squelch.Update(e);
  ++decisionCount;
  if (squelch.open() != squelchWasOpen) {
    squelchWasOpen = squelch.open();
    const auto stale = std::find_if(squelchChanges.begin(), squelchChanges.end(), [&](const auto& change) {
      return double(decisionCount - change.first) < 6 * frameLength;
    });
    squelchChanges.erase(squelchChanges.begin(), stale);
    squelchChanges.emplace_back(decisionCount, squelchWasOpen);
  }
  if (!waiting.empty()) ReleaseWaiting(codes);
  const ToneAmplitudes amplitudes = Amplitudes(e);
  slowFramer.Push(slowLevel.Decide(amplitudes), slowFramed);
  fastFramer.Push(fastLevel.Decide(amplitudes), fastFramed);
  plainFramer.Push(plainLevel.Decide(amplitudes), plainFramed);
  const double settled = double(decisionCount) - 2 * frameLength;
  if (slowFramed.empty() && fastFramed.empty() && plainFramed.empty() && !(settled > diversity.DecidesAt())) return;
  Merge(settled, codes);
}

void Demodulator::Impl::ReleaseWaiting(std::vector<std::uint8_t>& codes) {
  if (!squelch.open()) {
    // Characters reach the gate up to a few frames after they end; those the squelch can no
    // longer open for in time are dropped.
    std::size_t stale = 0;
    while (stale < waiting.size() && double(decisionCount - waiting[stale].at) > waitLimit + 4 * frameLength) ++stale;
    waiting.erase(waiting.begin(), waiting.begin() + static_cast<std::ptrdiff_t>(stale));
    return;
  }
  long long openedAt = 0;
  for (const auto& change : squelchChanges) {
    if (change.second) openedAt = change.first;
  }
  for (const Pending& p : waiting) {
    if (openedAt - p.at <= waitLimit && p.confidence >= kWaitingConfidence) codes.push_back(p.code);
  }
  waiting.clear();
}

// The framers' characters into the diversity merge; what it settles goes on.
void Demodulator::Impl::Merge(double settled, std::vector<std::uint8_t>& codes) {
  for (const FramedCharacter& c : slowFramed) diversity.Add(0, c);
  for (const FramedCharacter& c : fastFramed) diversity.Add(1, c);
  for (const FramedCharacter& c : plainFramed) diversity.Add(2, c);
  slowFramed.clear();
  fastFramed.clear();
  plainFramed.clear();
  diversity.Release(settled, framed);
  if (!framed.empty()) Pass(codes);
}

// Characters from the framer go out while the squelch is open and the frequency correction is
// on the signal.
void Demodulator::Impl::Pass(std::vector<std::uint8_t>& codes) {
  for (const FramedCharacter& c : framed) {
    if (afc.settling() || AcrossAfcJump(c)) continue;
    const Pending p{c.code, static_cast<long long>(c.start), static_cast<long long>(c.start + frameLength + filterLength),
                    c.confidence};
    if (!afc.estimated()) {
      held.push_back(p);
    } else {
      Squelched(p, codes);
    }
  }
  framed.clear();
}

bool Demodulator::Impl::SquelchOpenAt(double at) const {
  bool open = squelch.open();
  // The state after the last change at or before `at`; before the first change kept, the
  // opposite of that change.
  for (auto it = squelchChanges.rbegin(); it != squelchChanges.rend(); ++it) {
    open = !it->second;
    if (double(it->first) <= at) return it->second;
  }
  return open;
}

void Demodulator::Impl::Squelched(const Pending& p, std::vector<std::uint8_t>& codes) {
  // A character begun before the squelch opened may be one framed from noise up to the signal's
  // first mark: it waits like those framed while the squelch was shut.
  if (options.squelchDb > 0 && !(SquelchOpenAt(double(p.from)) && SquelchOpenAt(double(p.at)))) {
    waiting.push_back(p);
    return;
  }
  // What waits came before this character.
  if (!waiting.empty()) ReleaseWaiting(codes);
  codes.push_back(p.code);
}

bool Demodulator::Impl::AcrossAfcJump(const FramedCharacter& c) const {
  for (long long at : afcJumps) {
    if (double(at) >= c.start - filterLength && double(at) <= c.start + frameLength + filterLength) return true;
  }
  return false;
}

Demodulator::Demodulator(double sampleRate, const Tones& tones, const DemodulatorOptions& options)
    : impl_(std::make_unique<Impl>()) {
  Impl& d = *impl_;
  d.rate = sampleRate > 0 ? sampleRate : 8000;
  d.tones = tones;
  d.options = options;
  d.centreHz = (tones.MarkOnAir() + tones.SpaceOnAir()) / 2;
  d.markRel = tones.MarkOnAir() - d.centreHz;
  d.spaceRel = tones.SpaceOnAir() - d.centreHz;
  d.Configure();
}

Demodulator::~Demodulator() = default;

void Demodulator::SetFrame(const Frame& frame) {
  if (!(frame.baud > 0) || frame.dataBits < 1 || frame.dataBits > 8) return;
  impl_->frame = frame;
  impl_->Configure();
}

void Demodulator::Process(const float* samples, std::size_t count, std::vector<std::uint8_t>& codes) {
  Impl& d = *impl_;
  d.frontEnd.Process(samples, count, [&](cplx z) { d.Baseband(z, codes); });
}

void Demodulator::Flush(std::vector<std::uint8_t>& codes) {
  Impl& d = *impl_;
  // What the blanker and the filters after it still hold is pushed through with silence; the
  // front end's own delay the framers make up for.
  const int held = d.blanker.Delay() + d.narrow.Delay() + d.detector.Delay();
  for (int i = 0; i < held; ++i) d.Baseband({}, codes);
  const long long lag = d.frontEnd.Delay();
  d.slowFramer.Flush(lag, d.slowFramed);
  d.fastFramer.Flush(lag, d.fastFramed);
  d.plainFramer.Flush(lag, d.plainFramed);
  d.Merge(1e300, codes);
  // Too short an input for the correction to judge: what was received stands, if the
  // squelch lets it.
  for (const Impl::Pending& p : d.held) d.Squelched(p, codes);
  d.held.clear();
  if (!d.waiting.empty()) d.ReleaseWaiting(codes);
  d.waiting.clear();
}

double Demodulator::FrequencyOffsetHz() const { return impl_->afc.offsetHz(); }

bool Demodulator::SignalPresent() const { return impl_->squelch.open(); }

}  // namespace modem
