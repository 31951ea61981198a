// Receive side of the software terminal unit, its layers wired together. Samples are mixed to
// baseband around the centre of the two tones and decimated; a noise blanker takes out static
// crashes and the band is narrowed to the passband; mark and space filters matched to one bit
// time (selective ones while another station leaks in) give tone energies, and a filter
// between the tones the noise for the squelch, read about eight times a bit; two level
// trackers (slow and fast, the fast one's levels also scaling a plain envelope comparison)
// turn them into three streams of soft decisions, each with its own framer that finds start bits and places every
// sample point from the whole character; per character the code the framers' confidence backs most goes on, through the
// gate of the frequency correction and the squelch.
#include <algorithm>
#include <cmath>
#include <complex>
#include <memory>

#include "modem/demod_layers.h"
#include "modem/modem.h"

namespace modem {
namespace {

// Without a squelch level set, a signal counts as present this far (dB) above the noise.
constexpr double kPresenceDb = 3.0;
// Decimated samples per bit the front end aims at.
constexpr double kSamplesPerBit = 16;
// Tone energies read per bit, at least: the plain boxcars and the selective filters' history
// take every decimated sample, so nothing folds, but the selective filters, the squelch, the
// level trackers and the framers work on every other one or fewer. Eight decisions a bit place
// the edges as finely as the framers need, since they interpolate between decisions.
constexpr double kDecisionsPerBit = 8;
// The width of the band edge after decimating, Hz, and the Blackman window's transition width
// in taps times the band edge.
constexpr double kNarrowEdgeHz = 150, kBlackmanEdge = 5.5;
// Bits the slow and the fast level trackers take to follow a fall in level. The slow one
// averages noise best; the fast one follows HF fading.
constexpr double kSlowTrackBits = 8, kFastTrackBits = 1.5;
// A character found by one framer alone goes on unless its weakest bit reads this far on the
// wrong side: in a fade one framer often loses a character the other still frames, and
// dropping it costs as much as printing it wrong (no loss in white noise, a little gain on
// two-path fading).
constexpr double kUnmatchedConfidence = -0.5;

}  // namespace

using namespace layers;

struct Demodulator::Impl {
  double rate = 0;
  Tones tones;
  DemodulatorOptions options;
  Frame frame{45.45, 5, 1.5, Parity::None, false};
  double centreHz = 0;
  double markRel = 0, spaceRel = 0;  // tones relative to the centre, as they are on the air

  FrontEnd frontEnd;
  NoiseBlanker blanker;
  LowPass narrow;  // after the blanker, the baseband down to the passband
  ToneDetector detector;
  int step = 1;       // decimated samples a decision
  int untilRead = 1;  // decimated samples still to come before the next decision
  FrequencyCorrection afc;
  Squelch squelch;
  ToneOccupancy occupancy;
  // Three decision paths from the same tone energies: levels averaged over several bits (best
  // in steady noise), levels that follow a fading signal within a couple of bits, and the plain
  // difference of the two envelopes. The first two weigh each tone by its level, which rides
  // through a tone sinking into the noise but misreads bits while a level is stale after a
  // quick fade; the third has no threshold to go stale and misreads only tones lost in noise.
  // Each has its own framer; per character the code with the most confidence behind it goes on
  // (the two level-weighted paths fail together, so a plain majority would side with them).
  LevelTracker levels;  // slow and fast, the fast one also giving the plain difference
  Framer slowFramer, fastFramer, plainFramer;
  Diversity diversity;
  CharacterGate gate;
  std::vector<FramedCharacter> slowFramed, fastFramed, plainFramed;  // scratch
  std::vector<FramedCharacter> framed;                               // scratch
  double frameLength = 0;                                            // decisions a character takes at the nominal speed

  void Configure();
  void Baseband(cplx z, std::vector<std::uint8_t>& codes);
  void Merge(double settled, std::vector<std::uint8_t>& codes);
};

void Demodulator::Impl::Configure() {
  const double baud = frame.baud;
  const double range = options.afc ? options.afcRangeHz : 0.0;
  // Decimate to about 16 samples a bit, enough for timing since the decisions are
  // interpolated, or more if the tones, the AFC range and the keying sidebands need it.
  const double passband = tones.shiftHz / 2 + range + baud;
  frontEnd.Configure(rate, centreHz, std::max(kSamplesPerBit * baud, 3 * passband), passband);
  const double rateD = frontEnd.outputRate();
  const double bitD = rateD / baud;
  step = std::max(1, static_cast<int>(std::floor(bitD / kDecisionsPerBit)));
  untilRead = step;
  // Decisions a bit, and the tone filters' length in decimated samples.
  const double nominalBit = bitD / step;
  const int boxLen = std::max(2, static_cast<int>(std::lround(nominalBit)));
  const int toneLen = std::max(2, static_cast<int>(std::lround(bitD)));
  blanker.Configure(bitD);
  // After the clicks are out (a long filter would smear them), the band is narrowed to the
  // passband: a strong station beside it stays out of the frequency correction's view and
  // of the tone filters' far side lobes.
  // Fast signals that keep the full rate (300 baud at 8 kHz) fill the band themselves.
  const auto narrowCount = static_cast<std::size_t>(std::ceil(kBlackmanEdge * rateD / kNarrowEdgeHz)) | 1;
  narrow.Configure(rateD < rate ? LowPassTaps(narrowCount, std::min(0.5, (passband + kNarrowEdgeHz / 2) / rateD))
                                : std::vector<double>{1.0});
  detector.Configure(rateD, markRel, spaceRel, toneLen, 0, step);
  levels.Configure(nominalBit, boxLen, kSlowTrackBits, kFastTrackBits);
  squelch.Configure(options.squelchDb > 0 ? options.squelchDb : kPresenceDb, nominalBit, rateD, markRel, spaceRel,
                    step);
  occupancy.Configure(nominalBit);
  afc.Configure(rateD, markRel, spaceRel, baud, range);
  const double frameBits = 1 + frame.dataBits + (frame.parity == Parity::None ? 0 : 1) + frame.stopBits;
  frameLength = frameBits * nominalBit;
  gate.Configure(frameLength, boxLen, baud, afc.enabled(), options.squelchDb > 0);
  slowFramer.Configure(frame, nominalBit, boxLen);
  fastFramer.Configure(frame, nominalBit, boxLen);
  plainFramer.Configure(frame, nominalBit, boxLen);
  // Framings of one character differ by a fraction of a bit; a character found by one framer
  // alone goes on unless it reads clearly wrong.
  diversity.Configure(3, 0.5 * frameLength, kUnmatchedConfidence);
}

void Demodulator::Impl::Baseband(cplx z, std::vector<std::uint8_t>& codes) {
  z = blanker.Push(z);
  squelch.Band(z);
  z = narrow.Push(z);
  if (afc.Push(z)) {
    detector.SetOffset(afc.offsetHz());
    squelch.SetOffset(afc.offsetHz());
    gate.Correction(afc.offsetHz(), afc.estimated(), afc.settling(), codes);
  }
  detector.Add(z);
  if (--untilRead > 0) return;
  untilRead = step;
  const ToneEnergies e = detector.Energies();
  occupancy.Update(e);
  const ToneUse use = occupancy.use();
  detector.ForceSelective(use != ToneUse::kBoth);
  afc.Hold(use != ToneUse::kBoth);
  squelch.Update(e, use, occupancy.onLevel(), occupancy.offLevel());
  gate.Decision(squelch.open(), squelch.openedAgo(), squelch.keyed(), codes);
  const ToneAmplitudes amplitudes = Amplitudes(e);
  const ToneFloors floors = squelch.floors();
  const LevelDecisions y = levels.Decide(amplitudes, floors, use);
  slowFramer.Push(y.slow, slowFramed);
  fastFramer.Push(y.fast, fastFramed);
  plainFramer.Push(y.plain, plainFramed);
  const double settled = double(gate.decisions()) - 2 * frameLength;
  if (slowFramed.empty() && fastFramed.empty() && plainFramed.empty() && !(settled > diversity.DecidesAt())) return;
  Merge(settled, codes);
}

// The framers' characters into the diversity merge; what it settles goes to the gate.
void Demodulator::Impl::Merge(double settled, std::vector<std::uint8_t>& codes) {
  for (const FramedCharacter& c : slowFramed) diversity.Add(0, c);
  for (const FramedCharacter& c : fastFramed) diversity.Add(1, c);
  for (const FramedCharacter& c : plainFramed) diversity.Add(2, c);
  slowFramed.clear();
  fastFramed.clear();
  plainFramed.clear();
  diversity.Release(settled, framed);
  for (const FramedCharacter& c : framed) gate.Offer(c, codes);
  framed.clear();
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
  d.frontEnd.Process(samples, count, [&](cplx z) { d.Baseband(z, codes); });
}

void Demodulator::Flush(std::vector<std::uint8_t>& codes) {
  Impl& d = *impl_;
  // What the blanker and the filters after it still hold is pushed through with silence; the
  // front end's own delay the framers make up for.
  const int held = d.blanker.Delay() + d.narrow.Delay() + d.detector.Delay();
  for (int i = 0; i < held; ++i) d.Baseband({}, codes);
  const long long lag = d.frontEnd.Delay() / d.step;
  d.slowFramer.Flush(lag, d.slowFramed);
  d.fastFramer.Flush(lag, d.fastFramed);
  d.plainFramer.Flush(lag, d.plainFramed);
  d.Merge(1e300, codes);
  d.gate.Flush(codes);
}

double Demodulator::FrequencyOffsetHz() const { return impl_->afc.offsetHz(); }

bool Demodulator::SignalPresent() const { return impl_->squelch.open(); }

ToneUse Demodulator::TonesUsed() const { return impl_->occupancy.use(); }

}  // namespace modem
