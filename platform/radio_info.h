// What the terminal may know of the radio: its dial frequency and mode, however it is read.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace platform {

class RadioInfo {
 public:
  virtual ~RadioInfo() = default;
  // The dial frequency in hertz as last read, or nothing while it is unknown. Reads are paced by
  // the implementation: asking often costs nothing.
  virtual std::optional<double> DialHz() = 0;
  // The radio's name for its mode ("USB", "PKTUSB", "RTTY"), or empty while unknown.
  virtual std::string Mode() = 0;
  // Asks for the dial to be tuned to `hz`, without waiting for the radio; false when this
  // radio cannot be tuned from here.
  virtual bool SetDialHz(double /*hz*/) { return false; }
  // What the operator should be told of the radio since the last call (a radio that does not
  // answer, lost or back); each said once.
  virtual std::vector<std::string> TakeNotices() { return {}; }
};

}  // namespace platform
