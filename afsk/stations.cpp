// Every station in the passband for the terminal's view of them.
#include "afsk/stations.h"

#include <algorithm>

#include "modem/sample_rate.h"

namespace afsk {

// Line ends become blanks, characters outside printable ASCII are dropped, and a blank is skipped
// at the start or after another blank; "A\r\nB" therefore appends "A B".
void StationTexts::Append(Station& station, const std::string& text) const {
  for (char ch : text) {
    // Line ends become one blank: the view shows each station on one line.
    if (ch == '\r' || ch == '\n') ch = ' ';
    const auto u = static_cast<unsigned char>(ch);
    if (u < 32 || u > 126) continue;
    if (ch == ' ' && (station.text.empty() || station.text.back() == ' ')) continue;
    station.text += ch;
  }
  // Only the newest kKeep characters are kept: at 170 characters, the first 10 are erased.
  if (station.text.size() > kKeep) station.text.erase(0, station.text.size() - kKeep);
}

void StationTexts::Add(const modem::PassbandDecoder::Event& event) {
  if (event.ended) {
    stations_.erase(event.id);
    return;
  }
  // The first event for an id makes its station through the map's operator[].
  Station& station = stations_[event.id];
  // The decoder's tag, not its moving estimate, so that the line does not flicker.
  station.markHz = event.tagHz;
  for (std::uint8_t code : event.codes) {
    if (dataBits_ == 5) {
      // Each station has its own Baudot decoder, so one station's shift state never affects
      // another's text.
      Append(station, station.baudot.Add(code));
    } else {
      // With 7 data bits the top bit is masked off, so 0xC1 shows as 'A'.
      Append(station, std::string(1, static_cast<char>(dataBits_ == 7 ? code & 0x7F : code)));
    }
  }
}

std::vector<platform::StationText> StationTexts::Stations() const {
  std::vector<platform::StationText> out;
  for (const auto& [id, station] : stations_) out.push_back({station.markHz, station.text});
  // The sort is stable, so stations with equal marks keep the map's id order.
  std::stable_sort(out.begin(), out.end(), [](const auto& a, const auto& b) { return a.markHz < b.markHz; });
  return out;
}

PassbandWatch::PassbandWatch(double sampleRate, const modem::DemodulatorOptions& options)
    : resampler_(sampleRate, modem::kReceiveRate), options_(options) {}

PassbandWatch::~PassbandWatch() = default;

void PassbandWatch::Watch(bool on) {
  watched_ = on;
  // The decoder is only dropped here; the next watched Process builds a new one.
  decoder_.reset();
  resampler_ = modem::Resampler(resampler_.inRate(), resampler_.outRate());
  texts_ = StationTexts(frame_.dataBits);
}

void PassbandWatch::Process(const float* samples, std::size_t count, const modem::Tones& tones,
                            const modem::Frame& frame) {
  if (!watched_) return;
  // A change of mark alone keeps the decoder; a change of frame, shift or sense restarts it.
  if (decoder_ && (frame != frame_ || tones.shiftHz != tones_.shiftHz || tones.reverse != tones_.reverse)) {
    decoder_.reset();
  }
  if (!decoder_) {
    tones_ = tones;
    frame_ = frame;
    decoder_ = std::make_unique<modem::PassbandDecoder>(resampler_.outRate(), tones, frame, options_);
    texts_ = StationTexts(frame.dataBits);
  }
  resampled_.clear();
  resampler_.Process(samples, count, resampled_);
  events_.clear();
  decoder_->Process(resampled_.data(), resampled_.size(), events_);
  for (const auto& e : events_) texts_.Add(e);
}

}  // namespace afsk
