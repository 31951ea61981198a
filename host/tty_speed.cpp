// Arbitrary speeds with TCGETS2/TCSETS2 and BOTHER. This file alone includes the kernel's
// termbits header: its struct termios clashes with the C library's <termios.h>.
#include "host/tty_speed.h"

#include <asm/termbits.h>
#include <sys/ioctl.h>

#include <cerrno>

namespace host {

namespace {

constexpr tcflag_t kSpeedBits = CBAUD | CIBAUD;

}  // namespace

int SetTtySpeed(int fd, unsigned rate) {
  struct termios2 t {};
  if (::ioctl(fd, TCGETS2, &t) != 0) return errno;
  t.c_cflag = (t.c_cflag & ~kSpeedBits) | BOTHER | (BOTHER << IBSHIFT);
  t.c_ispeed = rate;
  t.c_ospeed = rate;
  return ::ioctl(fd, TCSETS2, &t) == 0 ? 0 : errno;
}

unsigned ReadTtySpeed(int fd) {
  struct termios2 t {};
  if (::ioctl(fd, TCGETS2, &t) != 0) return 0;
  return t.c_ospeed;
}

TtySpeedState SaveTtySpeed(int fd) {
  struct termios2 t {};
  if (::ioctl(fd, TCGETS2, &t) != 0) return {};
  return {true, t.c_cflag & kSpeedBits, t.c_ispeed, t.c_ospeed};
}

int RestoreTtySpeed(int fd, const TtySpeedState& saved) {
  if (!saved.valid) return 0;
  struct termios2 t {};
  if (::ioctl(fd, TCGETS2, &t) != 0) return errno;
  t.c_cflag = (t.c_cflag & ~kSpeedBits) | (saved.codes & kSpeedBits);
  t.c_ispeed = saved.ispeed;
  t.c_ospeed = saved.ospeed;
  return ::ioctl(fd, TCSETS2, &t) == 0 ? 0 : errno;
}

}  // namespace host
