// The afsk unit's receiver: demodulator, passband finder and the recent audio, retuned on the
// operator's keys or by itself.
#include "afsk/receiver.h"

#include <algorithm>
#include <cmath>

#include "modem/sample_rate.h"

namespace afsk {
namespace {

// Audio kept for a new demodulator to settle on and for a new finder to look at.
constexpr double kHistorySeconds = 3.0;
// How much of it a new demodulator is run over before it takes over.
constexpr double kSettleOnSeconds = 2.0;
// Searching: with nothing locked for this long the receiver looks elsewhere ...
constexpr double kQuietSeconds = 1.5;
// ... but not sooner than this after the last retuning, so a new signal has time to lock.
constexpr double kRetuneSeconds = 3.0;
// Blocks of this length between looks at the passband while searching.
constexpr double kLookSeconds = 0.25;
// The shifts the shift key steps through.
constexpr double kShifts[] = {170, 425, 850};
// The signal's power is summed this far either side of its two tones (keying sidebands).
constexpr double kSidebandHz = 50;
// Spectra kept for the waterfall: more than the tallest waterfall shows.
constexpr std::size_t kSlicesKept = 24;
// Signal-to-noise figures are reported within these bounds.
constexpr double kLowestSnrDb = -30, kHighestSnrDb = 99;

}  // namespace

Receiver::Receiver(double sampleRate, const modem::Tones& tones, const modem::DemodulatorOptions& options,
                   bool search)
    : rate_(modem::kReceiveRate),
      resampler_(sampleRate, rate_),
      programmed_(tones),
      tones_(tones),
      options_(options),
      search_(search),
      finder_(std::make_unique<modem::SignalFinder>(rate_, tones)),
      demod_(std::make_unique<modem::Demodulator>(rate_, tones, options)),
      historyMax_(static_cast<std::size_t>(kHistorySeconds * rate_)),
      lastRetune_(-static_cast<long long>(kRetuneSeconds * rate_)) {}

Receiver::~Receiver() = default;

void Receiver::SetFrame(const modem::Frame& frame) {
  frame_ = frame;
  demod_->SetFrame(frame);
}

void Receiver::Process(const float* samples, std::size_t count, std::vector<std::uint8_t>& codes) {
  resampled_.clear();
  resampler_.Process(samples, count, resampled_);
  Work(resampled_.data(), resampled_.size(), codes);
}

void Receiver::Work(const float* samples, std::size_t count, std::vector<std::uint8_t>& codes) {
  const auto step = std::max<std::size_t>(1, static_cast<std::size_t>(kLookSeconds * rate_));
  while (count > 0) {
    const std::size_t n = std::min(count, step);
    history_.insert(history_.end(), samples, samples + n);
    if (history_.size() > 2 * historyMax_) {
      history_.erase(history_.begin(), history_.end() - static_cast<std::ptrdiff_t>(historyMax_));
    }
    finder_->Process(samples, n);
    demod_->Process(samples, n, codes);
    samples += n;
    count -= n;
    now_ += static_cast<long long>(n);
    TakeSlice();
    if (search_) SearchIfQuiet(codes);
  }
}

void Receiver::Flush(std::vector<std::uint8_t>& codes) {
  resampled_.clear();
  resampler_.Flush(resampled_);
  Work(resampled_.data(), resampled_.size(), codes);
  demod_->Flush(codes);
}

void Receiver::TakeSlice() {
  if (now_ < nextSlice_) return;
  nextSlice_ = now_ + static_cast<long long>(platform::kWaterfallSliceSeconds * rate_);
  const std::vector<double> power = finder_->TakeWindow();
  const double floor = finder_->NoiseFloor();
  if (power.empty() || !(floor > 0)) return;
  std::vector<float> db;
  db.reserve(power.size());
  for (double p : power) db.push_back(static_cast<float>(10 * std::log10(std::max(p, floor * 1e-6) / floor)));
  slices_.push_back(std::move(db));
  if (slices_.size() > kSlicesKept) slices_.pop_front();
  ++slicesMade_;
}

void Receiver::SearchIfQuiet(std::vector<std::uint8_t>& codes) {
  if (Locked()) lastLocked_ = now_;
  const bool quiet = now_ - lastLocked_ > static_cast<long long>(kQuietSeconds * rate_);
  const bool settled = now_ - lastRetune_ > static_cast<long long>(kRetuneSeconds * rate_);
  double low = 0;
  if (!quiet || !settled || !StrongestElsewhere(low)) return;
  tones_.markHz = low;
  // Nothing was locked since `lastLocked_`: what the signal sent meanwhile is delivered now.
  Restart(static_cast<std::size_t>(now_ - lastLocked_), codes);
}

modem::Tones Receiver::TonesOnAir() const {
  modem::Tones t = tones_;
  t.markHz += demod_->FrequencyOffsetHz();
  return t;
}

double Receiver::ListenLowHz() const { return tones_.markHz + demod_->FrequencyOffsetHz(); }

bool Receiver::Locked() const {
  if (!demod_->SignalPresent()) return false;
  // The finder confirms two tones at the shift listened to, keyed as one signal, where the
  // receiver listens: a signal heard at a wrong shift or half of one is not locked.
  const double low = ListenLowHz();
  for (const modem::FoundSignal& f : finder_->Signals()) {
    if (std::fabs(std::min(f.markHz, f.spaceHz) - low) < std::fabs(tones_.shiftHz) / 3) return true;
  }
  return false;
}

bool Receiver::StrongestElsewhere(double& lowHz) const {
  const auto found = finder_->Signals();
  if (found.empty()) return false;
  const double low = std::min(found.front().markHz, found.front().spaceHz);
  if (std::fabs(low - ListenLowHz()) < std::fabs(tones_.shiftHz) / 3) return false;
  lowHz = low;
  return true;
}

void Receiver::Restart(std::size_t deliverSamples, std::vector<std::uint8_t>& codes) {
  demod_ = std::make_unique<modem::Demodulator>(rate_, tones_, options_);
  demod_->SetFrame(frame_);
  const std::size_t settle = std::min(history_.size(), static_cast<std::size_t>(kSettleOnSeconds * rate_));
  const std::size_t back = std::min(history_.size(), std::max(settle, deliverSamples));
  const std::size_t deliver = std::min(back, deliverSamples);
  const float* from = history_.data() + (history_.size() - back);
  std::vector<std::uint8_t> dropped;
  demod_->Process(from, back - deliver, dropped);
  demod_->Process(from + (back - deliver), deliver, codes);
  lastRetune_ = now_;
  lastLocked_ = now_;
}

void Receiver::RestartQuietly() {
  std::vector<std::uint8_t> dropped;
  Restart(0, dropped);
}

void Receiver::NewFinder() {
  finder_ = std::make_unique<modem::SignalFinder>(rate_, tones_);
  finder_->Process(history_.data(), history_.size());
}

void Receiver::Tune(platform::TuningCommand command) {
  using platform::TuningCommand;
  const double shift = std::fabs(tones_.shiftHz);
  const double highest = std::min(kHighestToneHz, 0.45 * rate_);
  switch (command) {
    case TuningCommand::kReverse:
      tones_.reverse = !tones_.reverse;
      break;
    case TuningCommand::kMarkUp:
      if (tones_.markHz + shift + kMarkStepHz > highest) return;
      tones_.markHz += kMarkStepHz;
      break;
    case TuningCommand::kMarkDown:
      if (tones_.markHz - kMarkStepHz < kLowestToneHz) return;
      tones_.markHz -= kMarkStepHz;
      break;
    case TuningCommand::kJumpToStrongest: {
      double low = 0;
      if (!StrongestElsewhere(low)) return;
      tones_.markHz = low;
      break;
    }
    case TuningCommand::kAfc:
      options_.afc = !options_.afc;
      break;
    case TuningCommand::kNextShift: {
      double next = kShifts[0];
      for (double s : kShifts) {
        if (s > shift + 0.5) {
          next = s;
          break;
        }
      }
      if (tones_.markHz + next > highest) tones_.markHz = highest - next;
      tones_.shiftHz = next;
      NewFinder();
      break;
    }
    case TuningCommand::kSquelchUp:
      if (options_.squelchDb >= kMaxSquelchDb) return;
      options_.squelchDb = std::min(kMaxSquelchDb, options_.squelchDb + kSquelchStepDb);
      break;
    case TuningCommand::kSquelchDown:
      if (options_.squelchDb <= 0) return;
      options_.squelchDb = std::max(0.0, options_.squelchDb - kSquelchStepDb);
      break;
    case TuningCommand::kSearch:
      search_ = !search_;
      return;
    case TuningCommand::kSetTones:
      // The radio's dial has moved: the audio heard so far is from before, so the new
      // demodulator starts afresh, its correction from nothing.
      tones_.markHz = programmed_.markHz;
      history_.clear();
      break;
    case TuningCommand::kHoldTransmit:
      return;  // the transmitter's, not the receiver's
  }
  RestartQuietly();
}

platform::TuningView Receiver::Tuning() const {
  platform::TuningView v;
  const std::vector<double>& spectrum = finder_->Spectrum();
  const double floor = finder_->NoiseFloor();
  v.firstHz = finder_->FirstBinHz();
  v.binHz = finder_->BinHz();
  const double correction = demod_->FrequencyOffsetHz();
  v.markHz = tones_.MarkOnAir() + correction;
  v.spaceHz = tones_.SpaceOnAir() + correction;
  v.afc = options_.afc;
  v.reverse = tones_.reverse;
  v.search = search_;
  v.shiftHz = std::fabs(tones_.shiftHz);
  v.squelchDb = options_.squelchDb;
  v.locked = Locked();
  v.tunedOffsetHz = ListenLowHz() - programmed_.markHz;
  v.recentDb.assign(slices_.begin(), slices_.end());
  v.slicesMade = slicesMade_;
  if (v.locked) {
    v.offsetHz = ListenLowHz() - programmed_.markHz;
  } else if (const auto found = finder_->Signals(); !found.empty()) {
    v.offsetHz = std::min(found.front().markHz, found.front().spaceHz) - programmed_.markHz;
  }
  if (!(floor > 0)) return v;  // nothing heard yet, or digital silence
  v.levelsDb.reserve(spectrum.size());
  for (double p : spectrum) v.levelsDb.push_back(static_cast<float>(10 * std::log10(std::max(p, floor * 1e-6) / floor)));
  // The signal's power over the noise's in 3 kHz, both as the spectrum holds them: the bins of
  // the two tones and their sidebands less the floor, against the floor over 3 kHz of bins.
  const double low = ListenLowHz() - kSidebandHz, high = ListenLowHz() + v.shiftHz + kSidebandHz;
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
