// The serial device backend: every termios and ioctl call on the port lives here (speeds in
// tty_speed.cpp), with the 8250's register bits translated to their Linux forms.
#include "host/tty_device.h"

#include <fcntl.h>
#include <linux/serial.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>

#include "host/posix_io.h"
#include "host/tty_speed.h"
#include "platform/dos_error.h"

namespace host {

using platform::DosError;
using platform::kDeviceUnavailable;
using platform::LineSettings;
using platform::Parity;
using platform::SerialDriver;
using platform::TimeSource;
namespace uart = platform::uart;

namespace {

// The message row holds 79 characters.
constexpr std::size_t kNoticeWidth = 79;
// A rate the device reports within this fraction of the one asked for has taken: a UART
// reports the speed its divisor gives, and asynchronous frames tolerate a few per cent.
constexpr double kSpeedTolerance = 0.03;
// How soon a write the kernel refused is tried again.
constexpr std::int64_t kFlushRetryMs = 10;

// --- termios and ioctl, behind verbs ----------------------------------------------------

// Raw bytes both ways, no hand-shake, no modem status needed to read.
void MakeRaw(termios& t) {
  ::cfmakeraw(&t);
  t.c_iflag &= ~static_cast<tcflag_t>(IXOFF | IXANY | INPCK);
  t.c_cflag &= ~static_cast<tcflag_t>(CRTSCTS);
  t.c_cflag |= CLOCAL | CREAD;
  t.c_cc[VMIN] = 1;  // so that a read of nothing means EAGAIN, and 0 means hang-up
  t.c_cc[VTIME] = 0;
}

tcflag_t SizeFlag(int dataBits) {
  switch (dataBits) {
    case 5: return CS5;
    case 6: return CS6;
    case 7: return CS7;
    default: return CS8;
  }
}

tcflag_t ParityFlags(Parity p) {
  switch (p) {
    case Parity::None: return 0;
    case Parity::Odd: return PARENB | PARODD;
    case Parity::Even: return PARENB;
    case Parity::Mark: return PARENB | CMSPAR | PARODD;
    case Parity::Space: return PARENB | CMSPAR;
  }
  return 0;
}

constexpr tcflag_t kFrameFlags = CSIZE | CSTOPB | PARENB | PARODD | CMSPAR;

tcflag_t FrameFlags(const LineSettings& s) {
  return SizeFlag(s.dataBits) | (s.stopBits > 1 ? CSTOPB : 0) | ParityFlags(s.parity);
}

// Sets data bits, stop bits and parity; returns 0 or errno.
int SetFrame(int fd, const LineSettings& s) {
  termios t{};
  if (::tcgetattr(fd, &t) != 0) return errno;
  MakeRaw(t);
  t.c_cflag = (t.c_cflag & ~kFrameFlags) | FrameFlags(s);
  return ::tcsetattr(fd, TCSANOW, &t) == 0 ? 0 : errno;
}

// The frame bits in force, or nothing when they cannot be read.
std::optional<tcflag_t> ReadFrame(int fd) {
  termios t{};
  if (::tcgetattr(fd, &t) != 0) return std::nullopt;
  // Without parity enabled the odd and stick bits mean nothing.
  tcflag_t f = t.c_cflag & kFrameFlags;
  if (!(f & PARENB)) f &= ~static_cast<tcflag_t>(PARODD | CMSPAR);
  return f;
}

int SetBreak(int fd, bool on) { return ::ioctl(fd, on ? TIOCSBRK : TIOCCBRK) == 0 ? 0 : errno; }

// Raises the lines in `up` and lowers those in `down` (8250 MCR bits); returns 0 or errno.
int SwitchModemLines(int fd, std::uint8_t up, std::uint8_t down) {
  auto lines = [](std::uint8_t mcr) {
    return ((mcr & uart::kMcrDtr) ? TIOCM_DTR : 0) | ((mcr & uart::kMcrRts) ? TIOCM_RTS : 0);
  };
  int raise = lines(up), lower = lines(down);
  if (raise && ::ioctl(fd, TIOCMBIS, &raise) != 0) return errno;
  if (lower && ::ioctl(fd, TIOCMBIC, &lower) != 0) return errno;
  return 0;
}

// The shift register is empty: the UART's own answer where the driver passes it on (8250
// family), otherwise an empty output queue (USB adapters, pseudo-terminals).
bool ShiftRegisterEmpty(int fd, bool& lsrQuery) {
  if (lsrQuery) {
    unsigned int lsr = 0;
    if (::ioctl(fd, TIOCSERGETLSR, &lsr) == 0) return lsr & TIOCSER_TEMT;
    lsrQuery = false;
  }
  int queued = 0;
  if (::ioctl(fd, TIOCOUTQ, &queued) != 0) return true;
  return queued == 0;
}

// Makes an open port ours alone: the lock the other serial programs take (picocom, tio,
// minicom with flock), and the kernel's exclusive mode against those that take none. Returns 0,
// or EBUSY when another program holds the port.
int TakePort(int fd) {
  if (::flock(fd, LOCK_EX | LOCK_NB) != 0) return errno == EWOULDBLOCK ? EBUSY : errno;
  ::ioctl(fd, TIOCEXCL);
  return 0;
}

// Lets the port go: the next program may open it even while something else (socat) holds it.
void ReleasePort(int fd) { ::ioctl(fd, TIOCNXCL); }

// The reason a port cannot be opened, in the words of the messages.
std::string OpenFailure(int err) {
  return err == ENOTTY ? "not a serial device" : err == EBUSY ? "in use by another program" : std::strerror(err);
}

// --- wording -------------------------------------------------------------------------------

std::string StopBitsText(double stop) { return stop == 1.5 ? "1.5" : std::to_string(static_cast<int>(stop)); }

std::string ParityText(Parity p) {
  switch (p) {
    case Parity::None: return "NO";
    case Parity::Odd: return "ODD";
    case Parity::Even: return "EVEN";
    case Parity::Mark: return "MARK";
    case Parity::Space: return "SPACE";
  }
  return "";
}

// What of `wanted` the device did not take, given the frame bits it reports.
std::vector<std::string> RefusedFrame(const LineSettings& wanted, tcflag_t got) {
  std::vector<std::string> refused;
  if ((got & CSIZE) != SizeFlag(wanted.dataBits)) refused.push_back(std::to_string(wanted.dataBits) + " DATA BITS");
  if ((got & CSTOPB) != (wanted.stopBits > 1 ? CSTOPB : 0u))
    refused.push_back(StopBitsText(wanted.stopBits) + " STOP BITS");
  if ((got & (PARENB | PARODD | CMSPAR)) != ParityFlags(wanted.parity))
    refused.push_back(ParityText(wanted.parity) + " PARITY");
  return refused;
}

std::string Join(const std::vector<std::string>& items) {
  std::string text;
  for (const auto& i : items) text += (text.empty() ? "" : ", ") + i;
  return text;
}

}  // namespace

TtyDevice::TtyDevice(std::string path, const TimeSource& time) : path_(std::move(path)), time_(time) {}

TtyDevice::~TtyDevice() { CloseDevice(true); }

bool TtyDevice::DeviceGone(int err) { return err == EIO || err == ENXIO || err == ENODEV || err == EBADF; }

void TtyDevice::Say(const std::string& what) {
  std::string name = path_;
  const std::size_t room = kNoticeWidth > what.size() + 2 ? kNoticeWidth - what.size() - 2 : 0;
  if (name.size() > room && room > 3) name = "..." + name.substr(name.size() - (room - 3));
  Notice(name + ": " + what);
}

void TtyDevice::SayOnce(const std::string& what) {
  if (said_.insert(what).second) Say(what);
}

int TtyDevice::OpenDevice() {
  int fd = ::open(path_.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return errno;
  if (const int err = TakePort(fd); err != 0) {
    ::close(fd);
    return err;
  }
  auto original = std::make_unique<termios>();
  if (::tcgetattr(fd, original.get()) != 0) {
    int err = errno;
    ::close(fd);
    return err;
  }
  termios raw = *original;
  MakeRaw(raw);
  if (::tcsetattr(fd, TCSANOW, &raw) != 0) {
    int err = errno;
    ::close(fd);
    return err;
  }
  fd_ = fd;
  original_ = std::move(original);
  originalSpeed_ = SaveTtySpeed(fd);
  everOpened_ = true;
  // Losses before the port was ours are not ours to report.
  kernelLost_ = KernelLostCount(fd);
  applied_.reset();
  appliedMcr_.reset();
  lsrQuery_ = true;
  return 0;
}

void TtyDevice::CloseDevice(bool restore) {
  pending_.clear();
  applied_.reset();
  appliedMcr_.reset();
  if (fd_ < 0) return;
  if (restore && original_) {
    // The C library's call cannot put back a custom rate; the speed goes back on its own.
    ::tcsetattr(fd_, TCSANOW, original_.get());
    RestoreTtySpeed(fd_, originalSpeed_);
  }
  ReleasePort(fd_);
  ::close(fd_);
  fd_ = -1;
}

void TtyDevice::Open() {
  open_ = true;
  if (fd_ >= 0) return;
  const int err = OpenDevice();
  if (err == 0) {
    // A port opened afresh may tell again what it cannot do; one that comes back after a
    // loss says so last, so that its return is what the operator sees.
    const bool wasLost = lost_;
    lost_ = false;
    if (!wasLost) said_.clear();
    ApplySettings();
    ApplyModemControl();
    if (wasLost && fd_ >= 0) Say("BACK");
    return;
  }
  if (!everOpened_) {
    open_ = false;
    throw DosError(kDeviceUnavailable, path_ + ": " + OpenFailure(err));
  }
  // It worked before: wait for it to come back rather than end the program.
  if (!lost_) {
    lost_ = true;
    Say("LOST, RETRYING");
  }
  nextRetryMs_ = time_.MonotonicMs() + kRetryMs;
}

void TtyDevice::Close() {
  open_ = false;
  CloseDevice(true);
}

void TtyDevice::MarkLost() {
  // The device has gone: nothing to restore on it.
  CloseDevice(false);
  lost_ = true;
  nextRetryMs_ = time_.MonotonicMs() + kRetryMs;
  Say("LOST, RETRYING");
}

void TtyDevice::TryReopen() {
  const std::int64_t now = time_.MonotonicMs();
  if (now < nextRetryMs_) return;
  nextRetryMs_ = now + kRetryMs;
  if (OpenDevice() != 0) return;
  lost_ = false;
  ApplySettings();
  ApplyModemControl();
  if (fd_ >= 0) Say("BACK");
}

void TtyDevice::Configure(const LineSettings& s) {
  settings_ = s;
  ApplySettings();
}

void TtyDevice::ApplySettings() {
  if (fd_ < 0 || !settings_ || applied_ == settings_) return;
  const LineSettings s = *settings_;
  const bool breakWasOn = applied_ && applied_->breakOn;
  applied_ = s;

  std::vector<std::string> refused;
  // A failure may still have changed part of the frame (the C library reports EINVAL when
  // a pseudo-terminal ignored all of it), so what is in force is read back either way.
  int err = SetFrame(fd_, s);
  if (DeviceGone(err)) return MarkLost();
  if (auto got = ReadFrame(fd_)) {
    refused = RefusedFrame(s, *got);
  } else {
    refused.push_back(std::to_string(s.dataBits) + "-BIT FRAMES");
  }

  const long rate = std::lround(s.baud);
  if (rate > 0) {
    err = SetTtySpeed(fd_, static_cast<unsigned>(rate));
    if (DeviceGone(err)) return MarkLost();
    const unsigned got = err == 0 ? ReadTtySpeed(fd_) : 0;
    if (std::fabs(static_cast<double>(got) - static_cast<double>(rate)) > kSpeedTolerance * static_cast<double>(rate))
      refused.push_back(std::to_string(rate) + " BAUD");
  }

  if (s.breakOn != breakWasOn) {
    err = SetBreak(fd_, s.breakOn);
    if (DeviceGone(err)) return MarkLost();
    if (err != 0 && s.breakOn) refused.push_back("BREAK");
  }

  if (!refused.empty()) SayOnce("CANNOT SET " + Join(refused));
}

void TtyDevice::SetModemControl(std::uint8_t mcr) {
  mcr_ = mcr & (uart::kMcrDtr | uart::kMcrRts);
  ApplyModemControl();
}

void TtyDevice::ApplyModemControl() {
  if (fd_ < 0 || appliedMcr_ == mcr_) return;
  // The first time both lines are set explicitly: opening may have raised them.
  const std::uint8_t changed = appliedMcr_ ? static_cast<std::uint8_t>(*appliedMcr_ ^ mcr_) : 0x03;
  appliedMcr_ = mcr_;
  const int err = SwitchModemLines(fd_, mcr_ & changed, static_cast<std::uint8_t>(~mcr_ & changed));
  if (DeviceGone(err)) return MarkLost();
  if (err != 0) SayOnce("NO RTS/DTR CONTROL");
}

bool TtyDevice::ReadyToSend() const { return fd_ < 0 || pending_.empty(); }

void TtyDevice::Send(std::uint8_t b) {
  if (fd_ < 0) return;  // lost or closed: the byte goes nowhere
  pending_.push_back(b);
  Flush();
}

void TtyDevice::Flush() {
  while (fd_ >= 0 && !pending_.empty()) {
    const ssize_t n = WriteSome(fd_, pending_.data(), pending_.size());
    if (n > 0) {
      pending_.erase(pending_.begin(), pending_.begin() + n);
      continue;
    }
    // EAGAIN: the kernel's queue is full (or a pseudo-terminal's peer is not reading yet).
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return;
    // Any other failure leaves a port that cannot send: treat it as gone, so that the
    // output queue does not wait on it for ever.
    return MarkLost();
  }
}

bool TtyDevice::TransmitterEmpty() const {
  if (fd_ < 0) return true;
  if (!pending_.empty()) return false;
  return ShiftRegisterEmpty(fd_, lsrQuery_);
}

void TtyDevice::Service(SerialDriver& driver) {
  if (!open_) return;
  if (lost_) TryReopen();
  if (fd_ < 0) return;
  Flush();
  if (fd_ >= 0) ReadAvailable(driver);
}

void TtyDevice::ReadAvailable(SerialDriver& driver) {
  pollfd p{fd_, POLLIN, 0};
  if (::poll(&p, 1, 0) <= 0) return;
  const bool hangup = p.revents & (POLLHUP | POLLERR | POLLNVAL);
  std::uint8_t buf[256];
  for (;;) {
    // What the receive queue has no room for stays in the kernel, which holds it (and
    // stops the sender by flow control) until the terminal has taken what it has.
    const std::size_t room =
        SerialDriver::kReceiveQueueSize - std::min(SerialDriver::kReceiveQueueSize, driver.BytesWaiting());
    if (room == 0) return;
    const ssize_t n = ReadSome(fd_, buf, std::min(room, sizeof buf));
    if (n > 0) {
      for (ssize_t i = 0; i < n; ++i) driver.Receive(buf[i]);
      PassKernelLosses(driver);
      continue;
    }
    // Nothing more now; but a hung-up line with nothing to read has gone. A read of 0
    // bytes is a hang-up too (the tty waits for one byte, so an empty read says EAGAIN).
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK) && !hangup) return;
    return MarkLost();
  }
}

std::optional<std::uint64_t> TtyDevice::KernelLostCount(int fd) const {
  serial_icounter_struct counts{};
  if (::ioctl(fd, TIOCGICOUNT, &counts) != 0) return std::nullopt;
  return static_cast<std::uint64_t>(static_cast<unsigned>(counts.overrun)) +
         static_cast<std::uint64_t>(static_cast<unsigned>(counts.buf_overrun));
}

void TtyDevice::PassKernelLosses(SerialDriver& driver) {
  if (!kernelLost_) return;
  const std::optional<std::uint64_t> now = KernelLostCount(fd_);
  if (!now) return;
  if (*now > *kernelLost_) driver.NoteLost(static_cast<std::size_t>(*now - *kernelLost_));
  kernelLost_ = now;
}

std::int64_t TtyDevice::MsUntilEvent() const {
  if (open_ && lost_) return std::max<std::int64_t>(0, nextRetryMs_ - time_.MonotonicMs());
  if (fd_ >= 0 && !pending_.empty()) return kFlushRetryMs;
  return -1;
}

// --- push-to-talk line ------------------------------------------------------------------

PttLine::PttLine(std::string path, std::uint8_t mcrLine) : path_(std::move(path)), line_(mcrLine) {
  fd_ = ::open(path_.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (fd_ < 0) throw DosError(kDeviceUnavailable, path_ + ": " + OpenFailure(errno));
  // Like the terminal's serial port, the keying port is ours alone: two programs keying one
  // transmitter would fight over it.
  if (const int err = TakePort(fd_); err != 0) {
    ::close(fd_);
    fd_ = -1;
    throw DosError(kDeviceUnavailable, path_ + ": " + OpenFailure(err));
  }
  SwitchModemLines(fd_, 0, uart::kMcrDtr | uart::kMcrRts);
}

PttLine::~PttLine() {
  if (fd_ < 0) return;
  SwitchModemLines(fd_, 0, uart::kMcrDtr | uart::kMcrRts);
  ReleasePort(fd_);
  ::close(fd_);
}

std::string PttLine::Key(bool on) {
  const int err = on ? SwitchModemLines(fd_, line_, 0) : SwitchModemLines(fd_, 0, line_);
  if (!on) releaseFailed_ = err != 0;
  return err == 0 ? std::string() : std::strerror(err);
}

}  // namespace host
