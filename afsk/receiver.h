// The afsk unit's receiver: the demodulator with a view of the whole passband beside it, so the
// operator can see where the signal is and retune while receiving (reverse, mark up or down,
// shift, frequency correction, squelch, a jump to the strongest signal), and, with searching on,
// it finds a signal by itself while nothing is locked.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <vector>

#include "modem/modem.h"
#include "modem/resampler.h"
#include "modem/signal_finder.h"
#include "platform/tuning.h"

namespace afsk {

class Receiver : public platform::TuningControl {
 public:
  static constexpr double kMarkStepHz = 10;
  static constexpr double kSquelchStepDb = 1;
  static constexpr double kMaxSquelchDb = 40;
  // The lowest and highest tone the receiver may be tuned to.
  static constexpr double kLowestToneHz = 100;
  static constexpr double kHighestToneHz = 5000;

  // `tones` and `options` as programmed; `search`: acquire by itself while nothing is locked.
  // Audio comes at `sampleRate` and is worked on at modem::kReceiveRate.
  Receiver(double sampleRate, const modem::Tones& tones, const modem::DemodulatorOptions& options, bool search);
  ~Receiver() override;

  void SetFrame(const modem::Frame& frame);
  // Feeds samples at the audio's rate; every character completed is appended to `codes`.
  void Process(const float* samples, std::size_t count, std::vector<std::uint8_t>& codes);
  // Ends the input: a character still being received is completed if it can be.
  void Flush(std::vector<std::uint8_t>& codes);

  platform::TuningView Tuning() const override;
  void Tune(platform::TuningCommand command) override;

  // The tones listened to now, before the frequency correction.
  const modem::Tones& tones() const { return tones_; }
  // Where the receiver listens on the air now: the tones with the frequency correction, at the
  // shift and in the sense set.
  modem::Tones TonesOnAir() const;
  const modem::Demodulator& demodulator() const { return *demod_; }
  bool Locked() const;

 private:
  // Process() at the rate worked at.
  void Work(const float* samples, std::size_t count, std::vector<std::uint8_t>& codes);
  // A new demodulator on the current settings. It is first run over the recent audio so that
  // its level tracking and frequency correction have settled: what it decodes from the last
  // `deliverSamples` of that audio goes to `codes`, the rest is dropped (the operator has seen it
  // already, as decoded before the change).
  void Restart(std::size_t deliverSamples, std::vector<std::uint8_t>& codes);
  void RestartQuietly();
  // The finder again for a new shift, given the recent audio.
  void NewFinder();
  // The strongest signal in the passband away from where the receiver listens, if any: its
  // lower tone.
  bool StrongestElsewhere(double& lowHz) const;
  // The lower of the two tones listened to, correction included.
  double ListenLowHz() const;
  void SearchIfQuiet(std::vector<std::uint8_t>& codes);
  // A spectrum of the last stretch for the waterfall, once a stretch is complete.
  void TakeSlice();

  double rate_;  // the rate worked at, not the audio's
  modem::Resampler resampler_;
  std::vector<float> resampled_;
  modem::Tones programmed_;
  modem::Tones tones_;
  modem::DemodulatorOptions options_;
  modem::Frame frame_;
  bool search_;
  std::unique_ptr<modem::SignalFinder> finder_;
  std::unique_ptr<modem::Demodulator> demod_;
  std::vector<float> history_;  // the recent audio, oldest first
  std::size_t historyMax_;
  // Sample counts since the start: now, the last time a signal was locked, the last retuning.
  long long now_ = 0, lastLocked_ = 0, lastRetune_ = 0;
  // The latest spectra for the waterfall, oldest first, and when the next one is due.
  std::deque<std::vector<float>> slices_;
  long long slicesMade_ = 0, nextSlice_ = 0;
};

}  // namespace afsk
