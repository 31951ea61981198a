// One station's acquisition: demodulator, band watch, search and retuning with replay.
#include "modem/acquisition.h"

#include <algorithm>
#include <cmath>
#include <span>

namespace modem {
namespace {

// How much of the recent audio a new demodulator is run over before it takes over.
constexpr double kSettleOnSeconds = 2.0;
// Searching: with nothing locked for this long the receiver looks elsewhere ...
constexpr double kQuietSeconds = 1.5;
// ... but not sooner than this after the last retuning, so a new signal has time to lock.
constexpr double kRetuneSeconds = 3.0;
// The keying is judged from edge-to-edge intervals over the audio kept, at every step while
// it cannot be told yet (fewer than kJudgedIntervals), then at most this often; with more than kFastShare of them
// about half a bit long or shorter, the tones are keyed faster than the programmed speed (a
// data signal at 300 baud shows 0.42 or more, noise alone 0.46 or more, a station at 45.45
// baud no more than 0.07 at -7 dB and 0.31 at -10 dB). A carrier keyed on and off on one tone
// makes no edges between the two tones at all.
constexpr double kJudgeEverySeconds = 1.0;
constexpr int kJudgedIntervals = 10;
constexpr double kFastShare = 0.38;
// One tone keyed at the speed stands for a station only with its other tone beside it, at
// least this share of its amplitude (a stronger station's splash on it adds more): another
// station's tone that happens to lie on one of ours leaves the other filter with the noise,
// some 0.03 of it at 20 dB above the noise.
constexpr double kBesideShare = 0.25;
// Characters wait at most this long for a judgement; the squelch shut this long forgets it.
constexpr double kWaitSeconds = 2.0, kForgetSeconds = 4.0;
// A jump asked for before any station elsewhere is judged waits this long for one: a station
// that has just come on is judged within a couple of seconds of its keying.
constexpr double kJumpWaitSeconds = 4.0;

}  // namespace

Acquisition::Acquisition(double sampleRate, const Tones& tones, const Frame& frame, const DemodulatorOptions& options,
                         Finding finding)
    : ownBand_(std::make_unique<BandWatch>(sampleRate, tones)),
      band_(ownBand_.get()),
      rate_(sampleRate),
      tones_(tones),
      frame_(frame),
      options_(options),
      search_(finding == Finding::kSearch),
      judgedByBand_(false),
      demod_(std::make_unique<Demodulator>(sampleRate, tones, options)),
      keyedAtSpeed_(false),
      lastJudged_(-static_cast<long long>(kJudgeEverySeconds * sampleRate)),
      lastPresent_(0),
      now_(0),
      lastLocked_(0),
      lastRetune_(-static_cast<long long>(kRetuneSeconds * sampleRate)) {
  ownBand_->SetFinding(finding != Finding::kOff);
  demod_->SetFrame(frame);
}

Acquisition::Acquisition(BandWatch& band, const Tones& tones, const Frame& frame, const DemodulatorOptions& options)
    : band_(&band),
      rate_(band.rate()),
      tones_(tones),
      frame_(frame),
      options_(options),
      search_(false),
      judgedByBand_(true),
      demod_(std::make_unique<Demodulator>(band.rate(), tones, options)),
      keyedAtSpeed_(true),  // the band decoder starts a station only on a pair keyed at the speed
      lastJudged_(band.now()),
      lastPresent_(band.now()),
      now_(band.now()),
      lastLocked_(band.now()),
      lastRetune_(band.now()) {
  demod_->SetFrame(frame);
}

Acquisition::~Acquisition() = default;

void Acquisition::SetFrame(const Frame& frame) {
  frame_ = frame;
  demod_->SetFrame(frame);
}

void Acquisition::Process(const float* samples, std::size_t count, std::vector<std::uint8_t>& codes) {
  const auto step = static_cast<long long>(band_->step());
  while (count > 0) {
    const long long into = now_ % step;
    const std::size_t n = std::min(count, static_cast<std::size_t>(step - into));
    if (ownBand_) ownBand_->Process(samples, n);
    Work(samples, n, now_ + static_cast<long long>(n), codes);
    samples += n;
    count -= n;
    now_ += static_cast<long long>(n);
    if (into + static_cast<long long>(n) < step) continue;
    Judge(false, codes);
    // Whether a station is locked matters to a search and a jump, which only a station alone
    // does.
    if (!ownBand_) continue;
    if (Locked()) lastLocked_ = now_;
    if (jumpUntil_ >= 0) JumpIfWaiting(codes);
    if (search_) SearchIfQuiet(codes);
  }
}

void Acquisition::Work(const float* samples, std::size_t count, long long stamp, std::vector<std::uint8_t>& codes) {
  decoded_.clear();
  demod_->Process(samples, count, decoded_);
  if (decoded_.empty()) return;
  // The squelch off lets everything decoded through.
  if (judgedByBand_ && options_.squelchDb > 0 && !band_->OnAir(ListenLowHz(), stamp)) return;
  if (keyedAtSpeed_ || !(options_.squelchDb > 0)) {
    codes.insert(codes.end(), decoded_.begin(), decoded_.end());
    return;
  }
  for (std::uint8_t c : decoded_) waiting_.push_back({stamp, c});
}

void Acquisition::Judge(bool final, std::vector<std::uint8_t>& codes) {
  if (demod_->SignalPresent()) {
    lastPresent_ = now_;
  } else if (now_ - lastPresent_ > static_cast<long long>(kForgetSeconds * rate_)) {
    keyedAtSpeed_ = false;
  }
  if (waiting_.empty()) return;
  if (final || now_ - lastJudged_ >= static_cast<long long>(kJudgeEverySeconds * rate_)) {
    // Another station's tone in one of the tone filters keys that filter as it keys: the
    // keying is read from the other tone alone, as the demodulator reads it.
    const ToneUse used = demod_->TonesUsed();
    const Keying k = band_->MeasureKeyingOf(TonesOnAir(), frame_, used);
    const bool told = k.intervals >= kJudgedIntervals;
    // One tone alone keyed on and off may be a carrier keyed as Morse is: it must show a
    // station's keying at the speed, not only none faster.
    bool atSpeed = told && (used == ToneUse::kBoth ? k.halfBits <= kFastShare : k.AtSpeed());
    // A far stronger station whose tone is 250 Hz from one of ours splashes its keying onto that
    // tone's filter, which then hides or adds edges between the tones: the other tone alone,
    // keyed at the speed, shows the station as well.
    bool oneTone = false;
    if (!atSpeed && used == ToneUse::kBoth) {
      oneTone = KeyedAtSpeedOn(ToneUse::kMarkOnly) || KeyedAtSpeedOn(ToneUse::kSpaceOnly);
      atSpeed = oneTone;
    }
    if (told || oneTone) {
      lastJudged_ = now_;
      keyedAtSpeed_ = atSpeed;
      if (keyedAtSpeed_) {
        for (const Waiting& w : waiting_) codes.push_back(w.code);
      }
      waiting_.clear();
      return;
    }
    // Too little to tell: at the end of the input what waits is given the benefit of the
    // doubt only when the input was too short to hold more.
    if (final && band_->Recent().size() < static_cast<std::size_t>(kSettleOnSeconds * rate_)) {
      for (const Waiting& w : waiting_) codes.push_back(w.code);
      waiting_.clear();
      return;
    }
  }
  const long long oldest = now_ - static_cast<long long>(kWaitSeconds * rate_);
  std::erase_if(waiting_, [&](const Waiting& w) { return w.stamp < oldest; });
}

bool Acquisition::KeyedAtSpeedOn(ToneUse tone) {
  const Keying k = band_->MeasureKeyingOf(TonesOnAir(), frame_, tone);
  return k.intervals >= kJudgedIntervals && k.AtSpeed() && k.beside >= kBesideShare;
}

void Acquisition::Flush(std::vector<std::uint8_t>& codes) {
  if (ownBand_) ownBand_->Flush();
  decoded_.clear();
  demod_->Flush(decoded_);
  if (!decoded_.empty() && !(judgedByBand_ && options_.squelchDb > 0 && !band_->OnAir(ListenLowHz(), now_))) {
    if (keyedAtSpeed_ || !(options_.squelchDb > 0)) {
      codes.insert(codes.end(), decoded_.begin(), decoded_.end());
    } else {
      for (std::uint8_t c : decoded_) waiting_.push_back({now_, c});
    }
  }
  Judge(true, codes);
  waiting_.clear();
}

void Acquisition::NewDemodulator() {
  demod_ = std::make_unique<Demodulator>(rate_, tones_, options_);
  demod_->SetFrame(frame_);
  // A new tuning is judged anew, at once after a replay (a station started by the band
  // decoder was judged keyed at the speed already).
  waiting_.clear();
  jumpUntil_ = -1;
  keyedAtSpeed_ = judgedByBand_;
  lastJudged_ = -static_cast<long long>(kJudgeEverySeconds * rate_);
  lastPresent_ = now_;
}

void Acquisition::MovedTo(double lowHz) {
  tones_.markHz = lowHz;
  NewDemodulator();
  lastRetune_ = now_;
  lastLocked_ = now_;
}

void Acquisition::Replay(std::size_t deliverSamples, std::vector<std::uint8_t>& codes) {
  NewDemodulator();
  const std::span<const float> recent = band_->Recent();
  const std::size_t settle = std::min(recent.size(), static_cast<std::size_t>(kSettleOnSeconds * rate_));
  const std::size_t back = std::min(recent.size(), std::max(settle, deliverSamples));
  const std::size_t deliver = std::min(back, deliverSamples);
  // In the band's steps, so that each character is judged by the windows of the time it came.
  const long long end = band_->now();
  const long long deliverFrom = end - static_cast<long long>(deliver);
  const auto step = static_cast<long long>(band_->step());
  std::vector<std::uint8_t> dropped;
  for (long long t = end - static_cast<long long>(back); t < end;) {
    long long next = std::min(end, (t / step + 1) * step);
    if (t < deliverFrom) next = std::min(next, deliverFrom);
    const float* from = recent.data() + (recent.size() - static_cast<std::size_t>(end - t));
    const auto n = static_cast<std::size_t>(next - t);
    if (t < deliverFrom) {
      demod_->Process(from, n, dropped);
    } else {
      Work(from, n, next, codes);
    }
    t = next;
  }
  lastRetune_ = now_;
  lastLocked_ = now_;
  if (!waiting_.empty()) Judge(false, codes);
}

void Acquisition::RestartQuietly() {
  std::vector<std::uint8_t> dropped;
  Replay(0, dropped);
}

double Acquisition::ListenLowHz() const { return tones_.markHz + demod_->FrequencyOffsetHz(); }

Tones Acquisition::TonesOnAir() const {
  Tones t = tones_;
  t.markHz += demod_->FrequencyOffsetHz();
  return t;
}

bool Acquisition::HeardHere(const FoundSignal& signal) const {
  return std::fabs(std::min(signal.markHz, signal.spaceHz) - ListenLowHz()) < std::fabs(tones_.shiftHz) / 3;
}

bool Acquisition::Locked() const {
  if (!demod_->SignalPresent()) return false;
  const std::vector<FoundSignal>& found = band_->finder().Signals();
  return std::any_of(found.begin(), found.end(), [&](const FoundSignal& f) { return HeardHere(f); });
}

std::optional<double> Acquisition::StrongestElsewhere() {
  for (const FoundSignal& s : band_->finder().Signals()) {
    // The strongest station at the speed is the one listened to already.
    if (HeardHere(s)) return std::nullopt;
    if (band_->KeyedAtSpeed(s, frame_)) return std::min(s.markHz, s.spaceHz);
  }
  return std::nullopt;
}

void Acquisition::RetuneTo(double lowHz, std::vector<std::uint8_t>& codes) {
  tones_.markHz = lowHz;
  // Nothing was locked since `lastLocked_`: what the station sent meanwhile is delivered now.
  Replay(static_cast<std::size_t>(now_ - lastLocked_), codes);
}

void Acquisition::SearchIfQuiet(std::vector<std::uint8_t>& codes) {
  const bool quiet = now_ - lastLocked_ > static_cast<long long>(kQuietSeconds * rate_);
  const bool settled = now_ - lastRetune_ > static_cast<long long>(kRetuneSeconds * rate_);
  if (!quiet || !settled) return;
  if (const auto low = StrongestElsewhere()) RetuneTo(*low, codes);
}

bool Acquisition::StrongestHere() const {
  const std::vector<FoundSignal>& found = band_->finder().Signals();
  return !found.empty() && HeardHere(found.front());
}

bool Acquisition::JumpToStrongest(std::vector<std::uint8_t>& codes) {
  if (const auto low = StrongestElsewhere()) {
    RetuneTo(*low, codes);
    return true;
  }
  jumpUntil_ = StrongestHere() ? -1 : now_ + static_cast<long long>(kJumpWaitSeconds * rate_);
  return false;
}

void Acquisition::JumpIfWaiting(std::vector<std::uint8_t>& codes) {
  if (now_ > jumpUntil_ || StrongestHere()) {
    jumpUntil_ = -1;
    return;
  }
  if (const auto low = StrongestElsewhere()) RetuneTo(*low, codes);
}

void Acquisition::ToggleSearch() {
  search_ = !search_;
  jumpUntil_ = -1;
  if (ownBand_) ownBand_->SetFinding(true);
}

void Acquisition::Reverse() {
  tones_.reverse = !tones_.reverse;
  RestartQuietly();
}

bool Acquisition::MarkUp() {
  const double highest = std::min(kHighestToneHz, 0.45 * rate_);
  if (tones_.markHz + std::fabs(tones_.shiftHz) + kMarkStepHz > highest) return false;
  tones_.markHz += kMarkStepHz;
  RestartQuietly();
  return true;
}

bool Acquisition::MarkDown() {
  if (tones_.markHz - kMarkStepHz < kLowestToneHz) return false;
  tones_.markHz -= kMarkStepHz;
  RestartQuietly();
  return true;
}

void Acquisition::NextShift() {
  const double shift = std::fabs(tones_.shiftHz);
  const double highest = std::min(kHighestToneHz, 0.45 * rate_);
  double next = kShifts[0];
  for (double s : kShifts) {
    if (s > shift + 0.5) {
      next = s;
      break;
    }
  }
  if (tones_.markHz + next > highest) tones_.markHz = highest - next;
  tones_.shiftHz = next;
  if (ownBand_) ownBand_->SetTones(tones_);
  RestartQuietly();
}

void Acquisition::ToggleAfc() {
  options_.afc = !options_.afc;
  RestartQuietly();
}

bool Acquisition::SquelchUp() {
  if (options_.squelchDb >= kMaxSquelchDb) return false;
  options_.squelchDb = std::min(kMaxSquelchDb, options_.squelchDb + kSquelchStepDb);
  RestartQuietly();
  return true;
}

bool Acquisition::SquelchDown() {
  if (options_.squelchDb <= 0) return false;
  options_.squelchDb = std::max(0.0, options_.squelchDb - kSquelchStepDb);
  RestartQuietly();
  return true;
}

}  // namespace modem
