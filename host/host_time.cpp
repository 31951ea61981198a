// Host time: the monotonic, local and universal clocks, and poll for the activity wait.
#include "host/host_time.h"

#include <poll.h>
#include <sys/resource.h>

#include <ctime>

namespace host {

// CLOCK_MONOTONIC does not jump when the wall clock is set. Nanoseconds are truncated to whole
// milliseconds.
std::int64_t HostTime::MonotonicMs() const {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<std::int64_t>(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

// Adds the zone offset, daylight saving included, to UTC seconds. With an offset of +3600 the
// result is one hour ahead of UtcSeconds.
std::int64_t HostTime::LocalSeconds() const {
  std::time_t t = std::time(nullptr);
  std::tm tm{};
  localtime_r(&t, &tm);
  return static_cast<std::int64_t>(t) + tm.tm_gmtoff;
}

std::int64_t HostTime::UtcSeconds() const { return static_cast<std::int64_t>(std::time(nullptr)); }

// poll's result is not looked at: callers check their sources again after the wait, whether it was
// input, timeout or a signal that ended it.
void HostTime::WaitForInput(const std::vector<int>& fds, std::int64_t timeoutMs) {
  if (timeoutMs <= 0) return;
  std::vector<pollfd> polled;
  polled.reserve(fds.size());
  for (int fd : fds) polled.push_back({fd, POLLIN, 0});
  ::poll(polled.data(), polled.size(), static_cast<int>(timeoutMs));
}

// User and system time are summed, seconds and microseconds apart.
double ProcessCpuSeconds() {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  return static_cast<double>(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
         static_cast<double>(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

// With no descriptor, poll over zero entries is just a sleep of `timeoutMs`.
bool WaitReadable(int fd, int timeoutMs) {
  if (fd < 0) {
    ::poll(nullptr, 0, timeoutMs);
    return false;
  }
  pollfd p{fd, POLLIN, 0};
  return ::poll(&p, 1, timeoutMs) > 0 && (p.revents & POLLIN) != 0;
}

}  // namespace host
