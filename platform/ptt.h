// A transmitter's push-to-talk, whatever keys it: a serial port's RTS or DTR, the radio's own
// CAT command, or a GPIO pin of the radio's sound card.
#pragma once

#include <string>

namespace platform {

class Ptt {
 public:
  virtual ~Ptt() = default;
  // Keys (true) or releases the transmitter; returns why it could not, or an empty text.
  virtual std::string Key(bool on) = 0;
  // What keys the transmitter, for messages: "/dev/ttyUSB0", "rig 1035", "rigctld ...".
  virtual std::string Name() const = 0;
  // True while a release was asked for and the transmitter is not known to have let go (a radio
  // that has not answered, or refused): the operator is warned until it has.
  virtual bool ReleaseInDoubt() const { return false; }
};

}  // namespace platform
