// Finding RTTY signals in the audio passband: a smoothed spectrum of the band, searched for two
// tones at the programmed shift with a dip between them. For tuning to the strongest signal and
// for decoding every signal at once.
#pragma once

#include <complex>
#include <cstddef>
#include <memory>
#include <utility>
#include <vector>

#include "modem/dsp.h"
#include "modem/modem.h"

namespace modem {

struct FoundSignal {
  double markHz;  // as on the air (reversal taken into account)
  double spaceHz;
  double strengthDb;  // the weaker tone's level over the noise floor in one spectrum bin
};

// How a pair of tones is keyed over a stretch of audio, from the times the mark-space
// difference changes sign: a station at the programmed speed changes only at whole bits, or
// half bits across a stop bit and a half, and never after half a bit.
struct Keying {
  int intervals = 0;    // edge-to-edge intervals counted (those up to 8.5 bits)
  double fit = 0;       // mean cos(4 pi interval / bit) at the best speed: 1 on the half-bit grid, 0 random
  double halfBits = 0;  // share of the intervals about half a bit long at that speed
  double oneBit = 0;    // ... and about one bit long (none when keyed at half the speed)
  double speed = 1;     // the best speed relative to the programmed one
  // One tone read alone: the other tone's amplitude over the read one's, both taken about
  // where they stand while on.
  double beside = 0;
  // Keyed at the programmed speed, to within the few per cent a sender may be off.
  bool AtSpeed() const;
};

// The tone filters the keying is measured through: the plain ones (a boxcar of half a bit, the
// best in noise, where a signal keyed faster shows its short intervals most clearly), or the
// selective ones (a low-pass to the keying's main lobe in front), which keep a stronger station
// a little way off out of a weak one's keying.
enum class KeyingFilters { kPlain, kSelective };

// Measures the keying of the signal on `signal`'s tones in `count` samples of `audio`.
Keying MeasureKeying(const float* audio, std::size_t count, double sampleRate, const FoundSignal& signal,
                     const Frame& frame, KeyingFilters filters = KeyingFilters::kPlain);

// MeasureKeying over the last stretch of a stream of audio, again and again as it comes (both
// tones through the plain filters, one alone through the selective ones): the filters run on
// from one measurement to the next, so each costs only the audio new since.
class KeyingMeter {
 public:
  // Tones that moved no more than this since the filters were set up on them are measured
  // with those filters.
  static constexpr double kKeyingRetuneHz = 2.0;
  KeyingMeter();
  ~KeyingMeter();
  // The keying of `signal`'s tones in the `count` samples of `audio`, which end at sample
  // `end` of the stream: of both, or of one alone (`use`).
  Keying Measure(const float* audio, std::size_t count, long long end, double sampleRate, const FoundSignal& signal,
                 const Frame& frame, ToneUse use = ToneUse::kBoth);

 private:
  struct State;
  std::unique_ptr<State> states_[2];  // through the plain filters, and the selective ones
};

class SignalFinder {
 public:
  // `tones` gives the shift and whether mark is the upper tone; signals are looked for with
  // both tones inside lowHz..highHz.
  SignalFinder(double sampleRate, const Tones& tones, double lowHz = 300, double highHz = 3000);
  void Process(const float* samples, std::size_t count);
  // The RTTY signals in the band now, strongest first; only those `minStrengthDb` or more over
  // the noise floor.
  std::vector<FoundSignal> Signals(double minStrengthDb = 8.0) const;
  // The smoothed power spectrum (for a tuning display): bin i is at FirstBinHz() + i * BinHz().
  const std::vector<double>& Spectrum() const { return smoothed_; }
  double BinHz() const { return binHz_; }
  double FirstBinHz() const { return double(firstBin_) * binHz_; }
  // The median bin of the spectrum: the noise floor when signals take a small part of the band.
  double NoiseFloor() const;
  // Whether a pair of tones with the lower one within a bin of `lowHz` stands `minStrengthDb` or
  // more over the floor under it, with the dip between, whether or not its tones take turns: a
  // station known to be keyed is still there through a fade that takes both its tones down and
  // up together (which hides their turns from Signals()).
  bool Stands(double lowHz, double minStrengthDb = 8.0) const;
  // The noise floor under each bin (bins as in Spectrum()): the median, or lower where the
  // bins around show it lower. On a busy band the skirts of strong stations lift the median
  // far above the noise between them, where a weak station stands well clear.
  std::vector<double> LocalFloor() const;
  // Each bin's mean power over the frames since the last call (bins as in Spectrum(); empty
  // when no frame has ended since): when a signal was on, to within a fraction of a second.
  std::vector<double> TakeWindow();

 private:
  void Frame();
  double At(double bin) const;  // the smoothed spectrum between bins, linearly
  // The weaker tone of the pair with its lower tone at bin `k`, when the middle between them
  // dips; else 0.
  double PairScore(double k) const;
  // The local floor at index `i` of the spectrum, given the median.
  double LocalFloorAt(std::ptrdiff_t i, double median) const;
  // Correlation of the frame powers at bin k and the bin a shift above: near -1 for the two
  // tones of one keyed signal (one is on while the other is off), near 0 for tones of two
  // stations or noise.
  double Alternation(std::size_t k) const;

  Tones tones_;
  std::size_t size_;  // FFT length
  std::size_t hop_;
  double binHz_;
  std::size_t firstBin_, lastBin_;
  std::vector<float> window_;
  std::vector<float> input_;                   // the last `size_` samples, oldest first
  std::size_t fresh_ = 0;                      // samples in since the last spectrum
  Fft<double> fft_;                            // of half the frame's length
  std::vector<std::complex<double>> half_;     // the frame as complex samples, then their transform
  std::vector<std::complex<double>> twiddle_;  // of the whole length, to unpick the half transform
  std::vector<double> smoothed_;               // firstBin_..lastBin_
  // Frame-to-frame statistics for telling a keyed signal from two unrelated tones: each bin's
  // mean and mean square, and its product with the bin a shift above, averaged over seconds.
  std::size_t shiftBins_;
  std::vector<double> mean_, square_, cross_;
  std::vector<double> frame_;  // this frame's bin powers, firstBin_..lastBin_ + shiftBins_
  std::vector<double> windowSum_;
  int windowFrames_ = 0;
  double alpha_, slowAlpha_;
  int frames_ = 0;
};

}  // namespace modem
