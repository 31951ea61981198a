// The band as every station's acquisition sees it: finder, recent audio, power windows and the
// keying-speed check.
#include "modem/band_watch.h"

#include <algorithm>
#include <cmath>

namespace modem {
namespace {

// A character delivered at t stands for the signal just before: it goes out only if the tones
// were on in every window that ends from kOnBefore before t up to t (the one it came in and the
// one before). Noise decoded before a signal keys up, or after it stops, fails that.
constexpr double kOnBefore = 0.3;
// The tones count as on while their mean power in a window is this many times the floor
// (noise alone goes past it about once in a thousand windows).
constexpr double kOnRatio = 3.0;
// A pair of tones found but not keyed at the programmed speed is looked at again after this.
constexpr double kRecheckSeconds = 1.0;

}  // namespace

BandWatch::BandWatch(double sampleRate, const Tones& tones, double lowHz, double highHz)
    : rate_(sampleRate),
      tones_(tones),
      lowHz_(lowHz),
      highHz_(highHz),
      finder_(std::make_unique<SignalFinder>(sampleRate, tones, lowHz, highHz)),
      historyMax_(static_cast<std::size_t>(kHistorySeconds * sampleRate)),
      step_(std::max<std::size_t>(1, static_cast<std::size_t>(kStepSeconds * sampleRate))) {}

BandWatch::~BandWatch() = default;

void BandWatch::Process(const float* samples, std::size_t count) {
  while (count > 0) {
    const auto into = static_cast<std::size_t>(now_ % static_cast<long long>(step_));
    const std::size_t n = std::min(count, step_ - into);
    history_.insert(history_.end(), samples, samples + n);
    // Trimmed now and then rather than every block: the copy of the last historyMax_ samples
    // is paid once per three times that many.
    if (history_.size() > 4 * historyMax_) {
      history_.erase(history_.begin(), history_.end() - static_cast<std::ptrdiff_t>(historyMax_));
    }
    if (finding_) finder_->Process(samples, n);
    samples += n;
    count -= n;
    now_ += static_cast<long long>(n);
    if (into + n == step_ && finding_) KeepWindow();
  }
}

void BandWatch::Flush() {
  if (finding_) KeepWindow();
}

void BandWatch::KeepWindow() {
  if (auto power = finder_->TakeWindow(); !power.empty())
    windows_.push_back({now_, std::move(power), finder_->NoiseFloor(), finder_->LocalFloor()});
  // Kept as far back as a replay reaches, and the judging time before that.
  const auto keep = static_cast<long long>((kHistorySeconds + kOnBefore + 1) * rate_);
  while (!windows_.empty() && windows_.front().end < now_ - keep) windows_.pop_front();
}

void BandWatch::SetTones(const Tones& tones) {
  tones_ = tones;
  finder_ = std::make_unique<SignalFinder>(rate_, tones, lowHz_, highHz_);
  refused_.clear();
  if (!finding_) return;
  const std::span<const float> recent = Recent();
  finder_->Process(recent.data(), recent.size());
  finder_->TakeWindow();  // the windows kept already cover that audio
}

void BandWatch::SetFinding(bool on) {
  if (on == finding_) return;
  finding_ = on;
  windows_.clear();
  SetTones(tones_);
}

std::span<const float> BandWatch::Recent() const {
  const std::size_t back = std::min(history_.size(), historyMax_);
  return {history_.data() + (history_.size() - back), back};
}

bool BandWatch::KeyedAtSpeed(const FoundSignal& signal, const Frame& frame) {
  const double low = std::min(signal.markHz, signal.spaceHz);
  std::erase_if(refused_, [&](const Refused& r) { return r.until < now_; });
  const double shift = std::fabs(tones_.shiftHz);
  if (std::any_of(refused_.begin(), refused_.end(),
                  [&](const Refused& r) { return r.frame == frame && std::fabs(r.lowHz - low) < shift / 3; })) {
    return false;
  }
  const std::span<const float> recent = Recent();
  // Through the selective filters: a weak station beside a strong one shows its own keying.
  if (MeasureKeying(recent.data(), recent.size(), rate_, signal, frame, KeyingFilters::kSelective).AtSpeed())
    return true;
  refused_.push_back({low, frame, now_ + static_cast<long long>(kRecheckSeconds * rate_)});
  return false;
}

Keying BandWatch::MeasureKeyingOf(const Tones& tones, const Frame& frame, ToneUse use) {
  const std::span<const float> recent = Recent();
  return keying_.Measure(recent.data(), recent.size(), now_, rate_,
                         FoundSignal{tones.MarkOnAir(), tones.SpaceOnAir(), 0}, frame, use);
}

bool BandWatch::OnAir(double lowHz, long long stamp) const {
  const auto from = stamp - static_cast<long long>(kOnBefore * rate_);
  const double bin = finder_->BinHz(), first = finder_->FirstBinHz();
  const auto lowBin = static_cast<long long>(std::lround((lowHz - first) / bin));
  const auto highBin = static_cast<long long>(std::lround((lowHz + std::fabs(tones_.shiftHz) - first) / bin));
  for (const Window& w : windows_) {
    if (w.end < from || w.end > stamp) continue;
    const auto size = static_cast<long long>(w.power.size());
    // A bin either side: the tones may sit between bins or have moved a little.
    bool on = false;
    for (long long d = -1; d <= 1 && !on; ++d) {
      if (lowBin + d < 0 || highBin + d >= size) continue;
      const auto low = static_cast<std::size_t>(lowBin + d), high = static_cast<std::size_t>(highBin + d);
      // Over the floor under the tones: on a busy band a weak station's is far below the band's.
      on = w.power[low] + w.power[high] > kOnRatio * (w.local[low] + w.local[high]);
    }
    if (!on) return false;
  }
  // On in every window, or no window to judge by (the very start of the input).
  return true;
}

}  // namespace modem
