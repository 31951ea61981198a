// The framer: soft decisions to characters, start bits found, every sample point placed from the
// whole character, the sender's speed and timing followed by a flywheel.
#include <algorithm>
#include <cmath>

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

// How well a character starting at t0 fits: the start bit should be space, the stop bit mark,
// and every data bit as far from the threshold as possible.
double Framer::Metric(double t0, double len) const {
  const int nb = BitsBeforeStop();
  // Mostly every sample point lies within what is kept: then Y's bounds are checked once for
  // the character, not for every bit (its floor is a truncation, the points being positive).
  auto y = [&](int k) {
    const double p = SamplePoint(t0, k, len);
    const auto i = static_cast<long long>(p);
    const double f = p - double(i);
    const std::size_t j = static_cast<std::size_t>(i - yBase_);
    return static_cast<float>(y_[j] * (1 - f) + y_[j + 1] * f);
  };
  const bool within = SamplePoint(t0, 0, len) >= double(yBase_) && SamplePoint(t0, nb, len) < double(End() - 1);
  if (!within) {
    double m = -Y(SamplePoint(t0, 0, len)) + Y(SamplePoint(t0, nb, len));
    for (int k = 1; k < nb; ++k) m += std::fabs(Y(SamplePoint(t0, k, len)));
    return m;
  }
  double m = -y(0) + y(nb);
  for (int k = 1; k < nb; ++k) m += std::fabs(y(k));
  return m;
}

double Framer::BestStart(double from, double to, double len, double* metric, const Searched* seen,
                         Searched* keep) const {
  const long long g = startsPerDecision_;
  const auto first = static_cast<long long>(std::ceil(from * double(g)));
  const auto last = static_cast<long long>(std::floor(to * double(g)));
  if (seen && seen->len != len) seen = nullptr;
  if (keep) {
    keep->from = first;
    keep->len = len;
    keep->metric.assign(static_cast<std::size_t>(std::max(last - first + 1, 0LL)), kUnknown);
  }
  long long bestK = first;
  double bestM = -1e30;
  auto consider = [&](long long k) {
    const long long at = seen ? k - seen->from : -1;
    double m = at >= 0 && at < static_cast<long long>(seen->metric.size()) ? seen->metric[std::size_t(at)] : kUnknown;
    if (m == kUnknown) m = Metric(double(k) / double(g), len);
    if (keep) keep->metric[std::size_t(k - first)] = m;
    if (m > bestM) {
      bestM = m;
      bestK = k;
    }
  };
  // Whole decisions first, then the starts between them next to the best: the metric changes
  // smoothly between decisions, so the best start between them lies beside the best whole one.
  bool any = false;
  for (long long k = first; k <= last; ++k) {
    if (k % g == 0) {
      consider(k);
      any = true;
    }
  }
  if (!any || g == 1) {
    for (long long k = first; k <= last && !any; ++k) consider(k);
  } else {
    const long long centre = bestK;
    for (long long k = std::max(first, centre - g + 1); k <= std::min(last, centre + g - 1); ++k) {
      if (k != centre) consider(k);
    }
  }
  if (metric) *metric = bestM;
  return last < first ? from : double(bestK) / double(g);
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
