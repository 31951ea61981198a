// Mark and space filters: the baseband mixed down by each tone through a boxcar one bit long,
// or, while another station leaks into the boxcars' side lobes, through a low-pass to the
// keying's main lobe first; and the same selective filter between the tones.
#include <algorithm>
#include <cmath>
#include <numbers>

#include "modem/demod_layers.h"

namespace modem::layers {
namespace {

// The tone filters' low-pass: cut off this many times the baud rate from the tone (most of the
// keying's main lobe passes; at 45.45 baud a neighbour's tone 50 Hz away is 55 dB down and one
// 80 Hz away 95 dB, which a wanted station deep in a fade beside a strong one needs), over this
// many bits (Blackman window).
constexpr double kToneCutoffBaud = 0.8, kToneLowPassBits = 8;
// The selective tone filters' energies are averaged over this many bits to be weighed against
// the plain ones' (ToneDetector::Choose).
constexpr double kLeakBits = 8;

}  // namespace

void OscillatorPair::SetFrequency(int which, double hz, double sampleRate) {
  const double w = 2 * std::numbers::pi * hz / sampleRate;
  const auto c = static_cast<float>(std::cos(w)), s = static_cast<float>(std::sin(w));
  const int at = 2 * which;
  cosines_[at] = cosines_[at + 1] = c;
  sines_[at] = -s;
  sines_[at + 1] = s;
}

void OscillatorPair::Renormalise() {
  count_ = 0;
  for (int at = 0; at < 4; at += 2) {
    const float scale = 1.0f / std::hypot(value_[at], value_[at + 1]);
    value_[at] *= scale;
    value_[at + 1] *= scale;
  }
}

void ToneDetector::Configure(double rate, double markHz, double spaceHz, int length, int bit, int step) {
  rate_ = rate;
  markHz_ = markHz;
  spaceHz_ = spaceHz;
  length_ = length;
  scale_ = 1.0 / (double(length) * length);
  oscillators_ = {};
  oscillators_.SetFrequency(1, -(markHz - spaceHz) / 2, rate);
  // In front of each boxcar a low-pass keeps what a neighbouring station's tone and keying
  // put into the boxcar's far-reaching side lobes out; the keying's main lobe passes, so the
  // boxcar still matches the bit. The two make one filter, the low-pass summed over the
  // boxcar's length, worked out only when it is read.
  const int lowPassBit = std::max(bit, length);
  const auto count = static_cast<std::size_t>(std::lround(kToneLowPassBits * lowPassBit)) | 1;
  const std::vector<double> h = LowPassTaps(count, kToneCutoffBaud / lowPassBit);
  std::vector<double> joint(count + static_cast<std::size_t>(length) - 1, 0.0);
  for (std::size_t k = 0; k < static_cast<std::size_t>(length); ++k) {
    for (std::size_t j = 0; j < count; ++j) joint[j + k] += h[j];
  }
  low_.Configure(joint, static_cast<int>(count - 1) / 2);
  plainInput_.Configure(low_.Delay() + length + 1);
  plainSums_ = F4{};
  sinceSummed_ = 0;
  wideMark_ = wideSpace_ = 0;
  added_ = 0;
  const int reads = std::max(step, 1);
  alpha_ = double(reads) / (kLeakBits * length);
  // The window's weight lies in its middle: half of it and two bits fill the selective filters.
  filled_ = (static_cast<long long>(count / 2) + 2LL * length) / reads;
  wide_ = narrow_ = 0;
  count_ = 0;
  selective_ = forced_ = false;
  SetOffset(0);
}

void ToneDetector::SetOffset(double offsetHz) {
  oscillators_.SetFrequency(0, -((markHz_ + spaceHz_) / 2 + offsetHz), rate_);
}

}  // namespace modem::layers
