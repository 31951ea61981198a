// The demodulator's layers, each a state object with a configure step and a process step:
// front end (band-pass, decimation, mix to baseband), noise blanker, tone detector, level
// tracking, frequency correction, squelch, framer, the merge of several framers' characters and
// the gate the merged characters pass on their way out.
// Demodulator (modem.h) wires them; tests drive them one by one.
#pragma once

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <limits>
#include <new>
#include <span>
#include <utility>
#include <vector>

#include "modem/dsp.h"
#include "modem/modem.h"

namespace modem::layers {

using cplx = std::complex<double>;

// Four floats in one vector register (SSE, NEON): the filters' inner loops run four taps at
// a time.
constexpr std::size_t kLanes = 4;
using F4 = float __attribute__((vector_size(16)));
inline F4 Load4(const float* p) {
  F4 v;
  std::memcpy(&v, p, sizeof v);
  return v;
}

// Eight floats: one register where the processor has eight lanes (AVX), two of four elsewhere.
// The helpers fill their result through a reference: a vector returned by value would change
// the calling convention between the builds for the two kinds of processor.
using F8 = float __attribute__((vector_size(32)));

// Marks a function built for processors with AVX as well as for any other, the build chosen at
// run time (GCC on x86-64; elsewhere there is the one plain build). Not with FMA, so that both
// builds round alike.
#if defined(__x86_64__) && defined(__GNUC__) && !defined(__clang__)
#define MODEM_ALSO_FOR_AVX __attribute__((target_clones("avx", "default")))
#else
#define MODEM_ALSO_FOR_AVX
#endif
// Lanes i and i + 4 of `a` and of `b` added, the sums of `a` in lanes 0-3 and of `b` in lanes
// 4-7, and `tailA` and `tailB` added to them.
inline __attribute__((always_inline)) void FoldHalves(F8& to, const F8& a, const F8& b, F4 tailA = F4{},
                                                      F4 tailB = F4{}) {
  const F8 lo = __builtin_shufflevector(a, b, 0, 1, 2, 3, 8, 9, 10, 11);
  const F8 hi = __builtin_shufflevector(a, b, 4, 5, 6, 7, 12, 13, 14, 15);
  to = lo + hi + __builtin_shufflevector(tailA, tailB, 0, 1, 2, 3, 4, 5, 6, 7);
}
// Neighbouring lanes added, within each half: a0+a1, a2+a3, b0+b1, b2+b3, then the same of the
// upper halves.
inline __attribute__((always_inline)) void AddNeighbours(F8& to, const F8& a, const F8& b) {
  to = __builtin_shufflevector(a, b, 0, 2, 8, 10, 4, 6, 12, 14) +
       __builtin_shufflevector(a, b, 1, 3, 9, 11, 5, 7, 13, 15);
}
// Four complex sums kept as eight-lane real and imaginary parts, each added up, all eight at
// once (lanes r0 r2 i0 i2 | r1 r3 i1 i3 at the end); the first `n` go to `outRe` and `outIm`.
inline __attribute__((always_inline)) void AddUpFour(const F8 re[4], const F8 im[4], std::size_t n, float* outRe,
                                                     float* outIm) {
  F8 re01, re23, im01, im23, p, q, all;
  FoldHalves(re01, re[0], re[1]);
  FoldHalves(re23, re[2], re[3]);
  FoldHalves(im01, im[0], im[1]);
  FoldHalves(im23, im[2], im[3]);
  AddNeighbours(p, re01, re23);
  AddNeighbours(q, im01, im23);
  AddNeighbours(all, p, q);
  // A whole group, the usual case, goes out in one store of each part.
  if (n == 4) {
    const F4 sumsRe = __builtin_shufflevector(all, all, 0, 4, 1, 5);
    const F4 sumsIm = __builtin_shufflevector(all, all, 2, 6, 3, 7);
    std::memcpy(outRe, &sumsRe, sizeof sumsRe);
    std::memcpy(outIm, &sumsIm, sizeof sumsIm);
    return;
  }
  const float sums[2][4] = {{all[0], all[4], all[1], all[5]}, {all[2], all[6], all[3], all[7]}};
  for (std::size_t j = 0; j < n; ++j) {
    outRe[j] = sums[0][j];
    outIm[j] = sums[1][j];
  }
}

// Allocates on a cache line's boundary, so that loads from the start of a block, eight floats
// at a time, never straddle two lines.
template <class T>
struct LineAligned {
  using value_type = T;
  static constexpr std::align_val_t kLine{64};
  LineAligned() = default;
  template <class U>
  explicit LineAligned(const LineAligned<U>&) {}
  T* allocate(std::size_t n) { return static_cast<T*>(::operator new(n * sizeof(T), kLine)); }
  void deallocate(T* p, std::size_t) { ::operator delete(p, kLine); }
  friend bool operator==(const LineAligned&, const LineAligned&) { return true; }
};
using AlignedFloats = std::vector<float, LineAligned<float>>;

// The tone filters' inner loop: `out[i]` = the dot product of `a[i]` and `b`, `n` floats long (a
// multiple of 2 kLanes), plus that of the eight floats at `tail[i]` and `tailTaps`, for six
// vectors `a` against the same `b`. Built for processors with AVX2 and FMA too (eight lanes,
// fused multiply-add), chosen at run time.
void Dots6(const float* const a[6], const float* b, std::size_t n, const float* const tail[6], const float* tailTaps,
           float out[6]);
// The narrow filter's: complex samples `x` (real and imaginary parts side by side) against real
// taps each given twice, `n` floats long (a multiple of 2 kLanes); `out`: the real and the
// imaginary part of the sum.
void DotComplex(const float* x, const float* taps, std::size_t n, float out[2]);

// Complex product without the checks for infinities that std::complex's operator does.
inline cplx Mul(cplx a, cplx b) {
  return {a.real() * b.real() - a.imag() * b.imag(), a.real() * b.imag() + a.imag() * b.real()};
}

// A low-pass FIR filter with real taps on complex samples.
class LowPass {
 public:
  // `taps`: symmetric, so their order does not matter.
  void Configure(const std::vector<double>& taps);
  cplx Push(cplx u) {
    if (end_ == history_.size()) Shift();
    history_[end_] = static_cast<float>(u.real());
    history_[end_ + 1] = static_cast<float>(u.imag());
    end_ += 2;
    // The taps end one sample before the newest: the window leaves out the sample just
    // written, which a wide load would have to wait for.
    float out[2];
    DotComplex(history_.data() + end_ - 2 - taps_.size(), taps_.data(), taps_.size(), out);
    return {out[0], out[1]};
  }
  // Samples by which the output lags the input.
  int Delay() const { return delay_; }

 private:
  // Moves the history still needed to the front, to make room for more.
  void Shift();

  // Each twice over, oldest first, with zeros before them to a multiple of 2 kLanes floats.
  std::vector<float> taps_;
  // The input, real and imaginary parts side by side, oldest first. Each sample is written
  // once; the last taps' worth are moved back to the front when it is full, which is rare.
  std::vector<float> history_;
  std::size_t end_ = 0;  // where the next sample goes
  int delay_ = 0;
};

// Three low-pass filters with the same taps, run together: the taps are loaded once for all
// three. The samples go in one by one; the filters are worked out only when their output is
// read, which need not be for every sample.
class LowPass3 {
 public:
  // `taps`: symmetric, so their order does not matter. `delay`: the samples by which the
  // filters' output lags their input (Delay()).
  void Configure(const std::vector<double>& taps, int delay);
  void Add(std::complex<float> a, std::complex<float> b, std::complex<float> c) {
    if (end_ == capacity_) Shift();
    float* const at = history_.data() + end_;
    const std::complex<float> in[3] = {a, b, c};
    for (std::size_t f = 0; f < 3; ++f) {
      at[2 * f * capacity_] = in[f].real();
      at[(2 * f + 1) * capacity_] = in[f].imag();
    }
    ++end_;
  }
  // The three outputs as of the last sample added. The older samples are read from the
  // eight-float block boundary at or before the first, against taps moved up to match, so
  // that no load straddles two cache lines; those the blocks leave out at the newest end from
  // eight floats that end before the newest sample. The newest sample's share is added on its
  // own: wide loads of the sample just written would wait for its store.
  void Filter(cplx out[3]) const {
    const std::size_t n = count_;
    const float* const newest = history_.data() + end_ - 1;
    const std::size_t first = end_ - 1 - n;
    const std::size_t shift = first % (2 * kLanes);
    const float* const from = history_.data() + first - shift;
    const float* const x[6] = {
        from, from + capacity_, from + 2 * capacity_, from + 3 * capacity_, from + 4 * capacity_, from + 5 * capacity_};
    const float* const last = newest - 2 * kLanes;
    const float* const tail[6] = {
        last, last + capacity_, last + 2 * capacity_, last + 3 * capacity_, last + 4 * capacity_, last + 5 * capacity_};
    float sums[6];
    Dots6(x, shifted_.data() + shift * n, n, tail, tails_.data() + shift * 2 * kLanes, sums);
    for (std::size_t f = 0; f < 3; ++f) {
      out[f] = {sums[2 * f] + newestTap_ * newest[2 * f * capacity_],
                sums[2 * f + 1] + newestTap_ * newest[(2 * f + 1) * capacity_]};
    }
  }
  int Delay() const { return delay_; }

 private:
  // Moves the history still needed to the front of each row, to make room for more.
  void Shift();

  // The taps but the newest, oldest first, with zeros before them to count_ floats (a
  // multiple of 2 kLanes); for each shift s of the first sample past a block boundary, the
  // same moved up by s (shifted_, count_ floats each), and the last s of them at the end of
  // eight (tails_).
  std::size_t count_ = 0;
  AlignedFloats shifted_, tails_;
  float newestTap_ = 1;
  // Six rows, `capacity_` floats apart, each starting on a cache line: the real and imaginary
  // parts of each filter's input, oldest first. Each sample is written once; the last `kept_`
  // are moved back to the front of the rows when they are full, which is rare.
  AlignedFloats history_;
  std::size_t capacity_ = 0, kept_ = 0;
  std::size_t end_ = 0;  // where the next sample goes
  int delay_ = 0;
};

// The last values of four lanes pushed, in a ring: one load reads a value back, where the
// rows of a filter's history would take four.
class DelayLine4 {
 public:
  // Keeps at least the last `kept` values; all zeros to begin with.
  void Configure(int kept) {
    std::size_t size = 1;
    while (size < static_cast<std::size_t>(std::max(kept, 1))) size *= 2;
    ring_.assign(size, F4{});
    mask_ = size - 1;
    newest_ = 0;
  }
  void Push(F4 v) {
    newest_ = (newest_ + 1) & mask_;
    ring_[newest_] = v;
  }
  // The value pushed `ago` pushes before the newest (0: the newest), `ago` below the kept.
  F4 Back(int ago) const { return ring_[(newest_ - static_cast<std::size_t>(ago)) & mask_]; }

 private:
  std::vector<F4> ring_{F4{}};
  std::size_t mask_ = 0, newest_ = 0;
};

// A Blackman-windowed sinc low-pass of `count` taps cut off at `cutoff` (a part of the rate),
// unit gain at zero.
std::vector<double> LowPassTaps(std::size_t count, double cutoff);

// Real samples in, complex baseband out: a complex band-pass (a low-pass moved to `centreHz`)
// run only at the decimated rate, its output mixed down to zero.
class FrontEnd {
 public:
  // Decimates as far as keeps at least `minRate` samples a second; what lies within
  // `passbandHz` of the centre comes through, and nothing from beyond the decimated rate's
  // reach folds onto it.
  void Configure(double rate, double centreHz, double minRate, double passbandHz);
  double outputRate() const { return rate_ / decim_; }
  // Decimated samples by which the filter's output lags its input.
  long long Delay() const { return delay_; }
  // Calls `sink(z)` for every baseband sample the input completes.
  template <class Sink>
  void Process(const float* samples, std::size_t count, Sink&& sink) {
    for (const cplx z : Filter(samples, count)) sink(z);
  }

 private:
  // The baseband samples that `count` more input samples complete (valid until the next call).
  std::span<const cplx> Filter(const float* samples, std::size_t count);
  // Drops the input no output needs any more and makes room for `count` more samples.
  void MakeRoom(std::size_t count);
  // The input sample that is output `n`'s newest, counted from the first.
  long long NewestOf(long long n) const { return (n + 1) * decim_ - 1; }

  double rate_ = 8000;
  int decim_ = 1;
  long long delay_ = 0;
  // The band-pass's weights, real and imaginary parts, for a window of `span_` samples
  // oldest first: the filter's taps, zeros before them to a multiple of eight.
  std::vector<float> weightsRe_, weightsIm_;
  std::size_t span_ = 0;
  // The input, cleaned, oldest first: sample first_ + i at input_[i], `held_` of them (zeros
  // stand for the samples before the first).
  std::vector<float> input_;
  std::size_t held_ = 0;
  long long first_ = 0;
  long long written_ = 0;  // samples taken so far
  long long nextOut_ = 0;  // the next output's number
  // The filter's output and the baseband, whole groups of kLanes: output n in lane n % kLanes.
  std::vector<float> re_, im_;
  std::vector<cplx> out_;
  // The mix to baseband, in float, a group of outputs at a time: the oscillator for the group
  // of the next output (lane k for its output k), the step of a group, and the groups done.
  F4 oscRe_{1, 1, 1, 1}, oscIm_{};
  float groupRe_ = 1, groupIm_ = 0;
  int groups_ = 0;
};

// Takes out short bursts far above the usual baseband envelope (static crashes, clicks) before
// they reach the tone filters. An FSK signal's envelope is steady, so a burst stands out. A
// rise that lasts longer than a click is a new level and goes through: a burst is known for
// a click only once it has ended, so the samples wait a click's length before they go on.
class NoiseBlanker {
 public:
  void Configure(double samplesPerBit);
  // Inline: its result goes on in registers rather than through memory.
  cplx Push(cplx z) {
    line_[head_] = z;
    // Judged on the squared envelope, so that the decision does not wait for the square root;
    // the root is needed only for the averages.
    const double power = z.real() * z.real() + z.imag() * z.imag();
    const double r = std::sqrt(power);
    const double limit = kBlankAbove * mean_;
    // The first samples only set the average.
    if (++count_ > 32 && power > limit * limit) {
      if (run_ == 0) runLimit_ = limit;
      sum_ += r;
      if (++run_ > longest_) {
        // Too long for a click: the level has risen (a signal came up, out of silence or a
        // fade, or a station beside this one keyed a tone into the band), and the run goes
        // through. The new level is the run's mean envelope, not its last sample: two
        // stations' tones beat, and a sample in a trough of the beat would make every crest
        // look like a click.
        mean_ = sum_ / run_;
        run_ = 0;
        sum_ = 0;
      } else {
        mean_ += (limit - mean_) * alpha_;
      }
    } else {
      if (run_ > 0) TakeOutRun();
      run_ = 0;
      sum_ = 0;
      // The first samples are averaged evenly, until the average's own weight takes over.
      mean_ += (r - mean_) * (double(count_) * alpha_ >= 1 ? alpha_ : 1.0 / double(count_));
    }
    if (++head_ == line_.size()) head_ = 0;
    // The oldest sample, longest_ before this one.
    return line_[head_];
  }
  // Samples by which the output lags the input.
  int Delay() const { return longest_; }

 private:
  // Samples this many times the average envelope are taken out.
  static constexpr double kBlankAbove = 3.0;

  // The run of samples above the limit, which has just ended within a click's length, taken
  // out of the line. Rare, and kept out of line so that the usual path stays short.
  __attribute__((noinline)) void TakeOutRun();

  double alpha_ = 0;
  double mean_ = 0;
  long long count_ = 0;
  int run_ = 0, longest_ = 1;  // samples above the limit in a row, and the most a click has
  double sum_ = 0;             // their envelope, added up
  double runLimit_ = 0;        // the limit when the run began
  std::vector<cplx> line_;     // the last longest_ + 1 samples
  std::size_t head_ = 0;       // where the newest goes
};

// Energy of each tone over the last bit: the baseband mixed down by each tone (plus the
// frequency correction) through a boxcar one bit long, the matched filter of a bit. While
// another station's tones or keying leak into the boxcar's side lobes, they are taken from a
// selective filter instead: a low-pass to the keying's main lobe in front of the boxcar.
// `selectiveMark` and `selectiveSpace` are always the selective ones, and `between` the same
// filter half-way between the tones, where a keyed signal puts little: the noise the tone
// filters see, which a station beside this one does not reach.
struct ToneEnergies {
  double mark = 0, space = 0;
  double selectiveMark = 0, selectiveSpace = 0, between = 0;
  double plainMark = 0, plainSpace = 0;  // the plain boxcars', whichever filters give mark and space
};

// The gain of an average over about 1/`alpha` values, its `n`th value just come: the running
// mean until the rate catches up with it, the division only then.
inline double MeanThenRate(double alpha, double n) { return alpha * n < 1 ? 1 / n : alpha; }

// The same as amplitudes (envelopes).
struct ToneAmplitudes {
  double mark = 0, space = 0;
};
// What each tone filter holds with the tone off, as energy: the noise, and the splash of
// stations beside this one, which reaches the nearer tone more.
struct ToneFloors {
  double mark = 0, space = 0;
};
inline ToneAmplitudes Amplitudes(ToneEnergies e) { return {std::sqrt(e.mark), std::sqrt(e.space)}; }

// Two complex oscillators in float, stepped together in one vector: lanes 0 and 1 hold the
// first's real and imaginary part, lanes 2 and 3 the second's. Renormalised now and then so
// that their magnitudes stay 1 over hours of samples.
class OscillatorPair {
 public:
  // Sets oscillator `which` (0 or 1) to `hz`.
  void SetFrequency(int which, double hz, double sampleRate);
  F4 Next() {
    const F4 out = value_;
    // (a + jb)(c + jd) = ac - bd + j(bc + ad): the swapped lanes times the signed sines.
    const F4 swapped = __builtin_shufflevector(value_, value_, 1, 0, 3, 2);
    value_ = value_ * cosines_ + swapped * sines_;
    if (++count_ == 1024) Renormalise();
    return out;
  }

 private:
  void Renormalise();
  F4 value_ = {1, 0, 1, 0};
  F4 cosines_ = {1, 1, 1, 1};  // each oscillator's step's real part, twice
  F4 sines_ = {};              // its imaginary part, negated and as it is
  int count_ = 0;
};

class ToneDetector {
 public:
  // `length` samples a bit: the boxcar, and the low-pass before it (a few bits long). A
  // boxcar shorter than a bit (to place edges finely) takes `bit`, the samples of a whole bit,
  // for the low-pass, which then keeps a neighbour as far out as with a bit-long boxcar.
  // `step`: the energies are read every that many samples (Energies), and the filters' own
  // averages count in reads.
  void Configure(double rate, double markHz, double spaceHz, int length, int bit = 0, int step = 1);
  // Moves the filters by `offsetHz` (the frequency correction).
  void SetOffset(double offsetHz);
  // Takes one sample: mixed down by each tone, into the plain boxcars and the selective
  // filters' history.
  void Add(cplx z) {
    // Mixed down to half-way between the tones (the between filter's input), then from there
    // by half the shift either way: the four products of the second step serve both tones. In
    // float, which the filters keep anyway.
    const F4 o = oscillators_.Next();
    const auto zr = static_cast<float>(z.real()), zi = static_cast<float>(z.imag());
    const float br = zr * o[0] - zi * o[1], bi = zr * o[1] + zi * o[0];
    const float rr = br * o[2], ii = bi * o[3], ri = br * o[3], ir = bi * o[2];
    const F4 tones = {rr - ii, ri + ir, rr + ii, ir - ri};
    low_.Add({tones[0], tones[1]}, {tones[2], tones[3]}, {br, bi});
    // The plain boxcars see the same samples, delayed as the selective filters delay them: a
    // running sum over a line of the mark and space samples, added up afresh now and then so
    // that rounding cannot pile up.
    plainInput_.Push(tones);
    const int delay = low_.Delay();
    if (++sinceSummed_ == kResumTurns * length_) {
      sinceSummed_ = 0;
      plainSums_ = F4{};
      for (int k = length_ - 1; k >= 0; --k) plainSums_ += plainInput_.Back(delay + k);
    } else {
      plainSums_ += plainInput_.Back(delay) - plainInput_.Back(delay + length_);
    }
    const F4 squares = plainSums_ * plainSums_;
    wideMark_ += double(squares[0] + squares[1]);
    wideSpace_ += double(squares[2] + squares[3]);
    ++added_;
  }
  // The energies as of the last sample added; the selective filters are worked out only here.
  ToneEnergies Energies() {
    cplx sel[3];
    low_.Filter(sel);
    // The plain boxcars' energies are averaged over the samples since the last read: a strong
    // neighbour's leak into their side lobes beats far faster than the reads come, and read
    // at one sample it would fold onto the keying.
    const double wide = added_ > 0 ? scale_ / double(added_) : scale_;
    ToneEnergies e{wideMark_ * wide,
                   wideSpace_ * wide,
                   std::norm(sel[kMark]) * scale_,
                   std::norm(sel[kSpace]) * scale_,
                   std::norm(sel[kBetween]) * scale_,
                   wideMark_ * wide,
                   wideSpace_ * wide};
    wideMark_ = wideSpace_ = 0;
    added_ = 0;
    Choose(e);
    return e;
  }
  ToneEnergies Push(cplx z) {
    Add(z);
    return Energies();
  }
  int length() const { return length_; }
  // Samples by which the selective filters' low-pass delays what it passes.
  int Delay() const { return low_.Delay(); }
  // True while the selective filters give the tone energies.
  bool selective() const { return selective_; }
  // The selective filters always (another station's tone in one tone filter), or as the leak
  // decides.
  void ForceSelective(bool force) { forced_ = force; }

 private:
  // The selective tone filters take over while the plain ones hold this much more than they do
  // (averaged over bits), and give back below the second ratio. Noise and the signal alone put
  // about as much into both.
  static constexpr double kLeakOn = 1.2, kLeakOff = 1.1;
  // Which filters' energies go on. Inline: a call cost about as much as the little it does.
  void Choose(ToneEnergies& e) {
    // Digital silence tells nothing; and while the filters fill after it (the start of a
    // recording, a sound card just opened) the plain and the selective ones rise at different
    // paces, which is no neighbour.
    if (!(e.mark + e.space > 0)) return;
    ++count_;
    const double a = MeanThenRate(alpha_, double(count_));
    wide_ += (e.mark + e.space - wide_) * a;
    narrow_ += (e.selectiveMark + e.selectiveSpace - narrow_) * a;
    // The plain boxcar is the better filter in noise; once it holds clearly more than the
    // selective one, what it holds beyond is another station's.
    if (count_ < filled_) return;
    if (wide_ > kLeakOn * narrow_) selective_ = true;
    if (wide_ < kLeakOff * narrow_) selective_ = false;
    if (selective_ || forced_) {
      e.mark = e.selectiveMark;
      e.space = e.selectiveSpace;
    }
  }

  double rate_ = 0, markHz_ = 0, spaceHz_ = 0;
  int length_ = 1;
  double scale_ = 1;
  // At half-way between the tones (plus the correction), and at half the shift from there to
  // the mark tone.
  OscillatorPair oscillators_;
  static constexpr int kResumTurns = 4;  // boxcar lengths between fresh sums of the plain boxcars
  // The selective filters of the mark, the space and the between tone, in that order: the
  // low-pass and the boxcar after it as one filter.
  static constexpr int kMark = 0, kSpace = 1, kBetween = 2;
  LowPass3 low_;
  // The plain boxcars, the last length_ samples added up: real and imaginary part of the mark
  // filter's, then of the space filter's.
  F4 plainSums_{};
  DelayLine4 plainInput_;                // the mark and space samples (real, imaginary, real, imaginary)
  int sinceSummed_ = 0;                  // samples since they were added up afresh
  double wideMark_ = 0, wideSpace_ = 0;  // the plain boxcars' energies summed since the last read
  int added_ = 0;                        // ... over this many samples
  // Both tones' energies through the plain and the selective filters, averaged over bits.
  double alpha_ = 0, wide_ = 0, narrow_ = 0;
  long long count_ = 0, filled_ = 0;  // reads with energy so far, and how many fill the filters
  bool selective_ = false, forced_ = false;
};

// Whether another station's tone sits in one of the tone filters: a far stronger station whose
// tone lies within a filter's band (150 or 200 Hz away at 170 Hz shift) fills that filter
// whatever this station sends, so the filter tells nothing, and the other tone, keyed on and
// off alone, carries the copy. Seen from the clean tone: while it is on, the other filter
// should hold little; taken, it holds far more than the clean tone does, as much as while the
// clean tone is off.
class ToneOccupancy {
 public:
  // `readsPerBit`: how often Update comes.
  void Configure(double readsPerBit);
  // One read of the tone filters' energies.
  void Update(const ToneEnergies& e);
  ToneUse use() const { return use_; }
  // The clean tone's energy while on and while off (while one tone alone is used).
  double onLevel() const { return use_ == ToneUse::kSpaceOnly ? space_.on : mark_.on; }
  double offLevel() const { return use_ == ToneUse::kSpaceOnly ? space_.off : mark_.off; }

 private:
  // One tone's energy split in two levels, on and off (each value goes to the nearer), and the
  // other filter's energy while this one is on and while it is off.
  struct Tone {
    double on = 0, off = 0, other = 0, otherOff = 0;
    double ons = 0, offs = 0;  // values that went to each level
    // The selective filter's energy and the plain boxcar's, averaged: about equal for a tone
    // within the filter's band, far apart for a station further off leaking into the boxcar.
    double selective = 0, plain = 0;
    void Update(double v, double w, double alpha);
  };
  // Whether `t`, keyed clear of the noise, finds `other`'s filter taken: to take `t` alone, or
  // (`staying`) to stay with it.
  bool Takes(const Tone& t, const Tone& other, bool staying) const;

  double alpha_ = 0, between_ = 0;
  long long count_ = 0, fill_ = 0, needed_ = 0;
  bool skip_ = false;  // the read just come is not taken
  Tone mark_, space_;
  ToneUse use_ = ToneUse::kBoth;
};

// Tone energies to soft decisions: positive mark, negative space, about +-1 for a clean signal.
// Each tone's amplitude while it is on is tracked, and the decision weighs each tone by it. Two
// trackers work side by side on the same amplitudes: a slow one, whose levels average noise
// best, and a fast one, which follows HF fading. The fast one's levels also scale the plain
// difference of the two envelopes, which has no threshold that a stale level can move.
struct LevelDecisions {
  float slow = 0;   // weighed by the slow tracker's levels
  float fast = 0;   // weighed by the fast tracker's
  float plain = 0;  // the plain difference, scaled by the fast tracker's levels
};

class LevelTracker {
 public:
  // `slowBits` and `fastBits`: how many bits each tracker's tone levels take to fall to a new
  // value.
  void Configure(double samplesPerBit, int settleSamples, double slowBits, double fastBits);
  // `floors`: where one tone's filter holds clearly more with the tone off than the other's,
  // that tone counts for less (not for the plain decision).
  LevelDecisions Decide(ToneAmplitudes e, ToneFloors floors = {}, ToneUse use = ToneUse::kBoth);

 private:
  // The decisions from one tone's amplitude `r` alone, the mark's or the space's.
  LevelDecisions DecideOne(double r, bool mark);

  // The two trackers in the two lanes of a vector, slow in lane 0 and fast in lane 1: what
  // one works out, the other does in the same instructions.
  using D2 = double __attribute__((vector_size(16)));
  // Each tone's level starts as the running mean of what it has seen and settles into an
  // exponential average with time constant 1/alpha samples; `count`: the values seen.
  struct Levels {
    D2 value{}, count{};
  };
  D2 alpha_{};
  long long settle_ = 0, settleNeeded_ = 0;
  Levels mark_, space_;
};

// Signal presence: the difference of the two tone filters' energies against the noise the
// filter between them holds, averaged over bits, as a signal to noise ratio in one filter's
// bandwidth. A station beside the tones puts nothing between them, but its keying splashes
// onto them: from the baseband's spectrum, before it is narrowed to the passband, the squelch
// reckons that splash by where the power lies and counts it as noise too. A station whose
// nearer tone lies so close to one of ours that its keying reaches that tone filter alone
// keys one filter on and off and leaves the other to the noise: the squelch opens only while
// both tones are keyed.
class Squelch {
 public:
  // Opens `openDb` above noise alone, closes a little lower. `samplesPerBit`: updates a bit;
  // `rate`: the baseband's, which comes `bandStep` samples an update; `markHz` and `spaceHz`:
  // the tones in it.
  void Configure(double openDb, double samplesPerBit, double rate, double markHz, double spaceHz, int bandStep = 1);
  // Moves the tones by `offsetHz` (the frequency correction).
  void SetOffset(double offsetHz);
  // One sample of the baseband before it is narrowed to the passband.
  void Band(cplx band) {
    // Kept as it comes: converted to float here, the pair went through memory and stalled
    // every sample.
    block_[filled_] = band;
    const std::size_t size = block_.size();
    if (++filled_ == size) filled_ = 0;
    // Counted from the start as well, so a whole block has come in before the first analysis.
    if (++sinceAnalysed_ >= size) Analyse();
  }
  // The tone filters' energies, every `bandStep` baseband samples.
  // With one tone alone used, that tone keyed against `onLevel` (its energy while on) is the
  // signal, and `offLevel` (while off) the noise.
  void Update(const ToneEnergies& e, ToneUse use = ToneUse::kBoth, double onLevel = 0, double offLevel = 0);
  bool open() const { return open_; }
  // While open: updates since it opened, by its own account. An opening that both tones keyed
  // confirmed only after the tones rose dates back to the rise, a few bits at most.
  long long openedAgo() const { return open_ ? count_ - openedAt_ : 0; }
  // The noise and each tone's splash, averaged as the squelch averages them.
  ToneFloors floors() const { return {noise_ + splashMark_, noise_ + splashSpace_}; }
  // The last update's tones' difference alone, unaveraged, over what opens the squelch: about 1
  // and more while a signal is keyed there, some 0.4 with noise alone.
  double keyed() const { return keyed_; }

 private:
  void Analyse();

  double alpha_ = 0, bandAlpha_ = 0, openRatio_ = 0, closeRatio_ = 0;
  // Each tone's energy while it is the stronger of the two: the mean of its first values, then
  // an average over bits that rises faster than it falls. While one tone alone is keyed, the
  // other is the stronger only when the noise makes it so.
  struct OnLevel {
    double value = 0, count = 0;
    void Update(double v, double alpha);
  };

  double tones_ = 0, noise_ = 0, splash_ = 0, keyed_ = 0;
  double splashMark_ = 0, splashSpace_ = 0;  // the splash reckoned by the distance to each tone
  long long count_ = 0, blocks_ = 0;
  long long steady_ = 1;  // updates from which the averages run at their rate, no longer the mean
  bool open_ = false;
  OnLevel markOn_, spaceOn_;
  // Each tone's highest energy in each of the last bits, newest last, and in the bit under way:
  // every character keys both tones, so a station's tone shows in them, and a tone that has
  // gone shows only the noise once its last bit has left.
  struct TonePeaks {
    double mark = 0, space = 0;
  };
  std::vector<TonePeaks> peaks_;
  TonePeaks peakNow_;
  int peakDecisions_ = 1, peakFilled_ = 0;
  int clean_ = 0;                     // the tone clear of a neighbour's splash where the other is not: 1 mark, -1 space
  double onAlpha_ = 0, onKnown_ = 0;  // updates: 1/the on-levels' time constant, and how many judge a tone
  // Updates: how far an opening may date back; where the tones last rose over the opening level
  // and have stayed over the closing one since (-1: they are under it); where it opened.
  long long confirm_ = 0, tonesRose_ = -1, openedAt_ = 0;
  // The splash: a block of baseband samples, windowed, to a spectrum whose bins are weighed
  // by how much a keyed station there puts into the tone filters.
  double rate_ = 0, baud_ = 0, markHz_ = 0, spaceHz_ = 0, offsetHz_ = 0;
  Fft<float> fft_;
  std::vector<float> window_, weight_, markWeight_, spaceWeight_;
  std::vector<cplx> block_;                     // the last block's samples, a ring; the next goes at `filled_`
  std::vector<float> spectrumRe_, spectrumIm_;  // scratch
  std::vector<std::complex<float>> windowed_;   // scratch: the block windowed, oldest first
  std::size_t filled_ = 0;
  std::size_t fresh_ = 1, sinceAnalysed_ = 0;  // samples: a fresh spectrum's age at most, the last's
};

// Automatic frequency correction from the spectrum around both tones, block by block.
class FrequencyCorrection {
 public:
  // `rangeHz` 0 turns the correction off.
  void Configure(double rate, double markHz, double spaceHz, double baud, double rangeHz);
  bool enabled() const { return !offsets_.empty(); }
  // Takes one baseband sample; true when a block has just been analysed.
  bool Push(cplx z) {
    if (!enabled()) return false;
    // Every other block is analysed: the spectrum changes slowly and this halves the work.
    if (!skip_) {
      re_[count_] = static_cast<float>(z.real());
      im_[count_] = static_cast<float>(z.imag());
    }
    if (++count_ < len_) return false;
    count_ = 0;
    skip_ = !skip_;
    if (skip_) Analyse();
    return skip_;
  }
  double offsetHz() const { return offsetHz_; }
  // Held, the correction stays where it is: another station's tone in one tone filter would
  // draw it.
  void Hold(bool held) {
    held_ = held;
    if (held) settling_ = false;
  }
  // True while the correction is still moving a long way: the tone filters are off the signal.
  bool settling() const { return settling_; }
  // True once the first estimate is made (always when the correction is off).
  bool estimated() const;

 private:
  void Analyse();
  // The offset of the maximum `at` of `values` (one per candidate offset), between the steps.
  double Peak(const std::vector<double>& values, std::size_t at) const;

  double baud_ = 0;
  double offsetHz_ = 0;
  std::vector<float> re_, im_;  // the block being collected, len_ long
  std::size_t len_ = 0;
  std::vector<double> offsets_;         // candidate offsets, Hz
  std::vector<float> kernRe_, kernIm_;  // [tone][offset][sample]: window x e^{-jwt}
  std::vector<double> power_;           // [tone][offset], smoothed
  std::vector<double> product_;         // [offset]: the two tones' powers multiplied, smoothed
  double bias_ = 0;                     // Hz the power peak lies off the keying's, smoothed
  int blocks_ = 0;
  bool settling_ = false;
  bool skip_ = false;
  bool held_ = false;
  std::size_t count_ = 0;
  // Scratch for Analyse, kept so that it allocates nothing: each kernel's sum with the block,
  // its power, both tones' power, the powers in order, the keying's anticorrelation.
  std::vector<float> dotRe_, dotIm_;
  std::vector<double> block_, pairSum_, sorted_, anti_;
};

// One character the framer found.
struct FramedCharacter {
  std::uint8_t code = 0;
  double start = 0;       // where its start bit begins, in decisions since the framer began
  double confidence = 0;  // the weakest bit's margin: about 1 clean, near 0 or below in noise
};

// The whole numbers next to `x` (well within the range of long long), and `x` rounded half away
// from zero as std::round rounds it, without the library calls, which cost as much as the
// arithmetic around them in the searches and the squelch's weights.
inline long long Floor(double x) {
  const auto i = static_cast<long long>(x);
  return double(i) > x ? i - 1 : i;
}
inline long long Ceil(double x) {
  const auto i = static_cast<long long>(x);
  return double(i) < x ? i + 1 : i;
}
inline double Round(double x) {
  const auto whole = double(static_cast<long long>(x));
  const double rest = x - whole;  // exact
  return rest >= 0.5 ? whole + 1 : rest <= -0.5 ? whole - 1 : whole;
}

// Bit `k`'s sample point of a character starting at decision `t0`, its bits `len` decisions
// long, made by a filter `filterLength` decisions long: a bit's decision is ripest at the end
// of the filter that made it.
inline double SamplePointAt(double t0, int k, double len, int filterLength) { return t0 + k * len + filterLength - 1; }

// The soft decision at `p` among `y`, whose first is decision `first`: interpolated between the
// two around it, 0 where either lies outside `y`.
inline float DecisionAt(std::span<const float> y, long long first, double p) {
  const long long i = Floor(p);
  if (i < first || i + 1 >= first + static_cast<long long>(y.size())) return 0.0f;
  const double f = p - double(i);
  const std::size_t j = static_cast<std::size_t>(i - first);
  return static_cast<float>(y[j] * (1 - f) + y[j + 1] * f);
}

// How well characters starting at `t0`, `t0` + 1, ... (`n` of them, a decision apart), their bits
// `len` decisions long, fit the soft decisions `y` (the first being decision `first`), into
// `metric[0..n)`: minus the start bit, plus the stop bit (bit `bits`), plus each bit between as
// far from the threshold as it reads. Bit k is read, as DecisionAt reads it, at its
// SamplePointAt.
void StartMetrics(std::span<const float> y, long long first, int filterLength, int bits, double t0, double len,
                  std::size_t n, double* metric);

// Soft decisions to characters: finds start bits, places every sample point from the whole
// character, follows the sender's speed and timing with a flywheel.
class Framer {
 public:
  // `samplesPerBit` decisions a bit at the nominal speed; `filterLength`: the decisions come
  // from a filter that many samples long, so a bit's decision is ripest at its end.
  void Configure(const Frame& frame, double samplesPerBit, int filterLength);
  void Push(float y, std::vector<FramedCharacter>& out) {
    y_.push_back(y);
    if (static_cast<long long>(y_.size()) > needed_) Run(out);
  }
  // The input has ended, with `lag` decisions of signal still inside the filters: completes
  // what it can and starts over as if the line had just come up.
  void Flush(long long lag, std::vector<FramedCharacter>& out);

 private:
  enum class State { Hunt, Locked };
  long long End() const { return yBase_ + static_cast<long long>(y_.size()); }
  int BitsBeforeStop() const;
  double FrameBits() const { return BitsBeforeStop() + frame_.stopBits; }
  // The decision at `p`, interpolated; 0 outside what is kept.
  float Y(double p) const { return DecisionAt(y_, yBase_, p); }
  double SamplePoint(double t0, int k, double len) const { return SamplePointAt(t0, k, len, boxLen_); }
  double Metric(double t0, double len) const;
  // Start bit space and stop bit mark for a character starting at t0.
  bool Framed(double t0) const {
    return Y(SamplePoint(t0, 0, bitLen_)) < 0 && Y(SamplePoint(t0, BitsBeforeStop(), bitLen_)) > 0;
  }
  // Metrics of the candidate starts from `from` on, at one bit length.
  struct Searched {
    long long from = 0;  // counted in candidate starts, startsPerDecision_ a decision
    double len = 0;      // the bit length they were worked out at
    std::vector<double> metric;
  };
  // The candidate start in [from, to] that fits best at bit length `len`, its metric in
  // `*metric`. `seen`: metrics already worked out, taken instead of working them out again
  // where they were worked out at `len`; `keep`: where this search's are recorded.
  double BestStart(double from, double to, double len, double* metric, const Searched* seen = nullptr,
                   Searched* keep = nullptr);
  void Deliver(double t0, std::vector<FramedCharacter>& out) const;
  // `searched`: the metrics of the search that placed this character, at the tracked length.
  void TrackRate(double from, double to, const Searched& searched);
  void Run(std::vector<FramedCharacter>& out);
  void Trim();
  void Need(long long index) { needed_ = index - yBase_; }

  Frame frame_{45.45, 5, 1.5, Parity::None, false};
  int boxLen_ = 1;
  std::vector<float> y_;
  long long yBase_ = 0;  // index of y_[0]
  State state_ = State::Hunt;
  double bitLen_ = 0;  // tracked bit length, decisions
  double nominalBit_ = 0;
  int startsPerDecision_ = 1;  // candidate starts the searches try a decision
  long long cursor_ = 1;       // Hunt: next sample to test for a start edge
  double expected_ = 0;        // Locked: where the next start bit should begin
  double period_ = 0;          // Locked: start-to-start time of back-to-back characters
  int sinceLock_ = 0;          // characters since the flywheel took over
  double clarity_ = 0;         // Locked: recent characters' confidence, averaged
  double framingErrors_ = 0;   // recent framing errors, decaying
  // Nothing to do until the decisions reach this index, counted from y_[0] so that a
  // decision's check needs no yBase_: set through Need, moved along by Trim.
  long long needed_ = 0;
  long long realEnd_ = -1;  // after Flush: last index that holds received signal
  Searched searched_;       // Locked: the last flywheel window's metrics
  // Hunt: the last search's metrics, and the current one's. The windows of start edges close
  // together in noise overlap.
  Searched hunted_, hunting_;
  // BestStarts' scratch: the candidates' metrics.
  std::vector<double> metrics_;
};

// Several framers' characters, from decisions made in different ways out of the same tone
// energies, merged in time: where more than one found a character, a code that most of them
// agree on goes out, else the one framed with the best confidence.
class Diversity {
 public:
  static constexpr int kMaxBranches = 3;
  // `branches` framers; `matchWindow`: decisions by which two framings of one character may
  // differ; `unmatched`: confidence a character found by one framer alone needs.
  void Configure(int branches, double matchWindow, double unmatched);
  void Add(int branch, const FramedCharacter& c);
  // Passes on what is decided, given that no framer will deliver anything starting before
  // `settled` any more.
  void Release(double settled, std::vector<FramedCharacter>& out);
  bool pending() const;
  // The `settled` point from which Release has something to decide (infinite when empty).
  // Asked every decision: kept, and worked out afresh only when the queues change.
  double DecidesAt() const { return decidesAt_; }

 private:
  // DecidesAt() from the queues.
  double FirstDecision() const;

  int branches_ = 2;
  double window_ = 0, unmatched_ = 0;
  std::vector<FramedCharacter> queue_[kMaxBranches];
  double decidesAt_ = std::numeric_limits<double>::infinity();
};

// The last layer: the merged characters go out only where the frequency correction and the
// squelch vouch for them. Those framed before the correction's first estimate are held: the tone
// filters may have been off the signal, so they wait for that estimate and go only if it
// confirms the tuning. Those framed while the squelch is shut wait: a signal opens the squelch
// only after its first characters, so they go out if it opens soon after them, clearly framed,
// and are dropped otherwise. Those framed across a step of the correction are dropped, and so
// so are those framed from noise while the squelch, which averages over bits, is still open after
// a station has ended: a character whose tones stayed under the squelch's level waits until one
// above it shows that the keying goes on (a station in a fade comes back) and is dropped if none
// comes soon.
// Time is counted in decisions, one per `Decision` call.
class CharacterGate {
 public:
  // `frameLength`: decisions a character takes at the nominal speed; `filterLength`: decisions
  // the tone filters are long; `baud`: the nominal speed. `awaitCorrection`: characters are
  // held until the correction's first estimate (false when it is off). `squelchWaits`: the
  // squelch gates characters (false when it is off).
  void Configure(double frameLength, int filterLength, double baud, bool awaitCorrection, bool squelchWaits);
  // The frequency correction has analysed a block (before this decision's squelch update).
  void Correction(double offsetHz, bool estimated, bool settling, std::vector<std::uint8_t>& codes);
  // One decision made, with the squelch as it stands after it (and, when it has just opened,
  // how many decisions back its opening dates: Squelch::openedAgo) and the keying it measured
  // in this decision alone (Squelch::keyed).
  void Decision(bool squelchOpen, long long openedAgo, double keyed, std::vector<std::uint8_t>& codes) {
    ++decisionCount_;
    keyedSum_ += keyed;
    // The ring's place for this decision, kept as it goes round rather than divided out.
    if (++keyedAt_ == keyedSums_.size()) keyedAt_ = 0;
    keyedSums_[keyedAt_] = keyedSum_;
    // Mostly nothing waits and the squelch stays as it was.
    if (squelchOpen != squelchOpen_ || Waiting()) {
      Waits(squelchOpen, openedAgo, codes);
    }
  }
  // A character the merge settled on.
  void Offer(const FramedCharacter& c, std::vector<std::uint8_t>& codes);
  // The input has ended: what is held goes out if the squelch lets it, what waits is decided.
  void Flush(std::vector<std::uint8_t>& codes);
  long long decisions() const { return decisionCount_; }

 private:
  struct Pending {
    std::uint8_t code;
    long long from, at;  // where the character began and ended, in decisions
    double confidence;
    bool keyed;  // its tones above the squelch's level, on average
  };
  // The rest of a decision: what waits, for how the squelch stands now.
  void Waits(bool squelchOpen, long long openedAgo, std::vector<std::uint8_t>& codes);
  // Whether a character waits in faint_, waiting_ or bridging_.
  bool Waiting() const { return !faint_.empty() || !waiting_.empty() || !bridging_.empty(); }
  // The fade's characters done with (gone out or given up): what was held after them goes out.
  void EndBridge(std::vector<std::uint8_t>& codes);
  // The wait for a character that confirms a fade's characters is over: it runs from the last
  // of them, or from the squelch's opening after them if later.
  bool ConfirmWaitOver() const;
  // Whether the tones of the character starting at decision `start` stood above the squelch's
  // level, on average over it.
  bool Keyed(double start) const;
  void Pass(const Pending& p, std::vector<std::uint8_t>& codes);
  bool AcrossCorrectionStep(const FramedCharacter& c) const;
  bool SquelchOpenAt(double at) const;
  // Open at `from` and not shut between it and `to`.
  bool SquelchOpenThrough(double from, double to) const;
  void Squelched(const Pending& p, std::vector<std::uint8_t>& codes);
  void ReleaseWaiting(std::vector<std::uint8_t>& codes);
  // `p` goes out, after a fade's characters it confirms.
  void Out(const Pending& p, std::vector<std::uint8_t>& codes);
  void Went(const Pending& p, std::vector<std::uint8_t>& codes);
  // A character beginning at `from` lies a whole number of the sender's character periods
  // after one beginning at `after`.
  bool InStep(long long from, long long after) const;
  // `count` characters in step fill enough of the sender's character periods from the last one
  // out to one beginning at `until`, or are too many to be chance.
  bool Filled(std::size_t count, long long until) const;

  double frameLength_ = 0, stepHz_ = 0;
  int filterLength_ = 1;
  long long waitLimit_ = 0, bridgeLimit_ = 0;
  bool squelchWaits_ = true;
  bool estimated_ = true, settling_ = false;
  double lastOffsetHz_ = 0;
  long long decisionCount_ = 0;
  std::vector<Pending> held_, waiting_;
  std::vector<Pending> bridging_;  // a fade's characters, in step, waiting for one that confirms them
  // Characters after such a fade, out of step with it (framed while the station came back up),
  // held so that the fade's characters, if one confirms them, go out before them.
  std::vector<Pending> afterFade_;
  long long lastOut_ = -1;  // where the last character out began
  double period_ = 0;       // the sender's character period, decisions
  // The run of characters back to back that period_ is measured over: where it began, and the
  // periods it spans so far.
  long long runFrom_ = -1;
  int runPeriods_ = 0;
  std::vector<long long> correctionSteps_;  // decisions at which the correction stepped far, recent ones
  // Decisions at which the squelch opened or shut, recent ones: characters reach the gate a
  // couple of frames after they end (the diversity merge waits for every framer), and the
  // squelch is judged as it stood when each ended.
  std::vector<std::pair<long long, bool>> squelchChanges_;
  bool squelchOpen_ = false;
  // The keying measured, summed from the first decision up to each recent one (index: decision
  // modulo the size).
  std::vector<double> keyedSums_;
  std::size_t keyedAt_ = 0;  // the last decision's place in it
  double keyedSum_ = 0;
  std::vector<Pending> faint_;  // characters under the squelch's level, waiting for one above it
};

}  // namespace modem::layers
