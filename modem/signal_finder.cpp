// Passband signal finder: Hann-windowed FFT frames at half overlap, each bin's power smoothed
// over about a second, and a search of the smoothed spectrum for tone pairs.
#include "modem/signal_finder.h"

#include <algorithm>
#include <cmath>
#include <deque>
#include <memory>
#include <numbers>

#include "modem/demod_layers.h"

namespace modem {
namespace {

constexpr double kPi = std::numbers::pi;
// Bins at most this wide: a tone and its keying sidebands span several, and the shift many.
constexpr double kMaxBinHz = 8.0;
// Time constant of the smoothed spectrum, seconds: under a second of keying fills in both tones, and a station gone
// fades out within seconds.
constexpr double kSmoothingSeconds = 0.7;
// The middle of the shift stands at most this part of the weaker tone's level (a dip between).
constexpr double kDip = 0.5;
// Time constant of the frame-to-frame statistics, seconds, and the correlation between the
// two tones' frame powers a pair needs: a keyed signal's tones take turns (about -0.3 to -0.6
// here, frames being several bits long), two stations' tones or noise do not (about 0).
constexpr double kAlternationSeconds = 3.0;
constexpr double kMaxAlternation = -0.1;
// The local floor under a bin: the level that this share of the bins this far either side lie
// below (the gaps between stations and the dips between a station's tones), times the ratio of
// the median to that level in noise alone (the smoothed spectrum of noise spreads about +-1 dB).
constexpr double kLocalFloorHz = 250, kLocalShare = 0.2, kShareToMedian = 1.25;
// Points at which the local floor is worked out within that reach.
constexpr std::ptrdiff_t kLocalFloorPoints = 4;
// Frames before anything is reported: the statistics need a few to mean anything.
constexpr int kFirstFrames = 8;

// The keying check: speeds tried, relative to the programmed one (the framer follows a sender
// up to 5% off), and what a station must show: enough edges, intervals leaning to the half-bit
// grid (a clean signal fits about 0.9, one at -6 dB about 0.2 with its edges scattered by the
// noise, keying at a speed in between whole and half steps zero or below), few intervals of
// half a bit (a signal keyed about twice as fast has many) and some of one
// bit (one keyed at half the speed has none).
constexpr double kSlowest = 0.95, kFastest = 1.05, kSpeedStep = 0.005;
constexpr int kMinIntervals = 10;
constexpr double kMinFit = 0.1, kMaxHalfBits = 0.2, kMinOneBit = 0.1;
// An edge is counted when the difference, having stood beyond this part of its mean magnitude
// on one side, reaches as far on the other: noise riding on one steady tone makes none.
constexpr double kEdgeHysteresis = 0.5;
// A tone's strength is read as the amplitude this share of its values lie under: about its
// level while on, keyed or steady.
constexpr double kStrongShare = 0.9;

}  // namespace

bool Keying::AtSpeed() const {
  return intervals >= kMinIntervals && fit >= kMinFit && halfBits <= kMaxHalfBits && oneBit >= kMinOneBit;
}

namespace {

// The keying filters' rate and bit length for `signal`, and the filters set up on it: tone
// filters half a bit long, so that a bit of a signal keyed twice as fast still swings the
// difference across zero, and an edge is placed to within a fraction of a bit.
struct KeyingChain {
  layers::FrontEnd front;
  layers::ToneDetector detector;
  bool selective = false;  // the selective tone filters' output
  double bit = 0;          // decimated samples a bit
  std::size_t decim = 1;   // input samples per decimated sample
};

void Configure(KeyingChain& f, double sampleRate, const FoundSignal& signal, const Frame& frame,
               KeyingFilters filters) {
  const double centre = (signal.markHz + signal.spaceHz) / 2;
  // The decimated rate keeps both tones and their keying inside the band (a wide shift needs
  // more than the 16 samples a bit).
  const double passband = std::fabs(signal.spaceHz - signal.markHz) / 2 + frame.baud;
  f.front = layers::FrontEnd{};
  f.front.Configure(sampleRate, centre, std::max(16 * frame.baud, 3 * passband), passband);
  const double rateD = f.front.outputRate();
  f.bit = rateD / frame.baud;
  f.decim = static_cast<std::size_t>(std::lround(sampleRate / rateD));
  // The selective filters' low-pass is laid out for a whole bit, so that it reaches as far as
  // the demodulator's: a neighbour's tone 80 Hz off is 40 dB down.
  f.selective = filters == KeyingFilters::kSelective;
  f.detector = layers::ToneDetector{};
  f.detector.Configure(rateD, signal.markHz - centre, signal.spaceHz - centre,
                       std::max(2, static_cast<int>(std::lround(f.bit / 2))),
                       f.selective ? static_cast<int>(std::lround(f.bit)) : 0);
}

// The mark and space amplitudes of `count` samples, appended to `d`.
template <class Out>
void Amplitudes(KeyingChain& f, const float* audio, std::size_t count, Out& d) {
  f.front.Process(audio, count, [&](layers::cplx z) {
    const layers::ToneEnergies e = f.detector.Push(z);
    d.push_back(f.selective ? layers::ToneAmplitudes{std::sqrt(e.selectiveMark), std::sqrt(e.selectiveSpace)}
                            : layers::Amplitudes(e));
  });
}

// The amplitude of the mark (or the space) that `share` of `a` after the first `skip` lie
// under.
template <class Seq>
double Percentile(const Seq& a, std::size_t skip, bool mark, double share) {
  if (a.size() <= skip) return 0;
  std::vector<double> v;
  v.reserve(a.size() - skip);
  for (std::size_t i = skip; i < a.size(); ++i) v.push_back(mark ? a[i].mark : a[i].space);
  const auto at = static_cast<std::ptrdiff_t>(share * double(v.size() - 1));
  std::nth_element(v.begin(), v.begin() + at, v.end());
  return v[static_cast<std::size_t>(at)];
}

// What the edges are read from: the difference of mark and space, or one tone alone against
// the middle of its levels on and off (the amplitudes a tenth of the time above and below).
template <class Seq>
std::vector<double> Differences(const Seq& a, std::size_t skip, ToneUse use) {
  std::vector<double> d;
  d.reserve(a.size());
  if (use == ToneUse::kBoth) {
    for (const layers::ToneAmplitudes& x : a) d.push_back(x.mark - x.space);
    return d;
  }
  const bool mark = use == ToneUse::kMarkOnly;
  for (const layers::ToneAmplitudes& x : a) d.push_back(mark ? x.mark : x.space);
  if (d.size() <= skip) return d;
  const double middle = (Percentile(a, skip, mark, 0.1) + Percentile(a, skip, mark, 0.9)) / 2;
  for (double& v : d) v -= middle;
  return d;
}

// The keying from the tones' amplitudes `a`, `bit` samples a bit.
template <class Seq>
Keying KeyingOf(const Seq& a, double bit, ToneUse use = ToneUse::kBoth) {
  Keying k;
  // The filters' first half bit is them filling.
  const std::size_t skip = std::min(a.size(), static_cast<std::size_t>(bit));
  const std::vector<double> d = Differences(a, skip, use);
  double mean = 0;
  for (std::size_t i = skip; i < d.size(); ++i) mean += std::fabs(d[i]);
  if (d.size() <= skip) return k;
  mean /= double(d.size() - skip);
  const double h = kEdgeHysteresis * mean;
  if (!(h > 0)) return k;
  // Edges: the last zero crossing (interpolated) before the difference, coming from beyond h
  // on one side, reaches h on the other.
  std::vector<double> edges;
  int side = 0;
  double crossing = -1;
  for (std::size_t i = skip + 1; i < d.size(); ++i) {
    if ((d[i - 1] < 0) != (d[i] < 0)) crossing = double(i - 1) + d[i - 1] / (d[i - 1] - d[i]);
    const int now = d[i] > h ? 1 : d[i] < -h ? -1 : 0;
    if (now == 0 || now == side) continue;
    if (side != 0 && crossing >= 0) edges.push_back(crossing);
    side = now;
  }
  std::vector<double> intervals;  // in bits at the programmed speed
  for (std::size_t i = 1; i < edges.size(); ++i) {
    const double b = (edges[i] - edges[i - 1]) / bit;
    if (b <= 8.5) intervals.push_back(b);
  }
  k.intervals = static_cast<int>(intervals.size());
  if (intervals.empty()) return k;
  k.fit = -2;
  for (double speed = kSlowest; speed <= kFastest + 1e-9; speed += kSpeedStep) {
    double fit = 0;
    for (double b : intervals) fit += std::cos(4 * kPi * b * speed);
    fit /= double(intervals.size());
    if (fit > k.fit) {
      k.fit = fit;
      k.speed = speed;
    }
  }
  int half = 0, one = 0;
  for (double b : intervals) {
    half += b * k.speed > 0.25 && b * k.speed < 0.75;
    one += b * k.speed >= 0.75 && b * k.speed < 1.25;
  }
  k.halfBits = double(half) / double(intervals.size());
  k.oneBit = double(one) / double(intervals.size());
  if (use != ToneUse::kBoth) {
    // How strong the tone not read is: beside a station's own tone, near the noise beside
    // another station's tone that happens to lie on one of ours.
    const double read = Percentile(a, skip, use == ToneUse::kMarkOnly, kStrongShare);
    k.beside = read > 0 ? Percentile(a, skip, use != ToneUse::kMarkOnly, kStrongShare) / read : 0;
  }
  return k;
}

}  // namespace

Keying MeasureKeying(const float* audio, std::size_t count, double sampleRate, const FoundSignal& signal,
                     const Frame& frame, KeyingFilters filters) {
  if (!(frame.baud > 0) || count == 0) return {};
  KeyingChain f;
  Configure(f, sampleRate, signal, frame, filters);
  std::vector<layers::ToneAmplitudes> a;
  a.reserve(count / f.decim + 1);
  Amplitudes(f, audio, count, a);
  return KeyingOf(a, f.bit);
}

struct KeyingMeter::State {
  KeyingChain filters;
  FoundSignal signal{};
  Frame frame{};
  long long fedTo = 0;  // samples fed, counted as the caller counts them
  std::deque<layers::ToneAmplitudes> a;
};

KeyingMeter::KeyingMeter() = default;
KeyingMeter::~KeyingMeter() = default;

Keying KeyingMeter::Measure(const float* audio, std::size_t count, long long end, double sampleRate,
                            const FoundSignal& signal, const Frame& frame, ToneUse use) {
  if (!(frame.baud > 0) || count == 0) return {};
  const long long begin = end - static_cast<long long>(count);
  // Tones that moved a little (the frequency correction following the signal) are the same
  // to filters half a bit wide; the filters start over on the audio given when they moved
  // further, or the audio no longer joins what they have had.
  const double tolerance = std::min(kKeyingRetuneHz, std::fabs(signal.spaceHz - signal.markHz) / 20);
  // One tone alone is read through the selective filters: the other station's tone, beside the
  // one not read, stays out of it. Each kind of filters keeps its own state, so that reading
  // both tones and one alone in turn does not start either over.
  const KeyingFilters filters = use == ToneUse::kBoth ? KeyingFilters::kPlain : KeyingFilters::kSelective;
  std::unique_ptr<State>& state = states_[filters == KeyingFilters::kSelective ? 1 : 0];
  const bool same = state && state->frame == frame && std::fabs(state->signal.markHz - signal.markHz) <= tolerance &&
                    std::fabs(state->signal.spaceHz - signal.spaceHz) <= tolerance && state->fedTo >= begin &&
                    state->fedTo <= end;
  if (!same) {
    if (!state) state = std::make_unique<State>();
    Configure(state->filters, sampleRate, signal, frame, filters);
    state->signal = signal;
    state->frame = frame;
    state->fedTo = begin;
    state->a.clear();
  }
  State& s = *state;
  Amplitudes(s.filters, audio + (s.fedTo - begin), static_cast<std::size_t>(end - s.fedTo), s.a);
  s.fedTo = end;
  // As many amplitudes as the audio given makes.
  const std::size_t keep = count / s.filters.decim;
  while (s.a.size() > keep) s.a.pop_front();
  return KeyingOf(s.a, s.filters.bit, use);
}

SignalFinder::SignalFinder(double sampleRate, const Tones& tones, double lowHz, double highHz) : tones_(tones) {
  size_ = 64;
  while (sampleRate / double(size_) > kMaxBinHz) size_ *= 2;
  hop_ = size_ / 2;
  binHz_ = sampleRate / double(size_);
  firstBin_ = static_cast<std::size_t>(std::max(1.0, std::floor(lowHz / binHz_)));
  lastBin_ = std::min(size_ / 2 - 1, static_cast<std::size_t>(std::ceil(std::min(highHz, sampleRate / 2) / binHz_)));
  window_.resize(size_);
  for (std::size_t i = 0; i < size_; ++i)
    window_[i] = static_cast<float>(0.5 - 0.5 * std::cos(2 * kPi * (double(i) + 0.5) / double(size_)));
  input_.assign(size_, 0.0f);
  fft_ = Fft<double>(size_ / 2);
  half_.resize(size_ / 2);
  twiddle_.resize(size_ / 2);
  for (std::size_t i = 0; i < size_ / 2; ++i) twiddle_[i] = std::polar(1.0, -2 * kPi * double(i) / double(size_));
  smoothed_.assign(lastBin_ - firstBin_ + 1, 0.0);
  shiftBins_ = static_cast<std::size_t>(std::lround(std::fabs(tones.shiftHz) / binHz_));
  mean_.assign(smoothed_.size(), 0.0);
  square_.assign(smoothed_.size(), 0.0);
  cross_.assign(smoothed_.size(), 0.0);
  frame_.assign(smoothed_.size() + shiftBins_, 0.0);
  windowSum_.assign(smoothed_.size(), 0.0);
  alpha_ = double(hop_) / (sampleRate * kSmoothingSeconds);
  slowAlpha_ = double(hop_) / (sampleRate * kAlternationSeconds);
}

void SignalFinder::Process(const float* samples, std::size_t count) {
  while (count > 0) {
    const std::size_t n = std::min(count, hop_ - fresh_);
    // The newest samples go at the end of the frame buffer.
    std::move(input_.begin() + static_cast<std::ptrdiff_t>(n), input_.end(), input_.begin());
    std::copy_n(samples, n, input_.end() - static_cast<std::ptrdiff_t>(n));
    samples += n;
    count -= n;
    fresh_ += n;
    if (fresh_ == hop_) {
      fresh_ = 0;
      Frame();
    }
  }
}

void SignalFinder::Frame() {
  // A real frame of N samples as N/2 complex ones (even samples real, odd imaginary): half
  // the work of a complex FFT of the frame, unpicked afterwards for the bins wanted.
  const std::size_t half = size_ / 2;
  for (std::size_t i = 0; i < half; ++i) {
    half_[i] = {double(input_[2 * i] * window_[2 * i]), double(input_[2 * i + 1] * window_[2 * i + 1])};
  }
  fft_.Transform(half_.data());
  auto bin = [&](std::size_t k) {
    const std::complex<double> z = half_[k % half], zc = std::conj(half_[(half - k % half) % half]);
    const std::complex<double> even = (z + zc) * 0.5, odd = (z - zc) * std::complex<double>(0, -0.5);
    return even + twiddle_[k] * odd;
  };
  // The first frames fill the average as a running mean, so the spectrum means something early.
  ++frames_;
  const double a = std::max(alpha_, 1.0 / frames_);
  const double slow = std::max(slowAlpha_, 1.0 / frames_);
  ++windowFrames_;
  for (std::size_t i = 0; i < frame_.size(); ++i) {
    const std::size_t k = firstBin_ + i;
    frame_[i] = k < half ? std::norm(bin(k)) : 0.0;
  }
  for (std::size_t i = 0; i < smoothed_.size(); ++i) {
    const double p = frame_[i];
    smoothed_[i] += (p - smoothed_[i]) * a;
    windowSum_[i] += p;
    mean_[i] += (p - mean_[i]) * slow;
    square_[i] += (p * p - square_[i]) * slow;
    cross_[i] += (p * frame_[i + shiftBins_] - cross_[i]) * slow;
  }
}

double SignalFinder::At(double bin) const {
  const double i = bin - double(firstBin_);
  if (i <= 0) return smoothed_.front();
  const auto whole = static_cast<std::size_t>(i);
  if (whole + 1 >= smoothed_.size()) return smoothed_.back();
  const double f = i - double(whole);
  return smoothed_[whole] * (1 - f) + smoothed_[whole + 1] * f;
}

double SignalFinder::Alternation(std::size_t k) const {
  const std::size_t i = k - firstBin_, j = i + shiftBins_;
  if (j >= mean_.size()) return 0;
  const double vi = square_[i] - mean_[i] * mean_[i], vj = square_[j] - mean_[j] * mean_[j];
  if (vi <= 0 || vj <= 0) return 0;
  return (cross_[i] - mean_[i] * mean_[j]) / std::sqrt(vi * vj);
}

std::vector<double> SignalFinder::TakeWindow() {
  std::vector<double> mean;
  if (windowFrames_ == 0) return mean;
  mean.resize(windowSum_.size());
  for (std::size_t i = 0; i < mean.size(); ++i) mean[i] = windowSum_[i] / windowFrames_;
  std::fill(windowSum_.begin(), windowSum_.end(), 0.0);
  windowFrames_ = 0;
  return mean;
}

double SignalFinder::NoiseFloor() const {
  std::vector<double> sorted = smoothed_;
  auto mid = sorted.begin() + static_cast<std::ptrdiff_t>(sorted.size() / 2);
  std::nth_element(sorted.begin(), mid, sorted.end());
  return *mid;
}

double SignalFinder::LocalFloorAt(std::ptrdiff_t i, double median) const {
  const auto size = static_cast<std::ptrdiff_t>(smoothed_.size());
  const auto reach = static_cast<std::ptrdiff_t>(std::lround(kLocalFloorHz / binHz_));
  std::vector<double> around(smoothed_.begin() + std::clamp<std::ptrdiff_t>(i - reach, 0, size),
                             smoothed_.begin() + std::clamp<std::ptrdiff_t>(i + reach + 1, 0, size));
  if (around.empty()) return median;
  const auto nth = around.begin() + static_cast<std::ptrdiff_t>(double(around.size()) * kLocalShare);
  std::nth_element(around.begin(), nth, around.end());
  return std::min(median, *nth * kShareToMedian);
}

double SignalFinder::PairScore(double k) const {
  const double shiftBins = std::fabs(tones_.shiftHz) / binHz_;
  const double weaker = std::min(At(k), At(k + shiftBins));
  return At(k + shiftBins / 2) < kDip * weaker ? weaker : 0.0;
}

bool SignalFinder::Stands(double lowHz, double minStrengthDb) const {
  if (frames_ < kFirstFrames) return false;
  const double shiftBins = std::fabs(tones_.shiftHz) / binHz_;
  const double k = std::round(lowHz / binHz_);
  const double middle = std::round(k + shiftBins / 2 - double(firstBin_));
  if (middle < 0 || middle >= double(smoothed_.size())) return false;
  const double under = std::max(LocalFloorAt(static_cast<std::ptrdiff_t>(middle), NoiseFloor()), 1e-30);
  const double best = std::max({PairScore(k - 1), PairScore(k), PairScore(k + 1)});
  return best >= under * std::pow(10.0, minStrengthDb / 10);
}

std::vector<double> SignalFinder::LocalFloor() const {
  const double median = NoiseFloor();
  const auto size = static_cast<std::ptrdiff_t>(smoothed_.size());
  const auto reach = static_cast<std::ptrdiff_t>(std::lround(kLocalFloorHz / binHz_));
  // Worked out every few bins and drawn straight between: the floor changes slowly across
  // the band, and the sort of the bins around is the dear part.
  const std::ptrdiff_t stride = std::max<std::ptrdiff_t>(1, reach / kLocalFloorPoints);
  std::vector<double> local(smoothed_.size());
  auto at = [&](std::ptrdiff_t i) { return LocalFloorAt(i, median); };
  double before = at(0);
  for (std::ptrdiff_t i = 0; i < size; i += stride) {
    const std::ptrdiff_t next = std::min(size - 1, i + stride);
    const double after = next > i ? at(next) : before;
    const double span = double(std::max<std::ptrdiff_t>(1, next - i));
    for (std::ptrdiff_t j = i; j < std::min(size, i + stride); ++j)
      local[static_cast<std::size_t>(j)] = before + (after - before) * std::min(1.0, double(j - i) / span);
    before = after;
  }
  return local;
}

std::vector<FoundSignal> SignalFinder::Signals(double minStrengthDb) const {
  std::vector<FoundSignal> found;
  if (frames_ < kFirstFrames) return found;
  const double floor = std::max(NoiseFloor(), 1e-30);
  const std::vector<double> local = LocalFloor();
  const double over = std::pow(10.0, minStrengthDb / 10);
  // The floor under a pair, at the middle between its tones.
  auto floorAt = [&](double k) {
    const double i = std::clamp(std::round(k - double(firstBin_)), 0.0, double(local.size() - 1));
    return std::max(local[static_cast<std::size_t>(i)], 1e-30);
  };
  const double shiftBins = std::fabs(tones_.shiftHz) / binHz_;
  struct Candidate {
    double lowHz, score, alternation;
  };
  std::vector<Candidate> candidates;
  const auto last = static_cast<double>(lastBin_) - shiftBins;
  for (auto k = static_cast<double>(firstBin_) + 1; k < last; k += 1) {
    const double s = PairScore(k);
    const double under = floorAt(k + shiftBins / 2);
    if (s < under * over || s < PairScore(k - 1) || s <= PairScore(k + 1)) continue;
    // Each tone's position from the power-weighted mean of its bins over the floor; the pair's
    // lower tone from both, the upper one counted a shift lower.
    auto centroid = [&](double centre) {
      double sum = 0, weight = 0;
      for (double d = -2; d <= 2; d += 1) {
        const double p = std::max(At(centre + d) - under, 0.0);
        sum += p * (centre + d);
        weight += p;
      }
      return weight > 0 ? sum / weight : centre;
    };
    const double spaceAt = std::round(k + shiftBins);
    const double low = (centroid(k) + centroid(spaceAt) - shiftBins) / 2 * binHz_;
    const double alternation = Alternation(static_cast<std::size_t>(k));
    if (alternation > kMaxAlternation) continue;
    candidates.push_back({low, s, alternation});
  }
  // Strong pairs whose tones take turns clearly come first: where a pair made of the tones of
  // two stations competes with one of those stations, the station wins.
  std::sort(candidates.begin(), candidates.end(),
            [](const Candidate& a, const Candidate& b) { return a.score * -a.alternation > b.score * -b.alternation; });
  const double shift = std::fabs(tones_.shiftHz);
  for (const Candidate& c : candidates) {
    // A weaker pair that shares a tone with a stronger one, or sits inside it, is a ghost of it.
    bool ghost = false;
    for (const FoundSignal& f : found) {
      const double otherLow = std::min(f.markHz, f.spaceHz);
      for (double mine : {c.lowHz, c.lowHz + shift}) {
        for (double theirs : {otherLow, otherLow + shift}) ghost |= std::fabs(mine - theirs) < shift / 3;
      }
      ghost |= c.lowHz > otherLow && c.lowHz < otherLow + shift;
    }
    if (ghost) continue;
    const double high = c.lowHz + shift;
    found.push_back(
        {tones_.reverse ? high : c.lowHz, tones_.reverse ? c.lowHz : high, 10 * std::log10(c.score / floor)});
  }
  std::sort(found.begin(), found.end(),
            [](const FoundSignal& a, const FoundSignal& b) { return a.strengthDb > b.strengthDb; });
  return found;
}

}  // namespace modem
