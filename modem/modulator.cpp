// Transmit side of the software terminal unit: continuous-phase FSK with raised-cosine
// frequency transitions, bit times kept on a fractional sample clock.
#include <algorithm>
#include <cmath>
#include <numbers>

#include "modem/modem.h"

namespace modem {
namespace {

constexpr float kAmplitude = 0.5f;
// Keying ramps and the frequency transition between bits, chosen so the signal has no clicks
// yet a bit keeps most of its energy at its own tone.
constexpr double kKeyRampSeconds = 0.005;
constexpr double kTransitionFraction = 0.2;

int ParityBit(std::uint8_t code, const Frame& f) {
  int ones = 0;
  for (int i = 0; i < f.dataBits; ++i) ones += (code >> i) & 1;
  switch (f.parity) {
    case Parity::Odd: return (ones & 1) ? 0 : 1;
    case Parity::Even: return ones & 1;
    case Parity::Mark: return 1;
    case Parity::Space: return 0;
    case Parity::None: break;
  }
  return -1;
}

}  // namespace

struct Modulator::Impl {
  double rate;
  Tones tones;
  Frame frame{45.45, 5, 1.5, Parity::None, false};
  double phase = 0;       // radians, kept in 0..2pi
  double clock = 0;       // time in samples of the next bit boundary, fractional
  long long emitted = 0;  // samples produced so far; sample n sits at time n
  double freq = 0;        // tone at the end of the last bit
  double amplitude = 0;   // 0 while the key is up

  double SamplesPerBit() const { return rate / frame.baud; }

  float Sample(double f, double amp) {
    phase += 2 * std::numbers::pi * f / rate;
    if (phase > 2 * std::numbers::pi) phase -= 2 * std::numbers::pi;
    return static_cast<float>(amp * std::sin(phase));
  }

  // One stretch of `length` samples at tone `target`, gliding from the previous tone over the
  // first part of the stretch with a raised-cosine frequency curve.
  void Tone(double target, double length, std::vector<float>& out) {
    if (amplitude == 0) KeyUp(out);
    const double start = clock;
    const double from = freq;
    const double glide = std::max(1.0, kTransitionFraction * SamplesPerBit());
    clock += length;
    for (; static_cast<double>(emitted) < clock; ++emitted) {
      const double t = static_cast<double>(emitted) - start;
      double f = target;
      if (t < glide) f = from + (target - from) * 0.5 * (1 - std::cos(std::numbers::pi * std::max(t, 0.0) / glide));
      out.push_back(Sample(f, amplitude));
    }
    freq = target;
  }

  void Ramp(double from, double to, std::vector<float>& out) {
    const int n = std::max(1, static_cast<int>(std::lround(kKeyRampSeconds * rate)));
    for (int i = 0; i < n; ++i) {
      const double w = 0.5 * (1 - std::cos(std::numbers::pi * (i + 0.5) / n));
      out.push_back(Sample(freq, kAmplitude * (from + (to - from) * w)));
    }
    // The ramp is outside the bit clock: the next bit starts at the next sample.
    emitted += n;
    clock = static_cast<double>(emitted);
    amplitude = kAmplitude * to;
  }

  void KeyUp(std::vector<float>& out) {
    if (amplitude != 0) return;
    freq = tones.MarkOnAir();
    Ramp(0, 1, out);
  }
};

Modulator::Modulator(double sampleRate, const Tones& tones) : impl_(std::make_unique<Impl>()) {
  impl_->rate = sampleRate;
  impl_->tones = tones;
  impl_->freq = tones.MarkOnAir();
}

Modulator::~Modulator() = default;

void Modulator::SetFrame(const Frame& frame) {
  if (frame.baud > 0) impl_->frame = frame;
}

const Frame& Modulator::frame() const { return impl_->frame; }

void Modulator::SetTones(const Tones& tones) { impl_->tones = tones; }

const Tones& Modulator::tones() const { return impl_->tones; }

double Modulator::sampleRate() const { return impl_->rate; }

void Modulator::Character(std::uint8_t code, std::vector<float>& out) {
  Impl& m = *impl_;
  const double bit = m.SamplesPerBit();
  const double mark = m.tones.MarkOnAir(), space = m.tones.SpaceOnAir();
  m.Tone(space, bit, out);
  for (int i = 0; i < m.frame.dataBits; ++i) m.Tone(((code >> i) & 1) ? mark : space, bit, out);
  const int parity = ParityBit(code, m.frame);
  if (parity >= 0) m.Tone(parity ? mark : space, bit, out);
  m.Tone(mark, m.frame.stopBits * bit, out);
}

void Modulator::Mark(double seconds, std::vector<float>& out) {
  if (seconds > 0) impl_->Tone(impl_->tones.MarkOnAir(), seconds * impl_->rate, out);
}

void Modulator::KeyUp(std::vector<float>& out) { impl_->KeyUp(out); }

void Modulator::KeyDown(std::vector<float>& out) {
  if (impl_->amplitude == 0) return;
  impl_->Ramp(1, 0, out);
}

}  // namespace modem
