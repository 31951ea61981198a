// The squelch: whether a keyed signal stands above the noise, from the difference of the two tone
// filters' energies against the noise in a filter between the tones.
#include <algorithm>
#include <cmath>

#include "modem/demod_layers.h"

namespace modem::layers {
namespace {

// The squelch averages over this many bits and closes this many dB below where it opens.
constexpr double kSquelchBits = 20, kSquelchHysteresisDb = 2;
// ... and follows a fall in the tones this many times faster.
constexpr double kSquelchFall = 2;
// The share of a station's power its keying puts into a tone filter 130-400 Hz away, at the
// most: below the band's noise (some ten tone filters' worth) it changes nothing.
constexpr double kSplash = 3e-4;

}  // namespace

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
  tones_ = noise_ = band_ = keyed_ = 0;
  count_ = 0;
  open_ = false;
}

void Squelch::Update(ToneEnergies e, double bandPower) {
  ++count_;
  const double a = alpha_ * double(count_) < 1 ? 1.0 / double(count_) : alpha_;
  // The tones' difference falls faster than it rises: when a station ends, the squelch shuts
  // within a few characters rather than after a second of noise.
  const double d = std::fabs(e.selectiveMark - e.selectiveSpace);
  tones_ += (d - tones_) * (d < tones_ ? std::min(1.0, kSquelchFall * a) : a);
  noise_ += (e.between - noise_) * a;
  band_ += (bandPower - band_) * a;
  keyed_ = 0;
  if (!(tones_ > 1e-30)) return;
  // Noise is judged only where this signal's tones are: a stronger station beside them puts
  // nothing between them. A steady carrier between the tones fills the noise filter and
  // keeps the squelch shut; one on a tone stays one-sided and frames nothing.
  // But a strong station's keying splashes onto the tones however sharp the filters are (its
  // side lobes there are some 40 dB below it): the noise counts as no less than that, judged
  // from the band's power, which such a station fills.
  const double noise = std::max(noise_, kSplash * band_);
  keyed_ = d / (openRatio_ * noise);
  if (tones_ >= openRatio_ * noise) open_ = true;
  if (tones_ < closeRatio_ * noise) open_ = false;
}

}  // namespace modem::layers
