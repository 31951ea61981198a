// Push-to-talk on a serial port's RTS or DTR: the port's own code does the switching.
#include "host/line_ptt.h"

#include <cstring>

namespace host {

std::string LinePtt::Key(bool on) {
  const int err = line_.Key(on);
  return err == 0 ? std::string() : std::strerror(err);
}

}  // namespace host
