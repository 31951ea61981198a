// A terminal unit with a receiver of its own (the software modem) tells the terminal where the
// signal is and how good it is, and takes the operator's receive adjustments while it runs. A
// unit without one (a hardware terminal unit on a serial line) offers none of this.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace platform {

// What the tuning display shows, taken at one moment.
struct TuningView {
  // The receive passband's spectrum: bin i is centred at firstHz + i * binHz, its level in dB
  // over the noise floor (the median of the band). Empty until the receiver has heard audio.
  std::vector<float> levelsDb;
  double firstHz = 0;
  double binHz = 0;
  // Where the receiver listens now, as on the air: the tones tuned plus the frequency correction.
  double markHz = 0;
  double spaceHz = 0;
  // How far the signal is from the programmed tones: while locked, where the receiver listens;
  // otherwise the strongest RTTY signal in the passband; none when there is neither.
  std::optional<double> offsetHz;
  // Signal power over noise power in 3 kHz, at the tones listened to.
  double snrDb = 0;
  // A signal at the programmed shift is heard where the receiver listens.
  bool locked = false;
  // How far the receiver listens from the tones set at start (mark as on the air, correction
  // included), whatever it hears there.
  double tunedOffsetHz = 0;
  // The settings the receive keys change.
  bool afc = true;
  bool reverse = false;
  bool search = false;
  double shiftHz = 170;
  double squelchDb = 0;  // 0: off
  // The radio's dial frequency, when a radio reports it.
  std::optional<double> dialHz;
  // Where the unit's transmitter sends, when it sends audio tones (none for FSK): the tones the
  // receiver listens on at the moment the transmitter is keyed, or, while held, the tones
  // fixed by the hold.
  std::optional<double> txMarkHz, txSpaceHz;
  bool txHeld = false;
  // The receiver's latest spectra, oldest first, one every kWaterfallSliceSeconds: each bin's
  // mean level over that stretch, in dB over the noise floor, bins as in levelsDb.
  std::vector<std::vector<float>> recentDb;
};

// The stretch of time each of TuningView::recentDb covers.
constexpr double kWaterfallSliceSeconds = 0.5;

// The operator's receive adjustments. Each takes effect at once: the next character received
// is decoded with it.
enum class TuningCommand {
  kReverse,          // swap mark and space
  kMarkUp,           // both tones 10 Hz up
  kMarkDown,         // both tones 10 Hz down
  kJumpToStrongest,  // retune to the strongest RTTY signal in the passband
  kAfc,              // automatic frequency correction on or off
  kNextShift,        // 170, 425, 850 Hz in turn
  kSquelchUp,
  kSquelchDown,
  kSearch,        // acquiring by itself while nothing is locked, on or off
  kHoldTransmit,  // the transmitter fixed at the receiver's tones of now, or following it again
  kSetTones,      // both tones back to the ones set at start (the radio's dial took the offset)
};

class TuningControl {
 public:
  virtual ~TuningControl() = default;
  virtual TuningView Tuning() const = 0;
  virtual void Tune(TuningCommand command) = 0;
};

// One station heard in the passband: its mark tone on the air when it was first heard, and its
// latest text, oldest first, line ends shown as blanks.
struct StationText {
  double markHz = 0;
  std::string text;
};

// Every station in the passband, decoded beside the unit's own receiver for a view of all of
// them; the receiver and what it delivers to the line are not touched by it.
class PassbandView {
 public:
  virtual ~PassbandView() = default;
  // Decoding every station costs processor time: it runs only while watched, and a new watch
  // starts with no stations.
  virtual void Watch(bool on) = 0;
  virtual bool Watched() const = 0;
  // The stations heard now, lowest tone first.
  virtual std::vector<StationText> Stations() const = 0;
};

}  // namespace platform
