// The squelch: whether a keyed signal stands above the noise, from the share of the band's power
// the two tone filters hold.
#include <cmath>

#include "modem/demod_layers.h"

namespace modem::layers {
namespace {

// The squelch averages over this many bits and closes this many dB below where it opens.
constexpr double kSquelchBits = 20, kSquelchHysteresisDb = 2;
// The baseband holds this many tone filter bandwidths of white noise, per decision the
// filter is long (measured with noise alone at 8 and 48 kHz: the difference of the two tone
// filters' energies averages a tenth of the band's power with 16-decision filters).
constexpr double kNoiseBandwidthPerFilterLength = 0.63;

}  // namespace

void Squelch::Configure(double openDb, double samplesPerBit, int filterLength) {
  openRatio_ = std::pow(10.0, openDb / 10);
  closeRatio_ = std::pow(10.0, (openDb - kSquelchHysteresisDb) / 10);
  alpha_ = 1.0 / (kSquelchBits * samplesPerBit);
  bandwidthRatio_ = kNoiseBandwidthPerFilterLength * filterLength;
  tones_ = band_ = 0;
  count_ = 0;
  open_ = false;
}

void Squelch::Update(ToneEnergies e, double bandPower) {
  ++count_;
  const double a = alpha_ * double(count_) < 1 ? 1.0 / double(count_) : alpha_;
  tones_ += (std::fabs(e.mark - e.space) - tones_) * a;
  band_ += (bandPower - band_) * a;
  if (!(band_ > 1e-30)) return;
  // A keyed signal puts nearly all of the band's power into one tone filter or the other;
  // noise, into each filter only its share of the bandwidth B, and a steady carrier between
  // the tones as much into one as into the other. With q the difference's share of the band,
  // the signal to noise ratio in one tone filter's bandwidth is (qB - 1) / (1 - q); compared
  // with a ratio R that is q (B + R) against 1 + R.
  auto above = [&](double ratio) { return tones_ * (bandwidthRatio_ + ratio) >= band_ * (1 + ratio); };
  if (above(openRatio_)) open_ = true;
  if (!above(closeRatio_)) open_ = false;
}

}  // namespace modem::layers
