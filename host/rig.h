// The radio through hamlib: a transceiver on a CAT port or a rigctld on the network, keyed by
// CAT (or by what hamlib's ptt_type says, a CM108 GPIO pin for one) and read for its dial
// frequency and mode.
#pragma once

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

// hamlib's handle, kept opaque so that only host/rig.cpp includes hamlib.
struct s_rig;

namespace host {

// hamlib's model numbers that the options name without a number.
constexpr int kRigModelDummy = 1;
constexpr int kRigModelRigctld = 2;
constexpr int kRigctldPort = 4532;

struct RigOptions {
  int model = 0;        // hamlib model number (rigctl --list); 0: no radio
  std::string port;     // serial device, or HOST:PORT of a rigctld
  int serialSpeed = 0;  // 0: the model's own default
  // hamlib configuration tokens, applied in order after the port and speed ("ptt_type" ...).
  std::vector<std::pair<std::string, std::string>> conf;
  bool Wanted() const { return model != 0; }
};

// Command-line options; each returns false with `error` set when the text is not understood.
//   --rig MODEL              hamlib model number
//   --rig-port DEV[:SPEED]   the radio's CAT port and, optionally, its speed in baud
//   --rigctld HOST[:PORT]    a rigctld, port 4532 unless given
//   --rig-ptt HOW            cat (the default), cm108[:DEV[:BIT]], rts[:DEV], dtr[:DEV] or none;
//                            cm108 keys /dev/hidraw0 unless DEV is given, on hamlib's
//                            ptt_bitnum BIT (its default 2 is the GPIO3 pin most interfaces
//                            use); rts and dtr without DEV key a line of the CAT port itself
//   --rig-conf T=V[,T=V...]  hamlib configuration tokens, as rigctl's --set-conf takes them
bool ParseRigModelOption(const std::string& text, RigOptions& options, std::string& error);
bool ParseRigPortOption(const std::string& text, RigOptions& options, std::string& error);
bool ParseRigctldOption(const std::string& text, RigOptions& options, std::string& error);
bool ParseRigPttOption(const std::string& text, RigOptions& options, std::string& error);
bool ParseRigConfOption(const std::string& text, RigOptions& options, std::string& error);

// A radio that cannot be opened or configured; the text carries hamlib's reason.
class RigError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// What a call to the radio came to. A failure of the link (no answer in hamlib's timeout, the
// connection gone, an answer that makes no sense) leaves the radio's state unknown; a refusal
// (a radio that cannot do it) leaves it as it was.
struct RigOutcome {
  std::string error;      // hamlib's reason, or empty when done
  bool linkDown = false;  // the failure was the link's
  bool ok() const { return error.empty(); }
};

// One reading of the dial: nothing when it could not be read.
struct RigReading {
  std::optional<double> hz;  // dial frequency of the current VFO
  std::string mode;          // hamlib's name for it: "USB", "PKTUSB", "RTTY" ...
  RigOutcome outcome;
};

// The radio through hamlib, one call at a time; each call waits for the radio (up to hamlib's
// timeout), so the terminal makes them on RigWorker's thread (host/rig_worker.h), never on
// its loop.
class Rig {
 public:
  // What a rigctld is given unless --rig-conf says otherwise: a daemon that stops answering
  // costs a call 1.5 s instead of hamlib's 20, and the call is tried again by the caller.
  static constexpr const char* kRigctldTimeoutMs = "1500";
  static constexpr const char* kRigctldRetries = "0";

  // Opens the radio; raises RigError with hamlib's reason when it cannot.
  explicit Rig(const RigOptions& options);
  // Releases the transmitter if this keyed it, then closes the radio.
  ~Rig();
  Rig(const Rig&) = delete;
  Rig& operator=(const Rig&) = delete;

  // "rig 1035 /dev/ttyUSB0", "rigctld 127.0.0.1:4532".
  const std::string& Name() const { return name_; }

  // Keys or releases the transmitter.
  RigOutcome Ptt(bool on);
  // Whether the transmitter may be keyed by this: keyed, or a switch whose link failed.
  bool keyed() const { return keyed_; }
  // Reads the dial and mode now.
  RigReading ReadDial();
  // Tunes the current VFO, or sets its mode.
  RigOutcome SetFrequency(double hz);
  RigOutcome SetMode(const std::string& mode);
  // Closes the link and opens it again (a rigctld that was restarted).
  RigOutcome Reconnect();

  // hamlib's own handle, for tests that look at the radio past this class.
  s_rig* Native() const { return rig_; }

 private:
  // The outcome of hamlib's `code`, with the error it logged meanwhile when there is one.
  static RigOutcome Outcome(int code);

  std::string name_;
  s_rig* rig_ = nullptr;
  bool keyed_ = false;
};

}  // namespace host
