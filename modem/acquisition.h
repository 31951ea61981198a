// The receiver's hold on one station: everything between audio at the receive rate and
// characters. A demodulator on the tones tuned, the band watch beside it (signal finder, recent
// audio, keying-speed check), retuning with a replay of the recent audio so that nothing the
// station sent is lost, a search that finds a station by itself while nothing is locked, and
// the tuning commands the operator's keys give. The terminal's receiver, `ttytu decode` (plain
// and searching) and the every-station decoder (one per station) are all built on it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "modem/band_watch.h"
#include "modem/modem.h"

namespace modem {

// How much of the band a station alone looks at: none (it decodes where it is tuned), the band
// watched (for a tuning view and the jump), or the band watched and searched while nothing is
// locked.
enum class Finding { kOff, kWatch, kSearch };

class Acquisition {
 public:
  static constexpr double kMarkStepHz = 10;
  static constexpr double kSquelchStepDb = 1;
  static constexpr double kMaxSquelchDb = 40;
  // The lowest and highest tone the receiver may be tuned to.
  static constexpr double kLowestToneHz = 100;
  static constexpr double kHighestToneHz = 5000;
  // The shifts the shift command steps through.
  static constexpr double kShifts[] = {170, 425, 850};

  // A station alone, with a band watch of its own that Process feeds.
  Acquisition(double sampleRate, const Tones& tones, const Frame& frame, const DemodulatorOptions& options,
              Finding finding);
  // One of several stations of `band`, which its owner feeds with the same samples before each
  // Process; it never searches nor changes the band's shift, and its characters go out only
  // while the band shows its tones above the noise (unless the squelch is off).
  Acquisition(BandWatch& band, const Tones& tones, const Frame& frame, const DemodulatorOptions& options);
  ~Acquisition();

  void SetFrame(const Frame& frame);
  // Feeds samples at the receive rate; every character delivered is appended to `codes`. The
  // first characters of a signal wait until the keying where the receiver listens has been
  // judged (a second or so): they go out if the tones are keyed as a station at the programmed
  // speed would key them, and are dropped if they are keyed much faster (a data signal) or
  // not as a pair at all (a carrier keyed on and off). Judged once, characters flow until the
  // squelch has been shut for a while or the receiver is retuned.
  void Process(const float* samples, std::size_t count, std::vector<std::uint8_t>& codes);
  // Ends the input: a character still being received is completed if it can be.
  void Flush(std::vector<std::uint8_t>& codes);
  // Starts the demodulator over on the current tuning, run over the recent audio so that its
  // levels and frequency correction have settled: what it decodes from the last `deliverSamples`
  // of that audio goes to `codes`, the rest is dropped.
  void Replay(std::size_t deliverSamples, std::vector<std::uint8_t>& codes);

  // The operator's commands. Each takes effect at once, the demodulator started over on the
  // recent audio. The jump retunes to the strongest station keyed at the programmed speed away
  // from where the receiver listens, if there is one (true), and delivers what that station
  // sent since the receiver last had a station locked. If there is none yet (a station just
  // come on, its keying not judged), the jump waits for one a few seconds, unless the
  // strongest station is the one listened to; any other command or retuning ends the wait.
  void Reverse();
  bool MarkUp();    // both tones kMarkStepHz up, false at the top of the band
  bool MarkDown();  // ... down, false at the bottom
  void NextShift();
  void ToggleAfc();
  bool SquelchUp();    // false at kMaxSquelchDb
  bool SquelchDown();  // false when off already
  // Searching on or off; the band is watched from then on.
  void ToggleSearch();
  bool JumpToStrongest(std::vector<std::uint8_t>& codes);
  // The radio's dial has taken the receiver's offset: the lower tone to `lowHz`, and the
  // demodulator starts afresh on the audio that comes (what was heard before the move is not
  // replayed: the station was elsewhere in it).
  void MovedTo(double lowHz);

  // The tones tuned, before the frequency correction.
  const Tones& tones() const { return tones_; }
  // The tones on the air where the receiver listens now: the mark tuned plus the frequency
  // correction, the shift and the sense.
  Tones TonesOnAir() const;
  // The lower of the two tones listened to, correction included.
  double ListenLowHz() const;
  const DemodulatorOptions& options() const { return options_; }
  const Frame& frame() const { return frame_; }
  bool searching() const { return search_; }
  // A station is locked: the squelch is open, and the finder confirms two tones at the shift
  // listened to, keyed as one signal, where the receiver listens (a signal heard at a wrong
  // shift, or one of its tones on the other's place, is not locked).
  bool Locked() const;
  const Demodulator& demodulator() const { return *demod_; }
  const BandWatch& band() const { return *band_; }

 private:
  // Demodulates samples that end at `stamp` and delivers them (on a shared band, if the band
  // showed the tones on).
  void Work(const float* samples, std::size_t count, long long stamp, std::vector<std::uint8_t>& codes);
  void RestartQuietly();
  // A new demodulator on the current tuning, its characters judged anew.
  void NewDemodulator();
  void SearchIfQuiet(std::vector<std::uint8_t>& codes);
  // The lower tone of the strongest station keyed at the programmed speed away from where the
  // receiver listens, if any.
  std::optional<double> StrongestElsewhere();
  // A signal the finder hears is where the receiver listens (its lower tone within a third of
  // the shift).
  bool HeardHere(const FoundSignal& signal) const;
  // The strongest signal the finder hears is where the receiver listens.
  bool StrongestHere() const;
  // A jump waiting: made once a station is judged, dropped when the strongest is here or the
  // wait is over.
  void JumpIfWaiting(std::vector<std::uint8_t>& codes);
  void RetuneTo(double lowHz, std::vector<std::uint8_t>& codes);
  // At a step's end: the keying judged if characters wait, the judgement forgotten once the
  // squelch has been shut for a while.
  void Judge(bool final, std::vector<std::uint8_t>& codes);
  // Whether the recent audio shows `tone` alone keyed at the programmed speed.
  bool KeyedAtSpeedOn(ToneUse tone);

  std::unique_ptr<BandWatch> ownBand_;
  BandWatch* band_;
  double rate_;
  Tones tones_;
  Frame frame_;
  DemodulatorOptions options_;
  bool search_;
  bool judgedByBand_;  // one of several stations: the band's windows gate its characters
  std::unique_ptr<Demodulator> demod_;
  std::vector<std::uint8_t> decoded_;  // scratch
  // Characters waiting for the keying to be judged, with the sample count when they came.
  struct Waiting {
    long long stamp;
    std::uint8_t code;
  };
  std::vector<Waiting> waiting_;
  bool keyedAtSpeed_;  // judged so for the tuning listened to
  long long lastJudged_, lastPresent_;
  // Sample counts since the start: now, the last time a station was locked, the last retuning.
  long long now_, lastLocked_, lastRetune_;
  long long jumpUntil_ = -1;  // a jump waits until this sample count (none: -1)
};

}  // namespace modem
