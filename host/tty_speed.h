// Line speeds of any whole number of baud (46 for Baudot, say) through the kernel's termios2.
#pragma once

namespace host {

// Sets the input and output speed of the open tty `fd` to `rate` baud, leaving the rest of
// its settings alone; returns 0 or the errno of the failure.
int SetTtySpeed(int fd, unsigned rate);
// The output speed the tty now reports, or 0 with errno set when it cannot be read.
unsigned ReadTtySpeed(int fd);

// A tty's speed exactly as found (a standard rate code or a custom rate), to put back later.
struct TtySpeedState {
  bool valid = false;
  unsigned codes = 0;  // the speed bits of the control flags, input and output
  unsigned ispeed = 0, ospeed = 0;
};
TtySpeedState SaveTtySpeed(int fd);
// Returns 0 or the errno of the failure.
int RestoreTtySpeed(int fd, const TtySpeedState& saved);

}  // namespace host
