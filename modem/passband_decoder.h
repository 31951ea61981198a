// Every RTTY signal in the audio passband at once: a band watch finds the signals, an
// Acquisition is started on each one keyed at the programmed speed (run over the last few
// seconds of audio, so the start of the signal is not lost) and dropped a while after the
// signal is gone. A character goes out only if the signal's tones stood above the noise when it
// came in: the noise decoded before a new signal and after one ends stays out.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "modem/acquisition.h"
#include "modem/band_watch.h"
#include "modem/modem.h"
#include "modem/signal_finder.h"

namespace modem {

class PassbandDecoder {
 public:
  // What one signal's acquisition delivered: its codes, and at the end `ended`.
  struct Event {
    int id;         // one per signal, from 1, never reused
    double markHz;  // mark tone on the air, as last found
    // What the signal is known by: its mark as found when its first characters came out. A
    // signal that comes back where one ended within a minute keeps that one's tag, so that a
    // station lost in a fade for a while is not shown as another. 0 for one that printed nothing.
    double tagHz;
    std::vector<std::uint8_t> codes;
    bool ended = false;
  };

  // `tones` gives the shift and the sense (reverse); its mark is not used.
  PassbandDecoder(double sampleRate, const Tones& tones, const Frame& frame, const DemodulatorOptions& options,
                  double lowHz = 300, double highHz = 3000);
  ~PassbandDecoder();
  void Process(const float* samples, std::size_t count, std::vector<Event>& events);
  // Ends the input: every signal's last character, then its end.
  void Flush(std::vector<Event>& events);
  // Signals being decoded now.
  std::size_t Active() const { return stations_.size(); }
  const SignalFinder& finder() const { return band_.finder(); }

 private:
  struct Station;
  void Review(std::vector<Event>& events);
  // Starts decoding `signal`, one of `found` (the signals in the band now).
  void Start(const FoundSignal& signal, const std::vector<FoundSignal>& found, std::vector<Event>& events);
  void End(Station& station, std::vector<Event>& events);
  // Passes on `codes` from `station`, if any, its tag fixed with the first.
  void Deliver(Station& station, std::vector<std::uint8_t> codes, std::vector<Event>& events);

  // A station that ended: where it listened, its tag, and when.
  struct Ended {
    double lowHz, tagHz;
    long long at;
  };

  Tones tones_;
  Frame frame_;
  DemodulatorOptions options_;
  BandWatch band_;
  std::vector<std::unique_ptr<Station>> stations_;
  std::vector<Ended> ended_;
  int nextId_ = 1;
};

}  // namespace modem
