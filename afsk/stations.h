// The afsk unit's view of every station in the passband: a passband decoder run beside the
// receiver while the terminal watches, and each station's latest text for the view to show.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "modem/ita2.h"
#include "modem/modem.h"
#include "modem/passband_decoder.h"
#include "modem/resampler.h"
#include "platform/tuning.h"

namespace afsk {

// Each station's latest text from the passband decoder's events. A station comes with its
// first character and goes when the decoder ends it (its signal gone for a few seconds).
class StationTexts {
 public:
  // Characters of each station's text kept: more than a screen row holds.
  static constexpr std::size_t kKeep = 160;

  // `dataBits`: 5 for Baudot (unshift on space), 7 or 8 for ASCII.
  explicit StationTexts(int dataBits = 5) : dataBits_(dataBits) {}
  void Add(const modem::PassbandDecoder::Event& event);
  // Lowest tone first.
  std::vector<platform::StationText> Stations() const;

 private:
  struct Station {
    modem::ita2::Decoder baudot{true};
    double markHz = 0;
    std::string text;
  };
  void Append(Station& station, const std::string& text) const;

  int dataBits_;
  std::map<int, Station> stations_;
};

class PassbandWatch : public platform::PassbandView {
 public:
  PassbandWatch(double sampleRate, const modem::DemodulatorOptions& options);
  ~PassbandWatch() override;

  void Watch(bool on) override;
  bool Watched() const override { return watched_; }
  std::vector<platform::StationText> Stations() const override { return texts_.Stations(); }

  // Received audio at the device's rate (decoded at the receiver's rate), with the receiver's tones (their shift and
  // sense) and the line's frame; a change of either starts the decoding over. Nothing is done while not watched.
  void Process(const float* samples, std::size_t count, const modem::Tones& tones, const modem::Frame& frame);

 private:
  modem::Resampler resampler_;  // the device's rate to the receiver's
  std::vector<float> resampled_;
  modem::DemodulatorOptions options_;
  bool watched_ = false;
  modem::Tones tones_;
  modem::Frame frame_;
  std::unique_ptr<modem::PassbandDecoder> decoder_;
  StationTexts texts_;
  std::vector<modem::PassbandDecoder::Event> events_;
};

}  // namespace afsk
