// The host's clocks as the terminal's time source, and waiting on descriptors with poll.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/clock.h"

namespace host {

class HostTime : public platform::TimeSource {
 public:
  std::int64_t MonotonicMs() const override;
  std::int64_t LocalSeconds() const override;
  std::int64_t UtcSeconds() const override;
  // Blocks in poll until a descriptor is readable or the timeout ends; no wait for 0 or less.
  void WaitForInput(const std::vector<int>& fds, std::int64_t timeoutMs) override;
};

// CPU time (user and system) this process has used, in seconds.
double ProcessCpuSeconds();

// Waits up to `timeoutMs` for `fd` to become readable (for `fd` < 0: just the time);
// true when it is.
bool WaitReadable(int fd, int timeoutMs);

}  // namespace host
