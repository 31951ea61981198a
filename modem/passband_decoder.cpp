// Decoding every signal in the passband: one Demodulator per signal found.
#include "modem/passband_decoder.h"

#include <algorithm>
#include <cmath>

namespace modem {
namespace {

// A new signal's demodulator starts this far back, so it sees the signal from its beginning
// (the finder needs up to a second or two to be sure of a weak one).
constexpr double kHistorySeconds = 3.0;
// The finder is asked this often.
constexpr double kReviewSeconds = 0.25;
// A signal the finder has not seen for this long is over. Longer than a deep fade usually lasts.
constexpr double kDropSeconds = 3.0;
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

struct PassbandDecoder::Channel {
  int id;
  double markHz;  // on the air, as the finder last saw it
  double lowHz;   // the lower tone, where found
  Demodulator demod;
  long long lastSeen;
  std::deque<std::pair<long long, std::uint8_t>> pending;  // codes and when they came
  Channel(int i, double mark, double low, double rate, const Tones& tones, const DemodulatorOptions& options,
          long long now)
      : id(i), markHz(mark), lowHz(low), demod(rate, tones, options), lastSeen(now) {}
  // Where the lower tone is now, as the demodulator's frequency correction follows it.
  double LowNow() const { return lowHz + demod.FrequencyOffsetHz(); }
};

PassbandDecoder::PassbandDecoder(double sampleRate, const Tones& tones, const Frame& frame,
                                 const DemodulatorOptions& options, double lowHz, double highHz)
    : rate_(sampleRate),
      tones_(tones),
      frame_(frame),
      options_(options),
      finder_(sampleRate, tones, lowHz, highHz),
      historyMax_(static_cast<std::size_t>(kHistorySeconds * sampleRate)),
      reviewEvery_(std::max<std::size_t>(1, static_cast<std::size_t>(kReviewSeconds * sampleRate))) {}

PassbandDecoder::~PassbandDecoder() = default;

void PassbandDecoder::Feed(Channel& channel, const float* samples, std::size_t count, long long stamp) {
  std::vector<std::uint8_t> codes;
  channel.demod.Process(samples, count, codes);
  for (std::uint8_t c : codes) channel.pending.emplace_back(stamp, c);
}

bool PassbandDecoder::OnAir(const Channel& channel, long long stamp) const {
  const auto from = stamp - static_cast<long long>(kOnBefore * rate_);
  const double bin = finder_.BinHz(), first = finder_.FirstBinHz();
  const double low = channel.LowNow();
  const auto lowBin = static_cast<long long>(std::lround((low - first) / bin));
  const auto highBin = static_cast<long long>(std::lround((low + std::fabs(tones_.shiftHz) - first) / bin));
  for (const Window& w : windows_) {
    if (w.end < from || w.end > stamp) continue;
    const auto size = static_cast<long long>(w.power.size());
    // A bin either side: the tones may sit between bins or have moved a little.
    bool on = false;
    for (long long d = -1; d <= 1 && !on; ++d) {
      if (lowBin + d < 0 || highBin + d >= size) continue;
      const double both = (w.power[static_cast<std::size_t>(lowBin + d)] + w.power[static_cast<std::size_t>(highBin + d)]) / 2;
      on = both > kOnRatio * w.floor;
    }
    if (!on) return false;
  }
  // On in every window, or no window to judge by (the very start of the input).
  return true;
}

void PassbandDecoder::Release(Channel& channel, bool all, std::vector<Event>& events) {
  Event e{channel.id, channel.markHz, {}};
  while (!channel.pending.empty() && (all || channel.pending.front().first <= now_)) {
    const auto [stamp, code] = channel.pending.front();
    channel.pending.pop_front();
    if (OnAir(channel, stamp)) e.codes.push_back(code);
  }
  if (!e.codes.empty()) events.push_back(std::move(e));
}

void PassbandDecoder::Process(const float* samples, std::size_t count, std::vector<Event>& events) {
  while (count > 0) {
    const std::size_t n = std::min(count, reviewEvery_ - sinceReview_);
    history_.insert(history_.end(), samples, samples + n);
    // Trimmed now and then rather than every block: the copy is paid once per few seconds.
    if (history_.size() > 2 * historyMax_) history_.erase(history_.begin(), history_.end() - static_cast<std::ptrdiff_t>(historyMax_));
    finder_.Process(samples, n);
    for (auto& c : channels_) Feed(*c, samples, n, now_ + static_cast<long long>(n));
    samples += n;
    count -= n;
    now_ += static_cast<long long>(n);
    sinceReview_ += n;
    if (sinceReview_ == reviewEvery_) {
      sinceReview_ = 0;
      Review(events);
    }
  }
}

void PassbandDecoder::Review(std::vector<Event>& events) {
  if (auto power = finder_.TakeWindow(); !power.empty()) windows_.push_back({now_, std::move(power), finder_.NoiseFloor()});
  // Kept as far back as a new signal's replay reaches, and the judging window before that.
  const auto keep = static_cast<long long>((kHistorySeconds + kOnBefore + 1) * rate_);
  while (!windows_.empty() && windows_.front().end < now_ - keep) windows_.pop_front();
  const double shift = std::fabs(tones_.shiftHz);
  for (const FoundSignal& s : finder_.Signals()) {
    const double low = std::min(s.markHz, s.spaceHz);
    // Within a third of the shift it is the same signal; closer than a shift it is taken
    // for the same one too, since two signals that close could not both be copied.
    auto same = std::find_if(channels_.begin(), channels_.end(),
                             [&](const auto& c) { return std::fabs(c->LowNow() - low) < shift; });
    if (same != channels_.end()) {
      // The finder's estimate firms up as its spectrum fills in.
      (*same)->lastSeen = now_;
      (*same)->markHz = s.markHz;
      continue;
    }
    if (!KeyedAtSpeed(s)) continue;
    Start(s, events);
  }
  const auto drop = static_cast<long long>(kDropSeconds * rate_);
  for (auto& c : channels_) {
    if (now_ - c->lastSeen > drop) {
      End(*c, events);
    } else {
      Release(*c, false, events);
    }
  }
  std::erase_if(channels_, [&](const auto& c) { return now_ - c->lastSeen > drop; });
}

bool PassbandDecoder::KeyedAtSpeed(const FoundSignal& signal) {
  const double low = std::min(signal.markHz, signal.spaceHz);
  std::erase_if(refused_, [&](const Refused& r) { return r.until < now_; });
  const double shift = std::fabs(tones_.shiftHz);
  if (std::any_of(refused_.begin(), refused_.end(), [&](const Refused& r) { return std::fabs(r.lowHz - low) < shift / 3; })) {
    return false;
  }
  const std::size_t back = std::min(history_.size(), historyMax_);
  if (MeasureKeying(history_.data() + (history_.size() - back), back, rate_, signal, frame_).AtSpeed()) return true;
  refused_.push_back({low, now_ + static_cast<long long>(kRecheckSeconds * rate_)});
  return false;
}

void PassbandDecoder::Start(const FoundSignal& signal, std::vector<Event>& events) {
  Tones t = tones_;
  t.markHz = std::min(signal.markHz, signal.spaceHz);
  auto c = std::make_unique<Channel>(nextId_++, signal.markHz, t.markHz, rate_, t, options_, now_);
  c->demod.SetFrame(frame_);
  // The replay in review-sized steps, so that each character carries about the time it came.
  const std::size_t back = std::min(history_.size(), historyMax_);
  for (std::size_t done = 0; done < back;) {
    const std::size_t n = std::min(reviewEvery_, back - done);
    Feed(*c, history_.data() + (history_.size() - back + done), n, now_ - static_cast<long long>(back - done - n));
    done += n;
  }
  Release(*c, false, events);
  channels_.push_back(std::move(c));
}

void PassbandDecoder::End(Channel& channel, std::vector<Event>& events) {
  std::vector<std::uint8_t> last;
  channel.demod.Flush(last);
  for (std::uint8_t c : last) channel.pending.emplace_back(now_, c);
  Release(channel, true, events);
  events.push_back({channel.id, channel.markHz, {}, true});
}

void PassbandDecoder::Flush(std::vector<Event>& events) {
  // The windows up to the end, so the last characters are judged like the others.
  if (auto power = finder_.TakeWindow(); !power.empty()) windows_.push_back({now_, std::move(power), finder_.NoiseFloor()});
  for (auto& c : channels_) End(*c, events);
  channels_.clear();
}

}  // namespace modem
