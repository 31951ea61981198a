// Decoding every signal in the passband: one Acquisition per signal found, all on one band watch.
#include "modem/passband_decoder.h"

#include <algorithm>
#include <cmath>

namespace modem {
namespace {

// A signal the finder has not seen for this long is over. Longer than a deep fade usually lasts.
constexpr double kDropSeconds = 3.0;
// A signal found where one ended less than this long ago is taken for that one come back.
constexpr double kRecallSeconds = 60.0;
// A station's frequency correction keeps this far inside another station's tone (half its
// spectrum's main lobe and a little), and follows at least this far.
constexpr double kAfcLobeHz = 25, kMinAfcRangeHz = 10;

}  // namespace

struct PassbandDecoder::Station {
  int id;
  double markHz;     // on the air, as the finder last saw it
  double tagHz = 0;  // 0 until its first characters
  Acquisition acquisition;
  long long lastSeen;
  Station(int i, double mark, BandWatch& band, const Tones& tones, const Frame& frame,
          const DemodulatorOptions& options)
      : id(i), markHz(mark), acquisition(band, tones, frame, options), lastSeen(band.now()) {}
};

PassbandDecoder::PassbandDecoder(double sampleRate, const Tones& tones, const Frame& frame,
                                 const DemodulatorOptions& options, double lowHz, double highHz)
    : tones_(tones), frame_(frame), options_(options), band_(sampleRate, tones, lowHz, highHz) {}

PassbandDecoder::~PassbandDecoder() = default;

void PassbandDecoder::Process(const float* samples, std::size_t count, std::vector<Event>& events) {
  const auto step = static_cast<long long>(band_.step());
  while (count > 0) {
    const long long into = band_.now() % step;
    const std::size_t n = std::min(count, static_cast<std::size_t>(step - into));
    band_.Process(samples, n);
    for (auto& s : stations_) {
      std::vector<std::uint8_t> codes;
      s->acquisition.Process(samples, n, codes);
      Deliver(*s, std::move(codes), events);
    }
    samples += n;
    count -= n;
    if (into + static_cast<long long>(n) == step) Review(events);
  }
}

void PassbandDecoder::Review(std::vector<Event>& events) {
  const long long now = band_.now();
  const double shift = std::fabs(tones_.shiftHz);
  const std::vector<FoundSignal> found = band_.finder().Signals();
  for (const FoundSignal& s : found) {
    const double low = std::min(s.markHz, s.spaceHz);
    // Within a third of the shift it is the same signal; closer than a shift it is taken
    // for the same one too, since two signals that close could not both be copied.
    auto same = std::find_if(stations_.begin(), stations_.end(),
                             [&](const auto& st) { return std::fabs(st->acquisition.ListenLowHz() - low) < shift; });
    if (same != stations_.end()) {
      // The finder's estimate firms up as its spectrum fills in.
      (*same)->lastSeen = now;
      (*same)->markHz = s.markHz;
      continue;
    }
    if (!band_.KeyedAtSpeed(s, frame_)) continue;
    Start(s, found, events);
  }
  // A station not found this time whose tones still stand above the floor is there all the
  // same: a fade had its tones sink and rise together.
  for (auto& st : stations_) {
    if (st->lastSeen != now && band_.finder().Stands(st->acquisition.ListenLowHz())) st->lastSeen = now;
  }
  const auto drop = static_cast<long long>(kDropSeconds * band_.rate());
  for (auto& st : stations_) {
    if (now - st->lastSeen > drop) End(*st, events);
  }
  std::erase_if(stations_, [&](const auto& st) { return now - st->lastSeen > drop; });
}

void PassbandDecoder::Start(const FoundSignal& signal, const std::vector<FoundSignal>& found,
                            std::vector<Event>& events) {
  Tones t = tones_;
  t.markHz = std::min(signal.markHz, signal.spaceHz);
  // The frequency correction looks for the tones this far either side: with another station's
  // tone close by, not so far that the other tone's main lobe comes into its reach (it would
  // take that tone, far stronger maybe, for its own).
  DemodulatorOptions options = options_;
  for (const FoundSignal& other : found) {
    if (&other == &signal) continue;
    for (double mine : {signal.markHz, signal.spaceHz}) {
      for (double theirs : {other.markHz, other.spaceHz}) {
        options.afcRangeHz =
            std::min(options.afcRangeHz, std::max(kMinAfcRangeHz, std::fabs(mine - theirs) - kAfcLobeHz));
      }
    }
  }
  auto st = std::make_unique<Station>(nextId_++, signal.markHz, band_, t, frame_, options);
  const long long now = band_.now();
  const auto recall = static_cast<long long>(kRecallSeconds * band_.rate());
  std::erase_if(ended_, [&](const Ended& e) { return now - e.at > recall; });
  const auto back = std::find_if(ended_.rbegin(), ended_.rend(), [&](const Ended& e) {
    return std::fabs(e.lowHz - t.markHz) < std::fabs(tones_.shiftHz);
  });
  if (back != ended_.rend()) st->tagHz = back->tagHz;
  // The whole of the recent audio: the signal from its beginning.
  std::vector<std::uint8_t> codes;
  st->acquisition.Replay(band_.Recent().size(), codes);
  Deliver(*st, std::move(codes), events);
  stations_.push_back(std::move(st));
}

void PassbandDecoder::Deliver(Station& station, std::vector<std::uint8_t> codes, std::vector<Event>& events) {
  if (codes.empty()) return;
  if (station.tagHz == 0) station.tagHz = station.markHz;
  events.push_back({station.id, station.markHz, station.tagHz, std::move(codes)});
}

void PassbandDecoder::End(Station& station, std::vector<Event>& events) {
  std::vector<std::uint8_t> codes;
  station.acquisition.Flush(codes);
  Deliver(station, std::move(codes), events);
  events.push_back({station.id, station.markHz, station.tagHz, {}, true});
  // Only a station that printed has a tag to hand on.
  if (station.tagHz != 0) ended_.push_back({station.acquisition.ListenLowHz(), station.tagHz, band_.now()});
}

void PassbandDecoder::Flush(std::vector<Event>& events) {
  // The window up to the end, so the last characters are judged like the others.
  band_.Flush();
  for (auto& st : stations_) End(*st, events);
  stations_.clear();
}

}  // namespace modem
