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

}  // namespace

struct PassbandDecoder::Channel {
  int id;
  double markHz;  // on the air, as the finder last saw it
  double lowHz;   // the lower tone, where found
  Demodulator demod;
  long long lastSeen;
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

void PassbandDecoder::Process(const float* samples, std::size_t count, std::vector<Event>& events) {
  std::vector<std::uint8_t> codes;
  while (count > 0) {
    const std::size_t n = std::min(count, reviewEvery_ - sinceReview_);
    history_.insert(history_.end(), samples, samples + n);
    // Trimmed now and then rather than every block: the copy is paid once per few seconds.
    if (history_.size() > 2 * historyMax_) history_.erase(history_.begin(), history_.end() - static_cast<std::ptrdiff_t>(historyMax_));
    finder_.Process(samples, n);
    for (auto& c : channels_) {
      c->demod.Process(samples, n, codes);
      if (!codes.empty()) events.push_back({c->id, c->markHz, std::move(codes)});
      codes.clear();
    }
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
    Start(s, events);
  }
  const auto drop = static_cast<long long>(kDropSeconds * rate_);
  for (auto& c : channels_) {
    if (now_ - c->lastSeen > drop) End(*c, events);
  }
  std::erase_if(channels_, [&](const auto& c) { return now_ - c->lastSeen > drop; });
}

void PassbandDecoder::Start(const FoundSignal& signal, std::vector<Event>& events) {
  Tones t = tones_;
  t.markHz = std::min(signal.markHz, signal.spaceHz);
  auto c = std::make_unique<Channel>(nextId_++, signal.markHz, t.markHz, rate_, t, options_, now_);
  c->demod.SetFrame(frame_);
  const std::size_t back = std::min(history_.size(), historyMax_);
  std::vector<std::uint8_t> codes;
  c->demod.Process(history_.data() + (history_.size() - back), back, codes);
  if (!codes.empty()) events.push_back({c->id, c->markHz, std::move(codes)});
  channels_.push_back(std::move(c));
}

void PassbandDecoder::End(Channel& channel, std::vector<Event>& events) {
  Event e{channel.id, channel.markHz, {}, true};
  channel.demod.Flush(e.codes);
  events.push_back(std::move(e));
}

void PassbandDecoder::Flush(std::vector<Event>& events) {
  for (auto& c : channels_) End(*c, events);
  channels_.clear();
}

}  // namespace modem
