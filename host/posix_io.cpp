// EINTR and partial-write handling for descriptors.
#include "host/posix_io.h"

#include <poll.h>
#include <unistd.h>

#include <cerrno>

namespace host {

bool IsTerminal(int fd) { return ::isatty(fd) == 1; }

// Each pass writes what is left: after 3 of 10 bytes go out, p moves on by 3 and len drops to 7.
int WriteAll(int fd, const void* data, std::size_t len) {
  const char* p = static_cast<const char*>(data);
  while (len > 0) {
    ssize_t n = ::write(fd, p, len);
    if (n < 0) {
      if (errno == EINTR) continue;
      if (errno == EAGAIN) {
        // Waits up to 100 ms for room to write; poll's own result is not looked at, and the write
        // that follows decides.
        pollfd pfd{fd, POLLOUT, 0};
        ::poll(&pfd, 1, 100);
        continue;
      }
      // Any other error ends it at once; bytes already written stay sent.
      return errno;
    }
    p += n;
    len -= static_cast<std::size_t>(n);
  }
  return 0;
}

ssize_t WriteSome(int fd, const void* data, std::size_t len) {
  for (;;) {
    ssize_t n = ::write(fd, data, len);
    if (n < 0 && errno == EINTR) continue;
    return n;
  }
}

ssize_t ReadSome(int fd, void* data, std::size_t len) {
  for (;;) {
    ssize_t n = ::read(fd, data, len);
    if (n < 0 && errno == EINTR) continue;
    return n;
  }
}

}  // namespace host
