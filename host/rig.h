// The radio through hamlib: a transceiver on a CAT port or a rigctld on the network, keyed by
// CAT (or by what hamlib's ptt_type says, a CM108 GPIO pin for one) and read for its dial
// frequency and mode at a modest rate, so that the terminal's loop never waits long on it.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "platform/clock.h"
#include "platform/ptt.h"
#include "platform/radio_info.h"

// hamlib's handle, kept opaque so that only host/rig.cpp includes hamlib.
struct s_rig;

namespace host {

// hamlib's model numbers that the options name without a number.
constexpr int kRigModelDummy = 1;
constexpr int kRigModelRigctld = 2;
constexpr int kRigctldPort = 4532;

struct RigOptions {
  int model = 0;       // hamlib model number (rigctl --list); 0: no radio
  std::string port;    // serial device, or HOST:PORT of a rigctld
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

// The dial as last read. A read that failed keeps the last good values and says why.
struct RigReading {
  std::optional<double> hz;  // dial frequency of the current VFO
  std::string mode;          // hamlib's name for it: "USB", "PKTUSB", "RTTY" ...
  std::int64_t atMs = -1;    // when the last read was attempted (monotonic ms), -1: never
  std::string error;         // why the last read failed, or empty
};

class Rig {
 public:
  // How often the dial is read while all is well. A radio that does not answer costs hamlib's
  // whole timeout (and its retries) at each read, so after a failure the next read waits
  // kFailedPollMs, and each further failure doubles the wait up to kMaxFailedPollMs.
  static constexpr std::int64_t kPollMs = 1000;
  static constexpr std::int64_t kFailedPollMs = 5000;
  static constexpr std::int64_t kMaxFailedPollMs = 60000;

  // Opens the radio; raises RigError with hamlib's reason when it cannot.
  Rig(const RigOptions& options, const platform::TimeSource& time);
  // Releases the transmitter if this keyed it, then closes the radio.
  ~Rig();
  Rig(const Rig&) = delete;
  Rig& operator=(const Rig&) = delete;

  // "rig 1035 /dev/ttyUSB0", "rigctld 127.0.0.1:4532".
  const std::string& Name() const { return name_; }

  // Keys or releases the transmitter; returns hamlib's reason for a failure, or empty.
  std::string Ptt(bool on);
  bool keyed() const { return keyed_; }

  // The dial, read afresh when the last read is older than the poll interval.
  const RigReading& Reading();
  // Reads the dial now, whatever the interval.
  const RigReading& ReadNow();
  // Milliseconds until the next read is due (0: now).
  std::int64_t MsUntilPoll() const;

  // Tunes the current VFO; returns hamlib's reason for a failure, or empty.
  std::string SetFrequency(double hz);
  std::string SetMode(const std::string& mode);

  // hamlib's own handle, for tests that look at the radio past this class.
  s_rig* Native() const { return rig_; }

 private:
  // hamlib's text for `code`, with the error it logged meanwhile when there is one.
  static std::string Reason(int code);

  const platform::TimeSource& time_;
  std::string name_;
  s_rig* rig_ = nullptr;
  bool keyed_ = false;
  RigReading reading_;
  std::int64_t nextPollMs_ = 0;
  std::int64_t failedPollMs_ = 0;  // the wait after the last failed read; 0 after a good one
};

// The radio's push-to-talk behind the common interface; shares the radio with whoever reads
// its dial.
class RigPtt : public platform::Ptt {
 public:
  explicit RigPtt(std::shared_ptr<Rig> rig) : rig_(std::move(rig)) {}
  ~RigPtt() override {
    if (rig_->keyed()) rig_->Ptt(false);
  }
  std::string Key(bool on) override { return rig_->Ptt(on); }
  std::string Name() const override { return rig_->Name(); }

 private:
  std::shared_ptr<Rig> rig_;
};

// The radio's dial for the terminal, read at the radio's poll rate; shares the radio with its
// push-to-talk.
class RigRadioInfo : public platform::RadioInfo {
 public:
  explicit RigRadioInfo(std::shared_ptr<Rig> rig) : rig_(std::move(rig)) {}
  std::optional<double> DialHz() override { return rig_->Reading().hz; }
  std::string Mode() override { return rig_->Reading().mode; }

 private:
  std::shared_ptr<Rig> rig_;
};

}  // namespace host
