// A demodulator that finds its signal: on request, or by itself while nothing is locked, it
// retunes to the strongest RTTY signal anywhere in the passband (at the programmed shift and
// speed), replaying the last seconds of audio so the signal's first characters are not lost.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "modem/modem.h"
#include "modem/signal_finder.h"

namespace modem {

class SearchingDecoder {
 public:
  // `autoSearch`: retune by itself when no signal has been present for a while.
  SearchingDecoder(double sampleRate, const Tones& tones, const Frame& frame, const DemodulatorOptions& options,
                   bool autoSearch);
  ~SearchingDecoder();
  void Process(const float* samples, std::size_t count, std::vector<std::uint8_t>& codes);
  void Flush(std::vector<std::uint8_t>& codes);
  // Retunes to the strongest signal keyed at the programmed speed now, if there is one away
  // from the current tones; true if it did.
  bool JumpToStrongest(std::vector<std::uint8_t>& codes);
  // The tones listened to now (mark as programmed, moved by any retuning) and the frequency
  // correction on top of them.
  const Tones& tones() const { return tones_; }
  double FrequencyOffsetHz() const { return demod_->FrequencyOffsetHz(); }
  bool SignalPresent() const { return demod_->SignalPresent(); }
  const SignalFinder& finder() const { return finder_; }

 private:
  void Retune(const FoundSignal& signal, std::vector<std::uint8_t>& codes);

  double rate_;
  Tones tones_;
  Frame frame_;
  DemodulatorOptions options_;
  bool autoSearch_;
  SignalFinder finder_;
  std::unique_ptr<Demodulator> demod_;
  std::vector<float> history_;
  std::size_t historyMax_;
  long long now_ = 0, lastPresent_ = 0, lastRetune_;
};

}  // namespace modem
