// A pseudo-terminal pair for tests of serial devices: the device under test opens the slave,
// the test plays the far end on the master and reads the slave's settings through a probe
// descriptor of its own.
#pragma once

#include <asm/termbits.h>
#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

namespace testsupport {

class Pty {
 public:
  // Bytes move through a pseudo-terminal asynchronously; waits are bounded by this.
  static constexpr auto kPatience = std::chrono::seconds(3);

  Pty() {
    master_ = ::posix_openpt(O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (master_ < 0 || ::grantpt(master_) != 0 || ::unlockpt(master_) != 0) return;
    path_ = ::ptsname(master_);
    probe_ = ::open(path_.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  }
  ~Pty() {
    if (master_ >= 0) ::close(master_);
    if (probe_ >= 0) ::close(probe_);
  }
  Pty(const Pty&) = delete;
  Pty& operator=(const Pty&) = delete;

  bool ok() const { return master_ >= 0 && probe_ >= 0; }
  const std::string& path() const { return path_; }

  // The slave's settings as the kernel holds them.
  termios2 Settings() const {
    termios2 t{};
    EXPECT_EQ(::ioctl(probe_, TCGETS2, &t), 0);
    return t;
  }

  void Write(const std::vector<std::uint8_t>& bytes) const {
    ASSERT_EQ(::write(master_, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
  }
  // Reads until `n` bytes came or patience ran out, calling `meanwhile` between attempts.
  template <typename F>
  std::vector<std::uint8_t> Read(std::size_t n, F meanwhile) const {
    std::vector<std::uint8_t> got;
    const auto until = std::chrono::steady_clock::now() + kPatience;
    while (got.size() < n && std::chrono::steady_clock::now() < until) {
      meanwhile();
      pollfd p{master_, POLLIN, 0};
      ::poll(&p, 1, 10);
      std::uint8_t buf[4096];
      const ssize_t r = ::read(master_, buf, sizeof buf);
      if (r > 0) got.insert(got.end(), buf, buf + r);
    }
    return got;
  }
  // What has arrived on the master by now, waiting at most `ms` for the first byte.
  std::vector<std::uint8_t> ReadNow(int ms = 50) const {
    std::vector<std::uint8_t> got;
    pollfd p{master_, POLLIN, 0};
    if (::poll(&p, 1, ms) <= 0) return got;
    std::uint8_t buf[4096];
    for (ssize_t r; (r = ::read(master_, buf, sizeof buf)) > 0;) got.insert(got.end(), buf, buf + r);
    return got;
  }

 private:
  int master_ = -1;
  int probe_ = -1;
  std::string path_;
};

}  // namespace testsupport
