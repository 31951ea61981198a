// The framer: soft decisions to characters, start bits found, every sample point placed from the
// whole character, the sender's speed and timing followed by a flywheel.
#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "modem/demod_layers.h"

namespace modem::layers {
namespace {

// Candidate starts a bit the searches try, at least: with fewer decisions than this a bit, they
// also try starts between decisions.
constexpr double kStartsPerBit = 16;
// A metric not worked out yet, among those a search keeps.
constexpr double kUnknown = -1e300;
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

}  // namespace

void Framer::Configure(const Frame& frame, double samplesPerBit, int filterLength) {
  frame_ = frame;
  nominalBit_ = samplesPerBit;
  startsPerDecision_ = std::max(1, static_cast<int>(std::lround(kStartsPerBit / samplesPerBit)));
  bitLen_ = samplesPerBit;
  boxLen_ = filterLength;
  y_.clear();
  yBase_ = 0;
  state_ = State::Hunt;
  cursor_ = 1;
  needed_ = 0;
  realEnd_ = -1;
  searched_ = hunted_ = hunting_ = Searched{};
}

int Framer::BitsBeforeStop() const { return 1 + frame_.dataBits + (frame_.parity == Parity::None ? 0 : 1); }

namespace {

// One candidate's metric, each point checked against the ends of `y`.
double CheckedMetric(std::span<const float> y, long long first, int filterLength, int bits, double t0, double len) {
  auto at = [&](int k) { return DecisionAt(y, first, SamplePointAt(t0, k, len, filterLength)); };
  double m = -at(0) + at(bits);
  for (int k = 1; k < bits; ++k) m += std::fabs(at(k));
  return m;
}

// Whether every positive sum between `low` and `high` rounds to the same steps: both lie within
// one binade [2^e, 2^(e+1)), `low` above 2^e. Then a sum a whole number of decisions larger
// rounds to exactly that much more, the steps being a decision's fractions.
bool OneBinade(double low, double high) {
  const auto lowBits = std::bit_cast<std::uint64_t>(low), highBits = std::bit_cast<std::uint64_t>(high);
  constexpr std::uint64_t kMantissa = (std::uint64_t{1} << 52) - 1;
  return low > 0 && lowBits >> 52 == highBits >> 52 && (lowBits & kMantissa) != 0;
}

}  // namespace

// Built for processors with AVX too, chosen at run time (three-operand instructions), the
// arithmetic lane by lane the same, without FMA.
MODEM_ALSO_FOR_AVX void StartMetrics(std::span<const float> y, long long first, int filterLength, int bits, double t0,
                                     double len, std::size_t n, double* metric) {
  if (n == 0) return;
  // Each bit's sample points of the candidates lie a whole decision apart, all with the same
  // fraction, where every sum that places them stays within one binade: then the point is
  // placed once, as for the first candidate, and the others read the decisions after it.
  const double last = t0 + double(n - 1);
  if (bits < 1 || !(SamplePointAt(t0, 0, len, filterLength) >= double(first)) ||
      !(SamplePointAt(last, bits, len, filterLength) < double(first + static_cast<long long>(y.size()) - 1)) ||
      !OneBinade(t0, last + bits * len + filterLength)) {
    for (std::size_t j = 0; j < n; ++j) metric[j] = CheckedMetric(y, first, filterLength, bits, t0 + double(j), len);
    return;
  }
  // Bit k of the first candidate: the decision before its sample point, and the weights of
  // that one and the next.
  struct Bit {
    const float* from;
    double rest, weight;
  };
  auto place = [&](int k) {
    const double p = SamplePointAt(t0, k, len, filterLength);
    const auto i = static_cast<long long>(p);  // floor, p not being negative
    const double f = p - double(i);
    return Bit{y.data() + (i - first), 1 - f, f};
  };
  // Bit `b` of candidate j, interpolated as DecisionAt does.
  auto read = [](const Bit& b, std::size_t j) {
    return static_cast<float>(b.from[j] * b.rest + b.from[j + 1] * b.weight);
  };
  const Bit start = place(0), stop = place(bits);
#if defined(__SSE2__)
  // Two candidates at a time, lane by lane the same arithmetic as one at a time, the sums kept
  // in `metric` between bits; an odd one left over alone.
  const std::size_t pairs = n & ~std::size_t{1};
  auto read2 = [](const Bit& b, std::size_t j) {
    const __m128 at = _mm_castsi128_ps(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(b.from + j)));
    const __m128 next = _mm_castsi128_ps(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(b.from + j + 1)));
    return _mm_cvtpd_ps(_mm_add_pd(_mm_mul_pd(_mm_cvtps_pd(at), _mm_set1_pd(b.rest)),
                                   _mm_mul_pd(_mm_cvtps_pd(next), _mm_set1_pd(b.weight))));
  };
  const __m128 magnitude = _mm_castsi128_ps(_mm_set1_epi32(0x7fffffff));
  for (std::size_t j = 0; j < pairs; j += 2) {
    _mm_storeu_pd(metric + j, _mm_cvtps_pd(_mm_sub_ps(read2(stop, j), read2(start, j))));
  }
  const std::size_t alone = n - 1;
  double left = pairs < n ? -read(start, alone) + read(stop, alone) : 0.0;
  for (int k = 1; k < bits; ++k) {
    const Bit b = place(k);
    for (std::size_t j = 0; j < pairs; j += 2) {
      const __m128d v = _mm_cvtps_pd(_mm_and_ps(read2(b, j), magnitude));
      _mm_storeu_pd(metric + j, _mm_add_pd(_mm_loadu_pd(metric + j), v));
    }
    if (pairs < n) left += std::fabs(read(b, alone));
  }
  if (pairs < n) metric[alone] = left;
#else
  for (std::size_t j = 0; j < n; ++j) metric[j] = -read(start, j) + read(stop, j);
  for (int k = 1; k < bits; ++k) {
    const Bit b = place(k);
    for (std::size_t j = 0; j < n; ++j) metric[j] += std::fabs(read(b, j));
  }
#endif
}

// How well a character starting at t0 fits: the start bit should be space, the stop bit mark,
// and every data bit as far from the threshold as possible.
double Framer::Metric(double t0, double len) const {
  double m = 0;
  StartMetrics(y_, yBase_, boxLen_, BitsBeforeStop(), t0, len, 1, &m);
  return m;
}

double Framer::BestStart(double from, double to, double len, double* metric, const Searched* seen, Searched* keep) {
  const long long g = startsPerDecision_;
  const long long first = Ceil(from * double(g)), last = Floor(to * double(g));
  if (seen && seen->len != len) seen = nullptr;
  if (keep) {
    keep->from = first;
    keep->len = len;
    keep->metric.assign(static_cast<std::size_t>(std::max(last - first + 1, 0LL)), kUnknown);
  }
  long long bestK = first;
  double bestM = -1e30;
  const int nb = BitsBeforeStop();
  // The candidates `count` from `k0` on, `step` apart, in order. The metrics `seen` has are
  // taken; the others, where candidates lie a decision apart, are worked out together. Inlined
  // where it is used: a call would cost as much as the little it does around StartMetrics.
  auto consider = [&](long long k0, long long step, long long count) __attribute__((always_inline)) {
    if (count <= 0) return;
    if (metrics_.size() < std::size_t(count)) metrics_.resize(std::size_t(count));
    double* m = metrics_.data();
    if (!seen && step == g) {
      StartMetrics(y_, yBase_, boxLen_, nb, double(k0) / double(g), len, std::size_t(count), m);
    } else {
      for (long long i = 0; i < count; ++i) {
        const long long at = seen ? k0 + i * step - seen->from : -1;
        m[i] = at >= 0 && at < static_cast<long long>(seen->metric.size()) ? seen->metric[std::size_t(at)] : kUnknown;
      }
      const long long together = step == g ? count : 1;
      for (long long i = 0; i < count;) {
        if (m[i] != kUnknown) {
          ++i;
          continue;
        }
        long long run = 1;
        while (run < together - i && m[i + run] == kUnknown) ++run;
        StartMetrics(y_, yBase_, boxLen_, nb, double(k0 + i * step) / double(g), len, std::size_t(run), m + i);
        i += run;
      }
    }
    if (keep) {
      double* into = keep->metric.data() + (k0 - first);
      for (long long i = 0; i < count; ++i) into[i * step] = m[i];
    }
    long long best = -1;
    for (long long i = 0; i < count; ++i) {
      if (m[i] > bestM) {
        bestM = m[i];
        best = i;
      }
    }
    if (best >= 0) bestK = k0 + best * step;
  };
  // Whole decisions first, then the starts between them next to the best: the metric changes
  // smoothly between decisions, so the best start between them lies beside the best whole one.
  // A window with no whole decision in it tries every start.
  const long long firstWhole = first + (g - first % g) % g;
  if (last < firstWhole) {
    consider(first, 1, last - first + 1);
  } else {
    consider(firstWhole, g, (last - firstWhole) / g + 1);
    if (g > 1) {
      const long long centre = bestK;
      const long long lo = std::max(first, centre - g + 1), hi = std::min(last, centre + g - 1);
      if (g == 2 && lo < centre && hi > centre) {
        consider(lo, 2, 2);  // the two starts half a decision either side, a decision apart
      } else {
        consider(lo, 1, centre - lo);
        consider(centre + 1, 1, hi - centre);
      }
    }
  }
  if (metric) *metric = bestM;
  return last < first ? from : double(bestK) / double(g);
}

void Framer::Deliver(double t0, std::vector<FramedCharacter>& out) const {
  FramedCharacter c;
  c.start = t0;
  // The data bits, and the weakest bit's distance from the threshold, the start and stop bits
  // on their own side.
  const int nb = BitsBeforeStop();
  double weakest = std::min(-Y(SamplePoint(t0, 0, bitLen_)), Y(SamplePoint(t0, nb, bitLen_)));
  for (int k = 1; k < nb; ++k) {
    const float v = Y(SamplePoint(t0, k, bitLen_));
    if (k <= frame_.dataBits && v > 0) c.code |= static_cast<std::uint8_t>(1u << (k - 1));
    weakest = std::min(weakest, double(std::fabs(v)));
  }
  c.confidence = weakest;
  out.push_back(c);
}

// The sender's speed: the bit length that best fits this character, smoothed over characters.
void Framer::TrackRate(double from, double to, const Searched& searched) {
  const double d = 0.02;
  double m[3];
  // The middle guess is the tracked length itself, whose metrics the search for the start
  // mostly has already.
  BestStart(from, to, bitLen_ * (1 - d), &m[0]);
  BestStart(from, to, bitLen_, &m[1], &searched);
  BestStart(from, to, bitLen_ * (1 + d), &m[2]);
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
  auto reach = [&](double t0) { return Ceil(SamplePoint(t0, nb, bitLen_ * 1.02)) + 2; };
  // After Flush, a character counts only if its data bits were all received.
  auto received = [&](double t0) { return realEnd_ < 0 || SamplePoint(t0, nb - 1, bitLen_) <= double(realEnd_); };

  for (;;) {
    if (state_ == State::Locked) {
      // The flywheel's window, and beyond it a late start: an idle gap of half a bit to a bit
      // and a half between two characters.
      const double lateTo = expected_ + win + bitLen_;
      if (reach(lateTo) > End()) {
        Need(reach(lateTo));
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
      double best = BestStart(clear && atExpected > kPausedStart ? expected_ : expected_ - win, expected_ + win,
                              bitLen_, nullptr, nullptr, &searched_);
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
      // (Where the start bit shows space, the data bits need not be looked at.)
      double evidence = -atExpected;
      for (int k = 1; k < nb && !(evidence > 0); ++k)
        evidence += std::max(0.0f, -Y(SamplePoint(expected_, k, bitLen_)));
      // A start bit that reads clearly mark where the flywheel expects it, with no frame near,
      // is an idle gap of half a bit or more: the next start is found by searching.
      const bool idle = !late && atExpected > kClearStart && !Framed(best);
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
        const bool jump =
            late || paused || sinceLock_ < 3 ||
            (std::fabs(err) > kJumpBits * bitLen_ && Metric(best, bitLen_) - Metric(smooth, bitLen_) > kJumpMetric);
        const double t0 = jump ? best : smooth;
        if (!jump) {
          period_ = std::clamp(period_ + kPeriodGain * err, 0.9 * FrameBits() * bitLen_, 1.1 * FrameBits() * bitLen_);
        }
        Deliver(t0, out);
        clarity_ += (out.back().confidence - clarity_) * kClarityGain;
        ++sinceLock_;
        const bool framed = Framed(t0);
        if (framed) TrackRate(t0 - 0.2 * bitLen_, t0 + 0.2 * bitLen_, searched_);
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
      Need(n);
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
      Need(reach(edge + win));
      return;
    }
    const double t0 = BestStart(edge - win, edge + win, bitLen_, nullptr, &hunted_, &hunting_);
    std::swap(hunted_, hunting_);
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
  needed_ -= keep - yBase_;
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

}  // namespace modem::layers
