// Receive side of the software terminal unit. Samples are mixed to baseband around the centre
// of the two tones and decimated; mark and space filters matched to one bit time give tone
// energies; a normalising level tracker turns them into soft decisions; a framer finds start
// bits, places every sample point from the whole character and delivers the data bits.
#include <algorithm>
#include <cmath>
#include <complex>
#include <cstring>
#include <numbers>

#include "modem/dsp.h"
#include "modem/modem.h"

namespace modem {
namespace {

using cplx = std::complex<double>;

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
// Input beyond this is clipped, as a sound card would: keeps a burst of garbage from upsetting
// the level tracking for long.
constexpr float kMaxInput = 2.0f;
// Decimated samples per bit the front end aims at.
constexpr double kSamplesPerBit = 16;
// Spectrum blocks the frequency correction averages before its first estimate.
constexpr int kAfcFirstEstimate = 3;
// Four floats in one vector register (SSE, NEON): the filters' inner loops run four taps at
// a time.
constexpr std::size_t kLanes = 4;
using F4 = float __attribute__((vector_size(16)));
inline F4 Load4(const float* p) {
  F4 v;
  std::memcpy(&v, p, sizeof v);
  return v;
}

// Complex product without the checks for infinities that std::complex's operator does.
inline cplx Mul(cplx a, cplx b) {
  return {a.real() * b.real() - a.imag() * b.imag(), a.real() * b.imag() + a.imag() * b.real()};
}

// Running sum of the last `length` values: a boxcar, the matched filter for a rectangular bit.
class Boxcar {
 public:
  void Resize(int length) {
    ring_.assign(static_cast<std::size_t>(std::max(length, 1)), cplx{});
    pos_ = 0;
    sum_ = {};
  }
  cplx Push(cplx v) {
    sum_ += v - ring_[pos_];
    ring_[pos_] = v;
    if (++pos_ == ring_.size()) {
      // Re-adding from scratch once a turn keeps rounding from piling up.
      pos_ = 0;
      sum_ = {};
      for (const cplx& r : ring_) sum_ += r;
    }
    return sum_;
  }

 private:
  std::vector<cplx> ring_;
  std::size_t pos_ = 0;
  cplx sum_{};
};

// A level that starts as the running mean of what it has seen and settles into an exponential
// average with time constant 1/alpha samples.
struct Level {
  double value = 0;
  double count = 0;
  void Update(double v, double alpha) {
    count += 1;
    // Rises faster than it falls, so a signal that comes up is followed within a bit or two.
    if (v > value) alpha *= 4;
    value += (v - value) * std::min(1.0, std::max(alpha, 1.0 / count));
  }
  bool known() const { return count > 0; }
};

}  // namespace

struct Demodulator::Impl {
  // ---- configuration ----
  double rate = 0;
  Tones tones;
  DemodulatorOptions options;
  Frame frame{45.45, 5, 1.5, Parity::None, false};

  // ---- front end: a complex band-pass (a low-pass moved to the centre of the tones) run on
  // the real input only at the decimated rate; its output is then mixed down to baseband ----
  int decim = 1;
  double rateD = 0;  // rate after decimation
  std::size_t nTaps = 0;  // a multiple of kLanes, zero-padded
  std::vector<float> tapsRe, tapsIm;
  std::vector<float> pending;  // input still to be filtered, after the nTaps - 1 before it
  std::size_t nextOut = 0;     // index in `pending` of the newest sample of the next output
  double centreHz = 0;
  Oscillator centre;  // steps once per decimated sample
  double markRel = 0, spaceRel = 0;  // tones relative to the centre, as they are on the air

  // ---- tone filters ----
  int boxLen = 1;
  long long settle = 0;
  Oscillator markOsc, spaceOsc;
  Boxcar markBox, spaceBox;

  // ---- level tracking: each tone's energy while it is on and while it is off ----
  double atcAlpha = 0, sqlAlpha = 0;
  Level markAmp, spaceAmp;
  Level sqlOn, sqlOff;
  bool squelchOpen = false;
  double openRatio = 0, closeRatio = 0;

  // ---- automatic frequency correction from the spectrum around both tones ----
  double offsetHz = 0;
  std::vector<float> afcRe, afcIm;  // the block being collected
  std::size_t afcLen = 0;
  std::vector<double> afcOffsets;   // candidate offsets, Hz
  std::vector<float> afcKernRe, afcKernIm;  // [tone][offset][sample]: window x e^{-jwt}
  std::vector<double> afcPower;                     // [tone][offset], smoothed
  int afcBlocks = 0;
  bool afcSettling = false;
  // Characters received before the correction's first estimate: the tone filters may have
  // been off the signal, so they wait for that estimate and go only if it confirms the tuning.
  std::vector<std::uint8_t> held;
  bool AfcEstimated() const { return afcOffsets.empty() || afcBlocks >= kAfcFirstEstimate; }
  bool afcSkip = false;
  std::size_t afcCount = 0;

  // ---- soft decisions: positive mark, negative space, about +-1 for a clean signal ----
  std::vector<float> y;
  long long yBase = 0;  // index of y[0] in decimated samples
  long long yEnd() const { return yBase + static_cast<long long>(y.size()); }

  // ---- framer ----
  enum class State { Hunt, Locked } state = State::Hunt;
  double bitLen = 0;      // tracked bit length, decimated samples
  double nominalBit = 0;
  long long cursor = 1;   // Hunt: next sample to test for a start edge
  double expected = 0;    // Locked: where the next start bit should begin
  double period = 0;      // Locked: start-to-start time of back-to-back characters
  int sinceLock = 0;      // characters since the flywheel took over
  double framingErrors = 0;  // recent framing errors, decaying
  long long needed = 0;   // framer has nothing to do until y reaches this index
  long long realEnd = -1; // after Flush: last index that holds received signal

  int BitsBeforeStop() const { return 1 + frame.dataBits + (frame.parity == Parity::None ? 0 : 1); }
  double FrameBits() const { return BitsBeforeStop() + frame.stopBits; }

  void Configure();
  void SetTones();
  void Baseband(cplx z, std::vector<std::uint8_t>& codes);
  void Afc();
  void RunFramer(std::vector<std::uint8_t>& codes);
  float Y(double p) const;
  double SamplePoint(double t0, int k, double len) const { return t0 + k * len + boxLen - 1; }
  double Metric(double t0, double len) const;
  // Start bit space and stop bit mark for a character starting at t0.
  bool Framed(double t0) const {
    return Y(SamplePoint(t0, 0, bitLen)) < 0 && Y(SamplePoint(t0, BitsBeforeStop(), bitLen)) > 0;
  }
  double BestStart(double from, double to, double len, double* metric) const;
  void Deliver(double t0, std::vector<std::uint8_t>& codes);
  void TrackRate(double from, double to);
  void Trim();
};

void Demodulator::Impl::Configure() {
  const double baud = frame.baud;
  const double halfShift = tones.shiftHz / 2;
  const double range = options.afc ? options.afcRangeHz : 0.0;
  // Decimate to about 16 samples a bit, enough for timing since the decisions are
  // interpolated, or more if the tones, the AFC range and the keying sidebands need it.
  const double passband = halfShift + range + baud;
  const double target = std::max(kSamplesPerBit * baud, 3 * passband);
  decim = std::max(1, static_cast<int>(std::floor(rate / target)));
  rateD = rate / decim;
  // The low-pass is three boxcars of `decim` samples in a row (the response of a third-order
  // CIC filter): its zeros fall on every band that folds onto the tones when decimating, so
  // noise from there is down by 27 dB or more, and it costs a few multiplications a sample.
  std::vector<double> h{1.0};
  for (int stage = 0; stage < 3 && decim > 1; ++stage) {
    std::vector<double> next(h.size() + static_cast<std::size_t>(decim) - 1, 0.0);
    for (std::size_t i = 0; i < h.size(); ++i) {
      for (int j = 0; j < decim; ++j) next[i + static_cast<std::size_t>(j)] += h[i];
    }
    h = std::move(next);
  }
  double sum = 0;
  for (double v : h) sum += v;
  nTaps = (h.size() + kLanes - 1) / kLanes * kLanes;
  tapsRe.assign(nTaps, 0.0f);
  tapsIm.assign(nTaps, 0.0f);
  // Output at sample n: sum over lags k of h[k] x[n-k] e^{-jw(n-k)} = e^{-jwn} sum h[k] e^{jwk}
  // x[n-k]. The taps hold h[k] e^{jwk}, oldest sample first; the e^{-jwn} is the oscillator.
  const double w = 2 * std::numbers::pi * centreHz / rate;
  for (std::size_t k = 0; k < h.size(); ++k) {
    const std::size_t slot = nTaps - 1 - k;
    tapsRe[slot] = static_cast<float>(h[k] / sum * std::cos(w * double(k)));
    tapsIm[slot] = static_cast<float>(h[k] / sum * std::sin(w * double(k)));
  }
  pending.assign(nTaps - 1, 0.0f);
  nextOut = nTaps - 1 + static_cast<std::size_t>(decim) - 1;
  centre = Oscillator{};
  centre.SetFrequency(-centreHz * decim, rate);

  nominalBit = rateD / baud;
  bitLen = nominalBit;
  boxLen = std::max(2, static_cast<int>(std::lround(nominalBit)));
  markBox.Resize(boxLen);
  spaceBox.Resize(boxLen);
  settle = 0;
  const double openDb = options.squelchDb > 0 ? options.squelchDb : kPresenceDb;
  openRatio = std::pow(10.0, openDb / 10);
  closeRatio = std::pow(10.0, (openDb - 2) / 10);
  markAmp = spaceAmp = sqlOn = sqlOff = Level{};
  squelchOpen = false;
  atcAlpha = 1.0 / (8 * nominalBit);
  sqlAlpha = 1.0 / (20 * nominalBit);

  // AFC: spectrum over blocks of four bits, evaluated at each tone shifted by each candidate offset.
  afcLen = (static_cast<std::size_t>(std::lround(4 * nominalBit)) + kLanes - 1) / kLanes * kLanes;
  afcOffsets.clear();
  afcKernRe.clear();
  afcKernIm.clear();
  afcPower.clear();
  afcRe.clear();
  afcIm.clear();
  afcBlocks = 0;
  afcSettling = false;
  held.clear();
  afcSkip = false;
  afcCount = 0;
  if (options.afc && range > 0) {
    // The window's main lobe is several steps wide, so the peak is found between steps.
    const double step = std::clamp(baud / 6, 1.0, 10.0);
    const int n = static_cast<int>(std::floor(range / step));
    for (int k = -n; k <= n; ++k) afcOffsets.push_back(k * step);
    for (double rel : {markRel, spaceRel}) {
      for (double off : afcOffsets) {
        const double w = 2 * std::numbers::pi * (rel + off) / rateD;
        for (std::size_t i = 0; i < afcLen; ++i) {
          const double hann = 0.5 - 0.5 * std::cos(2 * std::numbers::pi * (double(i) + 0.5) / double(afcLen));
          afcKernRe.push_back(static_cast<float>(hann * std::cos(w * double(i))));
          afcKernIm.push_back(static_cast<float>(-hann * std::sin(w * double(i))));
        }
      }
    }
    afcPower.assign(2 * afcOffsets.size(), 0.0);
  }
  offsetHz = 0;
  SetTones();

  y.clear();
  yBase = 0;
  state = State::Hunt;
  cursor = 1;
  needed = 0;
  realEnd = -1;
}

void Demodulator::Impl::SetTones() {
  markOsc.SetFrequency(-(markRel + offsetHz), rateD);
  spaceOsc.SetFrequency(-(spaceRel + offsetHz), rateD);
}

void Demodulator::Impl::Baseband(cplx z, std::vector<std::uint8_t>& codes) {
  if (!afcOffsets.empty()) {
    // Every other block is analysed: the spectrum changes slowly and this halves the work.
    if (!afcSkip) {
      afcRe.push_back(static_cast<float>(z.real()));
      afcIm.push_back(static_cast<float>(z.imag()));
    }
    if (++afcCount == afcLen) {
      if (!afcSkip) {
        Afc();
        if (!held.empty() && AfcEstimated()) {
          if (!afcSettling) codes.insert(codes.end(), held.begin(), held.end());
          held.clear();
        }
      }
      afcSkip = !afcSkip;
      afcCount = 0;
    }
  }
  const cplx m = markBox.Push(Mul(z, markOsc.Next()));
  const cplx s = spaceBox.Push(Mul(z, spaceOsc.Next()));
  const double scale = 1.0 / (double(boxLen) * boxLen);
  const double em = std::norm(m) * scale, es = std::norm(s) * scale;

  // Each tone's envelope while it is on, tracked separately: the decision weighs each tone by
  // its own strength and compares its envelope with half of it, so a tone that fades stops
  // counting instead of dragging every bit its way. With equal tones this is the plain
  // comparison of the two envelopes.
  const double rm = std::sqrt(em), rs = std::sqrt(es);
  const double am = markAmp.known() ? markAmp.value : spaceAmp.value;
  const double as = spaceAmp.known() ? spaceAmp.value : markAmp.value;
  double v = am * (2 * rm - am) - as * (2 * rs - as);
  if (!markAmp.known() && !spaceAmp.known()) v = rm - rs;
  // The tone that stands higher against its own level is the one on. Digital silence teaches
  // nothing.
  if (rm + rs > 1e-9) {
    if (am > 0 && as > 0 ? rm / am > rs / as : rm > rs) {
      markAmp.Update(rm, atcAlpha);
    } else {
      spaceAmp.Update(rs, atcAlpha);
    }
  }
  const double norm = am * am + as * as;
  // Until the filters and levels have seen a couple of bits the decisions mean nothing.
  const bool settled = ++settle > boxLen;
  y.push_back(settled && norm > 1e-30 ? static_cast<float>(std::clamp(v / norm, -2.0, 2.0)) : 0.0f);

  if (em > es) {
    sqlOn.Update(em, sqlAlpha);
    sqlOff.Update(es, sqlAlpha);
  } else {
    sqlOn.Update(es, sqlAlpha);
    sqlOff.Update(em, sqlAlpha);
  }
  if (sqlOff.value > 0) {
    // In noise alone the stronger filter averages three times the weaker; what stands above
    // that is signal. Compared in power ratios, with 2 dB of hysteresis.
    const double excess = sqlOn.value / sqlOff.value - 3;
    if (excess >= openRatio) squelchOpen = true;
    if (excess < closeRatio) squelchOpen = false;
  }
  if (yEnd() > needed) RunFramer(codes);
}

void Demodulator::Impl::Afc() {
  const std::size_t nOff = afcOffsets.size();
  const double alpha = 0.15;
  for (std::size_t t = 0; t < 2; ++t) {
    for (std::size_t k = 0; k < nOff; ++k) {
      const float* kr = &afcKernRe[(t * nOff + k) * afcLen];
      const float* ki = &afcKernIm[(t * nOff + k) * afcLen];
      F4 r{}, q{};
      for (std::size_t i = 0; i < afcLen; i += kLanes) {
        const F4 a = Load4(&afcRe[i]), b = Load4(&afcIm[i]), c = Load4(kr + i), e = Load4(ki + i);
        r += a * c - b * e;
        q += a * e + b * c;
      }
      const float re = (r[0] + r[1]) + (r[2] + r[3]), im = (q[0] + q[1]) + (q[2] + q[3]);
      double& p = afcPower[t * nOff + k];
      p += (double(re) * re + double(im) * im - p) * alpha;
    }
  }
  afcRe.clear();
  afcIm.clear();
  if (++afcBlocks < kAfcFirstEstimate) return;

  std::vector<double> sum(nOff);
  for (std::size_t k = 0; k < nOff; ++k) sum[k] = afcPower[k] + afcPower[nOff + k];
  std::vector<double> all(afcPower);
  std::nth_element(all.begin(), all.begin() + all.size() / 2, all.end());
  const double floor = all[all.size() / 2];
  const std::size_t best = static_cast<std::size_t>(std::max_element(sum.begin(), sum.end()) - sum.begin());
  // Only a clear pair of peaks moves the correction: in noise alone it stays where it is.
  if (!(sum[best] > 6 * floor)) return;
  double target = afcOffsets[best];
  if (best > 0 && best + 1 < nOff) {
    const double a = sum[best - 1], b = sum[best], c = sum[best + 1];
    const double den = a - 2 * b + c;
    if (den < 0) target += 0.5 * (a - c) / den * (afcOffsets[1] - afcOffsets[0]);
  }
  // While the correction is still moving a long way the tone filters are off the signal:
  // what they deliver then is noise.
  afcSettling = std::fabs(target - offsetHz) > 0.25 * frame.baud;
  offsetHz += 0.5 * (target - offsetHz);
  SetTones();
}

float Demodulator::Impl::Y(double p) const {
  const double fl = std::floor(p);
  const long long i = static_cast<long long>(fl);
  if (i < yBase || i + 1 >= yEnd()) return 0.0f;
  const double f = p - fl;
  const std::size_t j = static_cast<std::size_t>(i - yBase);
  return static_cast<float>(y[j] * (1 - f) + y[j + 1] * f);
}

// How well a character starting at t0 fits: the start bit should be space, the stop bit mark,
// and every data bit as far from the threshold as possible.
double Demodulator::Impl::Metric(double t0, double len) const {
  const int nb = BitsBeforeStop();
  double m = -Y(SamplePoint(t0, 0, len)) + Y(SamplePoint(t0, nb, len));
  for (int k = 1; k < nb; ++k) m += std::fabs(Y(SamplePoint(t0, k, len)));
  return m;
}

double Demodulator::Impl::BestStart(double from, double to, double len, double* metric) const {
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

void Demodulator::Impl::Deliver(double t0, std::vector<std::uint8_t>& codes) {
  if ((options.squelchDb > 0 && !squelchOpen) || afcSettling) return;
  std::uint8_t code = 0;
  for (int k = 0; k < frame.dataBits; ++k) {
    if (Y(SamplePoint(t0, k + 1, bitLen)) > 0) code |= static_cast<std::uint8_t>(1u << k);
  }
  if (!AfcEstimated()) {
    held.push_back(code);
    return;
  }
  codes.push_back(code);
}

// The sender's speed: the bit length that best fits this character, smoothed over characters.
void Demodulator::Impl::TrackRate(double from, double to) {
  const double d = 0.02;
  double m[3];
  for (int i = 0; i < 3; ++i) BestStart(from, to, bitLen * (1 + (i - 1) * d), &m[i]);
  const double den = m[0] - 2 * m[1] + m[2];
  double est = 0;
  if (m[1] >= m[0] && m[1] >= m[2] && den < 0) {
    est = 0.5 * (m[0] - m[2]) / den;
  } else {
    est = m[0] > m[2] ? -1 : 1;
  }
  bitLen *= 1 + 0.1 * d * std::clamp(est, -1.0, 1.0);
  bitLen = std::clamp(bitLen, 0.95 * nominalBit, 1.05 * nominalBit);
}

void Demodulator::Impl::RunFramer(std::vector<std::uint8_t>& codes) {
  const int nb = BitsBeforeStop();
  const double win = 0.5 * bitLen;
  // Samples the framer must see before it can judge a character starting up to `t0`.
  auto reach = [&](double t0) { return static_cast<long long>(std::ceil(SamplePoint(t0, nb, bitLen * 1.02))) + 2; };
  // After Flush, a character counts only if its data bits were all received.
  auto received = [&](double t0) { return realEnd < 0 || SamplePoint(t0, nb - 1, bitLen) <= double(realEnd); };

  for (;;) {
    if (state == State::Locked) {
      if (reach(expected + win) > yEnd()) {
        needed = reach(expected + win);
        Trim();
        return;
      }
      const double best = BestStart(expected - win, expected + win, bitLen, nullptr);
      // A character is there when the start bit, or a data bit, shows space where the
      // flywheel expects them; an idle line is mark throughout.
      double evidence = -Y(SamplePoint(expected, 0, bitLen));
      for (int k = 1; k < nb; ++k) evidence += std::max(0.0f, -Y(SamplePoint(expected, k, bitLen)));
      // A start bit that reads clearly mark where the flywheel expects it, with no frame near,
      // is an idle gap of half a bit or more: the next start is found by searching.
      const bool idle = Y(SamplePoint(expected, 0, bitLen)) > kClearStart && !Framed(best);
      if (evidence > 0 && !idle && received(best)) {
        // Back to back with the last character: the flywheel holds the timing, and each
        // character's own best fit pulls it gently.
        // Each character's own best fit pulls the flywheel gently; a big step (an idle gap
        // shorter than a bit, or the first characters after lock) is taken whole.
        const double err = best - expected;
        const double smooth = expected + kTimingGain * err;
        const bool jump = sinceLock < 3 || (std::fabs(err) > kJumpBits * bitLen &&
                                            Metric(best, bitLen) - Metric(smooth, bitLen) > kJumpMetric);
        const double t0 = jump ? best : smooth;
        if (!jump) period = std::clamp(period + kPeriodGain * err, 0.9 * FrameBits() * bitLen, 1.1 * FrameBits() * bitLen);
        Deliver(t0, codes);
        ++sinceLock;
        const bool framed = Framed(t0);
        if (framed) TrackRate(t0 - 0.2 * bitLen, t0 + 0.2 * bitLen);
        // Framing errors close together mean the flywheel is turning on the wrong edge.
        framingErrors = 0.6 * framingErrors + (framed ? 0.0 : 1.0);
        if (framingErrors > 1.5) {
          state = State::Hunt;
          cursor = std::max(yBase + 1, static_cast<long long>(std::floor(t0 + 0.5 * bitLen)));
          continue;
        }
        expected = t0 + period;
        continue;
      }
      state = State::Hunt;
      cursor = std::max(yBase + 1, static_cast<long long>(std::floor(expected - win)));
    }

    // Hunt: the next place where the decisions turn from mark to space.
    long long n = cursor;
    const long long end = yEnd();
    while (n < end && !(y[std::size_t(n - 1 - yBase)] >= 0 && y[std::size_t(n - yBase)] < 0)) ++n;
    if (n >= end) {
      cursor = n;
      needed = n;
      Trim();
      return;
    }
    if (realEnd >= 0 && n > realEnd) {
      cursor = n + 1;
      continue;
    }
    // The decisions cross zero when the filter covers half of the start bit.
    const double edge = double(n) - boxLen / 2.0;
    if (reach(edge + win) > end) {
      cursor = n;
      needed = reach(edge + win);
      return;
    }
    const double t0 = BestStart(edge - win, edge + win, bitLen, nullptr);
    // A start found by searching must be clear; the flywheel is more lenient later.
    const bool framed = Y(SamplePoint(t0, 0, bitLen)) < -kClearStart && Y(SamplePoint(t0, nb, bitLen)) > 0;
    if (!framed || !received(t0)) {
      cursor = n + 1;
      continue;
    }
    Deliver(t0, codes);
    state = State::Locked;
    period = FrameBits() * bitLen;
    expected = t0 + period;
    sinceLock = 0;
    framingErrors = 0;
  }
}

// Drops decisions the framer can no longer look back to.
void Demodulator::Impl::Trim() {
  const long long keep = (state == State::Hunt ? cursor : static_cast<long long>(expected)) - 4 * boxLen;
  if (keep - yBase < 1 << 16) return;
  y.erase(y.begin(), y.begin() + (keep - yBase));
  yBase = keep;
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
  const std::size_t start = d.pending.size();
  d.pending.insert(d.pending.end(), samples, samples + count);
  float* in = d.pending.data() + start;
  for (std::size_t i = 0; i < count; ++i) {
    const float x = in[i];
    in[i] = x != x ? 0.0f : x > kMaxInput ? kMaxInput : x < -kMaxInput ? -kMaxInput : x;
  }
  const std::size_t nt = d.nTaps;
  const float* tr = d.tapsRe.data();
  const float* ti = d.tapsIm.data();
  const auto step = static_cast<std::size_t>(d.decim);
  std::size_t pos = d.nextOut;
  for (; pos < d.pending.size(); pos += step) {
    const float* h = d.pending.data() + pos + 1 - nt;
    F4 re{}, im{};
    for (std::size_t k = 0; k < nt; k += kLanes) {
      const F4 x = Load4(h + k);
      re += Load4(tr + k) * x;
      im += Load4(ti + k) * x;
    }
    const cplx z((re[0] + re[1]) + (re[2] + re[3]), (im[0] + im[1]) + (im[2] + im[3]));
    d.Baseband(Mul(z, d.centre.Next()), codes);
  }
  // Keeps the nTaps - 1 samples before the next output's newest.
  const std::size_t drop = pos + 1 - nt;
  d.pending.erase(d.pending.begin(), d.pending.begin() + static_cast<std::ptrdiff_t>(drop));
  d.nextOut = pos - drop;
}

void Demodulator::Flush(std::vector<std::uint8_t>& codes) {
  Impl& d = *impl_;
  // Everything received so far, plus the low-pass filter's delay, is signal; after it the
  // decisions are neutral, enough of them to finish any character under way.
  d.realEnd = d.yEnd() - 1 + static_cast<long long>(d.nTaps / 2 / static_cast<std::size_t>(d.decim));
  const long long pad = static_cast<long long>(std::ceil((d.FrameBits() + 3) * d.bitLen)) + d.boxLen;
  for (long long i = 0; i < pad; ++i) {
    d.y.push_back(0.0f);
    if (d.yEnd() > d.needed) d.RunFramer(codes);
  }
  d.RunFramer(codes);
  // Too short an input for the correction to judge: what was received stands.
  codes.insert(codes.end(), d.held.begin(), d.held.end());
  d.held.clear();
  // Ready for more input as if the line had just come up.
  d.state = Impl::State::Hunt;
  d.cursor = d.yEnd();
  d.realEnd = -1;
}

double Demodulator::FrequencyOffsetHz() const { return impl_->offsetHz; }

bool Demodulator::SignalPresent() const { return impl_->squelchOpen; }

}  // namespace modem
