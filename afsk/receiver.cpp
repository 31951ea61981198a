// The afsk unit's receiver: the acquisition at the receive rate, its tuning view and keys.
#include "afsk/receiver.h"

#include <algorithm>
#include <cmath>

#include "modem/sample_rate.h"

namespace afsk {
namespace {

// The signal's power is summed this far either side of its two tones (keying sidebands).
constexpr double kSidebandHz = 50;
// Signal-to-noise figures are reported within these bounds.
constexpr double kLowestSnrDb = -30, kHighestSnrDb = 99;

// The band's power windows (a step each) paired into the waterfall's slices, oldest first, each
// bin's mean in dB over the noise floor. Pairs are counted on the windows' grid, so a slice
// once made stays as it was while newer ones come.
std::vector<std::vector<float>> Waterfall(const modem::BandWatch& band) {
  const auto per =
      std::max<long long>(1, std::llround(platform::kWaterfallSliceSeconds / modem::BandWatch::kStepSeconds));
  const auto step = static_cast<long long>(band.step());
  std::vector<std::vector<float>> slices;
  std::vector<double> sum;
  double floor = 0;
  long long in = 0;
  for (const modem::BandWatch::Window& w : band.windows()) {
    const long long index = w.end / step;  // 1 for the window ending at the first step
    if ((index - 1) % per == 0 || sum.size() != w.power.size()) {
      sum.assign(w.power.size(), 0.0);
      floor = 0;
      in = 0;
    }
    for (std::size_t i = 0; i < sum.size(); ++i) sum[i] += w.power[i];
    floor += w.floor;
    if (++in < per || index % per != 0 || !(floor > 0)) continue;
    std::vector<float>& db = slices.emplace_back();
    db.reserve(sum.size());
    for (double p : sum) db.push_back(static_cast<float>(10 * std::log10(std::max(p, floor * 1e-6) / floor)));
  }
  return slices;
}

}  // namespace

Receiver::Receiver(double sampleRate, const modem::Tones& tones, const modem::DemodulatorOptions& options, bool search)
    : resampler_(sampleRate, modem::kReceiveRate),
      programmed_(tones),
      acquisition_(modem::kReceiveRate, tones, modem::Frame{45.45, 5, 1.5, modem::Parity::None, false}, options,
                   search ? modem::Finding::kSearch : modem::Finding::kWatch) {}

Receiver::~Receiver() = default;

void Receiver::SetFrame(const modem::Frame& frame) { acquisition_.SetFrame(frame); }

void Receiver::Process(const float* samples, std::size_t count, std::vector<std::uint8_t>& codes) {
  codes.insert(codes.end(), jumped_.begin(), jumped_.end());
  jumped_.clear();
  resampled_.clear();
  resampler_.Process(samples, count, resampled_);
  acquisition_.Process(resampled_.data(), resampled_.size(), codes);
}

void Receiver::Flush(std::vector<std::uint8_t>& codes) {
  codes.insert(codes.end(), jumped_.begin(), jumped_.end());
  jumped_.clear();
  resampled_.clear();
  resampler_.Flush(resampled_);
  acquisition_.Process(resampled_.data(), resampled_.size(), codes);
  acquisition_.Flush(codes);
}

void Receiver::Tune(platform::TuningCommand command) {
  using platform::TuningCommand;
  switch (command) {
    case TuningCommand::kReverse: acquisition_.Reverse(); break;
    case TuningCommand::kMarkUp: acquisition_.MarkUp(); break;
    case TuningCommand::kMarkDown: acquisition_.MarkDown(); break;
    case TuningCommand::kJumpToStrongest: acquisition_.JumpToStrongest(jumped_); break;
    case TuningCommand::kAfc: acquisition_.ToggleAfc(); break;
    case TuningCommand::kNextShift: acquisition_.NextShift(); break;
    case TuningCommand::kSquelchUp: acquisition_.SquelchUp(); break;
    case TuningCommand::kSquelchDown: acquisition_.SquelchDown(); break;
    case TuningCommand::kSearch: acquisition_.ToggleSearch(); break;
    case TuningCommand::kSetTones: acquisition_.MovedTo(programmed_.markHz); break;
    case TuningCommand::kHoldTransmit: break;  // the transmitter's, not the receiver's
  }
}

platform::TuningView Receiver::Tuning() const {
  platform::TuningView v;
  const modem::SignalFinder& finder = acquisition_.band().finder();
  const std::vector<double>& spectrum = finder.Spectrum();
  const double floor = finder.NoiseFloor();
  v.firstHz = finder.FirstBinHz();
  v.binHz = finder.BinHz();
  const modem::Tones onAir = acquisition_.TonesOnAir();
  v.markHz = onAir.MarkOnAir();
  v.spaceHz = onAir.SpaceOnAir();
  v.afc = acquisition_.options().afc;
  v.reverse = onAir.reverse;
  v.search = acquisition_.searching();
  v.shiftHz = std::fabs(onAir.shiftHz);
  v.squelchDb = acquisition_.options().squelchDb;
  v.locked = acquisition_.Locked();
  const double listenLow = acquisition_.ListenLowHz();
  v.tunedOffsetHz = listenLow - programmed_.markHz;
  v.recentDb = Waterfall(acquisition_.band());
  if (v.locked) {
    v.offsetHz = listenLow - programmed_.markHz;
  } else if (const auto found = finder.Signals(); !found.empty()) {
    v.offsetHz = std::min(found.front().markHz, found.front().spaceHz) - programmed_.markHz;
  }
  if (!(floor > 0)) return v;  // nothing heard yet, or digital silence
  v.levelsDb.reserve(spectrum.size());
  for (double p : spectrum)
    v.levelsDb.push_back(static_cast<float>(10 * std::log10(std::max(p, floor * 1e-6) / floor)));
  // The signal's power over the noise's in 3 kHz, both as the spectrum holds them: the bins of
  // the two tones and their sidebands less the floor, against the floor over 3 kHz of bins.
  const double low = listenLow - kSidebandHz, high = listenLow + v.shiftHz + kSidebandHz;
  double signal = 0;
  for (std::size_t i = 0; i < spectrum.size(); ++i) {
    const double hz = v.firstHz + double(i) * v.binHz;
    if (hz >= low && hz <= high) signal += spectrum[i] - floor;
  }
  const double noise = floor * 3000.0 / v.binHz;
  v.snrDb = signal > 0 ? std::clamp(10 * std::log10(signal / noise), kLowestSnrDb, kHighestSnrDb) : kLowestSnrDb;
  return v;
}

}  // namespace afsk
