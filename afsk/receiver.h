// The afsk unit's receiver: the acquisition of one station (demodulator, band watch, search and
// retuning) at the receive rate, the audio brought to that rate, and what the operator sees and
// does of it: the tuning view of the whole passband and the receive keys (reverse, mark up or
// down, shift, frequency correction, squelch, a jump to the strongest signal, search).
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "modem/acquisition.h"
#include "modem/modem.h"
#include "modem/resampler.h"
#include "platform/tuning.h"

namespace afsk {

class Receiver : public platform::TuningControl {
 public:
  static constexpr double kMarkStepHz = modem::Acquisition::kMarkStepHz;
  static constexpr double kSquelchStepDb = modem::Acquisition::kSquelchStepDb;
  static constexpr double kMaxSquelchDb = modem::Acquisition::kMaxSquelchDb;
  static constexpr double kLowestToneHz = modem::Acquisition::kLowestToneHz;
  static constexpr double kHighestToneHz = modem::Acquisition::kHighestToneHz;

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
  // What a jump retunes to is delivered with the next Process.
  void Tune(platform::TuningCommand command) override;

  // The tones listened to now, before the frequency correction.
  const modem::Tones& tones() const { return acquisition_.tones(); }
  // The tones on the air where the receiver listens: the frequency correction included.
  modem::Tones TonesOnAir() const { return acquisition_.TonesOnAir(); }
  const modem::Demodulator& demodulator() const { return acquisition_.demodulator(); }
  bool Locked() const { return acquisition_.Locked(); }

 private:
  modem::Resampler resampler_;
  std::vector<float> resampled_;
  modem::Tones programmed_;
  modem::Acquisition acquisition_;
  std::vector<std::uint8_t> jumped_;  // what a jump replayed, until the next Process
};

}  // namespace afsk
