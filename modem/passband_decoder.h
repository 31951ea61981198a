// Every RTTY signal in the audio passband at once: a SignalFinder watches the band, a
// Demodulator is started on each signal it finds keyed at the programmed speed (fed the last few seconds of audio, so the
// start of the signal is not lost) and dropped a while after the signal is gone. A character
// goes out only if the signal's tones stood above the noise when it came in: the noise decoded
// before a new signal and after one ends stays out.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <vector>

#include "modem/modem.h"
#include "modem/signal_finder.h"

namespace modem {

class PassbandDecoder {
 public:
  // What one signal's demodulator delivered: its codes, and at the end `ended`.
  struct Event {
    int id;         // one per signal, from 1, never reused
    double markHz;  // mark tone on the air, as last found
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
  std::size_t Active() const { return channels_.size(); }
  const SignalFinder& finder() const { return finder_; }

 private:
  struct Channel;
  // The band's mean bin powers over one review interval, ending at `end` (samples).
  struct Window {
    long long end;
    std::vector<double> power;
    double floor;
  };
  void Review(std::vector<Event>& events);
  // True when the last seconds of audio show `signal` keyed at the programmed speed; a pair
  // that is not is not looked at again for a while.
  bool KeyedAtSpeed(const FoundSignal& signal);
  void Start(const FoundSignal& signal, std::vector<Event>& events);
  void End(Channel& channel, std::vector<Event>& events);
  void Feed(Channel& channel, const float* samples, std::size_t count, long long stamp);
  // Passes on the characters whose windows are in (all of them with `all`) that came in while
  // the channel's tones were on.
  void Release(Channel& channel, bool all, std::vector<Event>& events);
  bool OnAir(const Channel& channel, long long stamp) const;

  double rate_;
  Tones tones_;
  Frame frame_;
  DemodulatorOptions options_;
  SignalFinder finder_;
  std::vector<std::unique_ptr<Channel>> channels_;
  std::deque<Window> windows_;
  struct Refused {
    double lowHz;
    long long until;  // samples
  };
  std::vector<Refused> refused_;
  std::vector<float> history_;  // the last few seconds, oldest first
  std::size_t historyMax_;
  std::size_t reviewEvery_, sinceReview_ = 0;
  long long now_ = 0;  // samples in so far
  int nextId_ = 1;
};

}  // namespace modem
