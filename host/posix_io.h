// The one place where interrupted and partial reads and writes of descriptors are handled.
#pragma once

#include <sys/types.h>

#include <cstddef>

namespace host {

// Descriptors of the standard streams.
inline constexpr int kStdin = 0, kStdout = 1;

// True when `fd` is a terminal.
bool IsTerminal(int fd);

// Writes every byte, retrying on EINTR and after partial writes (waiting on EAGAIN);
// returns 0 or the errno of the failure.
int WriteAll(int fd, const void* data, std::size_t len);
// One write, retried on EINTR; the result of write(2) (EAGAIN is the caller's to handle).
ssize_t WriteSome(int fd, const void* data, std::size_t len);
// One read, retried on EINTR; the result of read(2).
ssize_t ReadSome(int fd, void* data, std::size_t len);

}  // namespace host
