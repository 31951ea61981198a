// What every station's acquisition sees of the band: the signal finder, the last seconds of
// audio for a new demodulator to replay, the band's power window by window (when each pair of
// tones was on), and the keying-speed check of a pair of tones. Fed once, shared by every
// station decoded in the band.
#pragma once

#include <cstddef>
#include <deque>
#include <memory>
#include <span>
#include <vector>

#include "modem/modem.h"
#include "modem/signal_finder.h"

namespace modem {

class BandWatch {
 public:
  // Audio kept for a replay.
  static constexpr double kHistorySeconds = 3.0;
  // The band is judged in steps of this length, on a grid counted from the first sample, so
  // that what is decided does not hang on how the audio was cut into blocks.
  static constexpr double kStepSeconds = 0.25;

  // `tones` gives the shift and the sense; signals are looked for in lowHz..highHz.
  BandWatch(double sampleRate, const Tones& tones, double lowHz = 300, double highHz = 3000);
  ~BandWatch();
  // Feeds samples; at every step boundary the band's power window is kept.
  void Process(const float* samples, std::size_t count);
  // The input has ended: the window up to the end is kept.
  void Flush();
  // Another shift or sense: the finder starts over on the audio kept.
  void SetTones(const Tones& tones);
  // The finder costs more than a demodulator: a receiver that neither searches nor shows the
  // band leaves it off (the audio is still kept). Turned on, it starts on the audio kept.
  void SetFinding(bool on);
  bool finding() const { return finding_; }

  const SignalFinder& finder() const { return *finder_; }
  const Tones& tones() const { return tones_; }
  double rate() const { return rate_; }
  std::size_t step() const { return step_; }
  // Samples in so far.
  long long now() const { return now_; }
  // The audio kept, oldest first, ending now.
  std::span<const float> Recent() const;
  // Whether the pair of tones `signal` is keyed at `frame`'s speed over the audio kept. A pair
  // found not to be is not measured again for a while.
  bool KeyedAtSpeed(const FoundSignal& signal, const Frame& frame);
  // How the tones `tones` (as on the air) are keyed over the audio kept, both or one alone.
  Keying MeasureKeyingOf(const Tones& tones, const Frame& frame, ToneUse use = ToneUse::kBoth);
  // Whether the pair of tones with the lower one at `lowHz` stood above the noise in every
  // window that ended from a little before `stamp` (samples) up to it.
  bool OnAir(double lowHz, long long stamp) const;

  // The band's mean bin powers over one step (bins as the finder's spectrum), ending at `end`
  // (samples), with the noise floor of then, over the band and under each bin.
  struct Window {
    long long end;
    std::vector<double> power;
    double floor;
    std::vector<double> local;
  };
  // The windows of the last seconds, oldest first (none while the finder is off).
  const std::deque<Window>& windows() const { return windows_; }

 private:
  void KeepWindow();

  double rate_;
  Tones tones_;
  double lowHz_, highHz_;
  std::unique_ptr<SignalFinder> finder_;
  bool finding_ = true;
  std::vector<float> history_;
  std::size_t historyMax_;
  std::size_t step_;
  long long now_ = 0;
  std::deque<Window> windows_;
  struct Refused {
    double lowHz;
    Frame frame;
    long long until;  // samples
  };
  std::vector<Refused> refused_;
  KeyingMeter keying_;  // MeasureKeyingOf's, for the tones listened to
};

}  // namespace modem
