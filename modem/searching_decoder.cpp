// A demodulator that retunes itself to the strongest signal in the passband.
#include "modem/searching_decoder.h"

#include <algorithm>
#include <cmath>

namespace modem {
namespace {

constexpr double kHistorySeconds = 3.0;
// With no signal present for this long, the search looks elsewhere ...
constexpr double kQuietSeconds = 1.5;
// ... but not sooner than this after the last retuning, so a new signal has time to lock.
constexpr double kSettleSeconds = 3.0;
// Blocks of this length between looks at the finder.
constexpr double kStepSeconds = 0.25;

}  // namespace

SearchingDecoder::SearchingDecoder(double sampleRate, const Tones& tones, const Frame& frame,
                                   const DemodulatorOptions& options, bool autoSearch)
    : rate_(sampleRate),
      tones_(tones),
      frame_(frame),
      options_(options),
      autoSearch_(autoSearch),
      finder_(sampleRate, tones),
      demod_(std::make_unique<Demodulator>(sampleRate, tones, options)),
      historyMax_(static_cast<std::size_t>(kHistorySeconds * sampleRate)),
      lastRetune_(-static_cast<long long>(kSettleSeconds * sampleRate)) {
  demod_->SetFrame(frame);
}

SearchingDecoder::~SearchingDecoder() = default;

void SearchingDecoder::Process(const float* samples, std::size_t count, std::vector<std::uint8_t>& codes) {
  const auto step = std::max<std::size_t>(1, static_cast<std::size_t>(kStepSeconds * rate_));
  while (count > 0) {
    const std::size_t n = std::min(count, step);
    history_.insert(history_.end(), samples, samples + n);
    if (history_.size() > 2 * historyMax_) history_.erase(history_.begin(), history_.end() - static_cast<std::ptrdiff_t>(historyMax_));
    finder_.Process(samples, n);
    demod_->Process(samples, n, codes);
    samples += n;
    count -= n;
    now_ += static_cast<long long>(n);
    if (demod_->SignalPresent()) lastPresent_ = now_;
    const bool quiet = now_ - lastPresent_ > static_cast<long long>(kQuietSeconds * rate_);
    const bool settled = now_ - lastRetune_ > static_cast<long long>(kSettleSeconds * rate_);
    if (autoSearch_ && quiet && settled) JumpToStrongest(codes);
  }
}

bool SearchingDecoder::JumpToStrongest(std::vector<std::uint8_t>& codes) {
  const double lowNow = tones_.markHz + demod_->FrequencyOffsetHz();
  const std::size_t back = std::min(history_.size(), historyMax_);
  // The strongest pair of tones keyed at the programmed speed.
  for (const FoundSignal& s : finder_.Signals()) {
    // Already there (within what the frequency correction follows): nothing to do.
    if (std::fabs(std::min(s.markHz, s.spaceHz) - lowNow) < std::fabs(tones_.shiftHz) / 3) return false;
    if (!MeasureKeying(history_.data() + (history_.size() - back), back, rate_, s, frame_).AtSpeed()) continue;
    Retune(s, codes);
    return true;
  }
  return false;
}

void SearchingDecoder::Retune(const FoundSignal& signal, std::vector<std::uint8_t>& codes) {
  tones_.markHz = std::min(signal.markHz, signal.spaceHz);
  demod_ = std::make_unique<Demodulator>(rate_, tones_, options_);
  demod_->SetFrame(frame_);
  const std::size_t back = std::min(history_.size(), historyMax_);
  demod_->Process(history_.data() + (history_.size() - back), back, codes);
  lastRetune_ = now_;
  lastPresent_ = now_;
}

void SearchingDecoder::Flush(std::vector<std::uint8_t>& codes) { demod_->Flush(codes); }

}  // namespace modem
