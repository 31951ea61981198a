// The serial device backend on a pseudo-terminal pair: raw mode and its undoing, speeds and
// frames as the tty reports them, bytes both ways, a full kernel queue, modem control, and a
// device that goes away and comes back.
#include <asm/termbits.h>
#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "platform/dos_error.h"
#include "platform/files.h"
#include "platform/machine.h"
#include "platform/tty_device.h"

namespace {

using platform::LineSettings;
using platform::Parity;
using SteadyClock = std::chrono::steady_clock;

// Bytes move through a pseudo-terminal asynchronously; waits are bounded by this.
constexpr auto kPatience = std::chrono::seconds(3);

// A pseudo-terminal pair: the device under test opens the slave, the test plays the terminal
// unit on the master and reads the slave's settings through a probe descriptor of its own.
class Pty {
 public:
  Pty() {
    master_ = ::posix_openpt(O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (master_ < 0 || ::grantpt(master_) != 0 || ::unlockpt(master_) != 0) return;
    path_ = ::ptsname(master_);
    probe_ = ::open(path_.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  }
  ~Pty() {
    CloseMaster();
    if (probe_ >= 0) ::close(probe_);
  }
  Pty(const Pty&) = delete;
  Pty& operator=(const Pty&) = delete;

  bool ok() const { return master_ >= 0 && probe_ >= 0; }
  const std::string& path() const { return path_; }
  int master() const { return master_; }
  void CloseMaster() {
    if (master_ >= 0) ::close(master_);
    master_ = -1;
  }

  // The slave's settings as the kernel holds them.
  termios2 Settings() const {
    termios2 t{};
    EXPECT_EQ(::ioctl(probe_, TCGETS2, &t), 0);
    return t;
  }
  void SetSettings(const termios2& t) const { ASSERT_EQ(::ioctl(probe_, TCSETS2, &t), 0); }

  void Write(const std::vector<std::uint8_t>& bytes) const {
    ASSERT_EQ(::write(master_, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
  }
  // Reads until `n` bytes came or patience ran out, calling `meanwhile` between attempts.
  template <typename F>
  std::vector<std::uint8_t> Read(std::size_t n, F meanwhile) const {
    std::vector<std::uint8_t> got;
    const auto until = SteadyClock::now() + kPatience;
    while (got.size() < n && SteadyClock::now() < until) {
      meanwhile();
      pollfd p{master_, POLLIN, 0};
      ::poll(&p, 1, 10);
      std::uint8_t buf[4096];
      const ssize_t r = ::read(master_, buf, sizeof buf);
      if (r > 0) got.insert(got.end(), buf, buf + r);
    }
    return got;
  }
  std::vector<std::uint8_t> Read(std::size_t n) const {
    return Read(n, [] {});
  }

 private:
  int master_ = -1;
  int probe_ = -1;
  std::string path_;
};

// A device on a fresh pair, with a driver that only collects what the device delivers.
class TtyDeviceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(pty.ok()) << "no pseudo-terminal available";
    device = std::make_unique<platform::TtyDevice>(pty.path(), time);
  }

  // Services the device until `n` bytes reached the driver or patience ran out.
  std::vector<std::uint8_t> Collect(std::size_t n) {
    const auto until = SteadyClock::now() + kPatience;
    while (sink.BytesWaiting() < n && SteadyClock::now() < until) {
      pollfd p{device->PollFd(), POLLIN, 0};
      ::poll(&p, 1, 10);
      device->Service(sink);
    }
    std::vector<std::uint8_t> got;
    while (sink.BytesWaiting()) got.push_back(sink.ReadByte());
    return got;
  }

  std::string Said(const std::string& what) const { return pty.path() + ": " + what; }

  platform::SimTime time;
  Pty pty;
  platform::Uart8250 uart{0x3F8, 115200};
  platform::SerialDriver sink{"COM1", uart};
  std::unique_ptr<platform::TtyDevice> device;
};

LineSettings Frame(double baud, int data, double stop, Parity parity) {
  LineSettings s;
  s.baud = baud;
  s.dataBits = data;
  s.stopBits = stop;
  s.parity = parity;
  return s;
}

std::string Joined(const std::vector<std::string>& v) {
  std::string all;
  for (const auto& s : v) all += s + "\n";
  return all;
}

std::vector<std::uint8_t> EveryByte() {
  std::vector<std::uint8_t> v(256);
  for (int i = 0; i < 256; ++i) v[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(i);
  return v;
}

}  // namespace

TEST_F(TtyDeviceTest, OpensRawAndPutsBackTheSettingsItFound) {
  // A cooked line at 2400 baud, as a login terminal might have left it.
  termios2 before = pty.Settings();
  before.c_lflag |= ICANON | ECHO | ISIG;
  before.c_iflag |= ICRNL | IXON;
  before.c_oflag |= OPOST;
  before.c_cflag = (before.c_cflag & ~(CBAUD | CIBAUD)) | BOTHER | (BOTHER << IBSHIFT);
  before.c_ispeed = before.c_ospeed = 2400;
  pty.SetSettings(before);

  device->Open();
  termios2 raw = pty.Settings();
  EXPECT_EQ(raw.c_lflag & (ICANON | ECHO | ISIG | IEXTEN), 0u);
  EXPECT_EQ(raw.c_iflag & (ICRNL | IXON | IXOFF | ISTRIP | INPCK), 0u);
  EXPECT_EQ(raw.c_oflag & OPOST, 0u);
  EXPECT_EQ(raw.c_cflag & (CLOCAL | CREAD), CLOCAL | CREAD);
  EXPECT_EQ(raw.c_cflag & CRTSCTS, 0u);
  EXPECT_EQ(raw.c_cc[VMIN], 1);

  device->Configure(Frame(46.006, 5, 1.5, Parity::None));
  device->Close();
  termios2 after = pty.Settings();
  EXPECT_EQ(after.c_lflag & (ICANON | ECHO | ISIG), static_cast<tcflag_t>(ICANON | ECHO | ISIG));
  EXPECT_EQ(after.c_iflag & (ICRNL | IXON), static_cast<tcflag_t>(ICRNL | IXON));
  EXPECT_EQ(after.c_ospeed, 2400u);

  // The destructor does the same for a device still open.
  device->Open();
  device->Configure(Frame(46.006, 5, 1.5, Parity::None));
  device.reset();
  EXPECT_EQ(pty.Settings().c_lflag & ICANON, static_cast<tcflag_t>(ICANON));
  EXPECT_EQ(pty.Settings().c_ospeed, 2400u);
}

TEST_F(TtyDeviceTest, SpeedAndFrameTakeOrAreNamedInOneNotice) {
  struct Case {
    const char* what;
    LineSettings s;
    tcflag_t size;
    tcflag_t parity;
    const char* dataText;
    const char* parityText;
  };
  const Case cases[] = {
      {"Baudot 46 baud 5N1.5", Frame(115200.0 / 2504, 5, 1.5, Parity::None), CS5, 0, "5 DATA BITS", nullptr},
      {"ASCII 110 7S2", Frame(115200.0 / 1047, 7, 2, Parity::Space), CS7, PARENB | CMSPAR, "7 DATA BITS",
       "SPACE PARITY"},
      {"ASCII 300 7M2", Frame(115200.0 / 384, 7, 2, Parity::Mark), CS7, PARENB | CMSPAR | PARODD, "7 DATA BITS",
       "MARK PARITY"},
      {"packet 1200 8N1", Frame(115200.0 / 96, 8, 1, Parity::None), CS8, 0, "8 DATA BITS", nullptr},
      {"ASCII 400 7E1", Frame(115200.0 / 288, 7, 1, Parity::Even), CS7, PARENB, "7 DATA BITS", "EVEN PARITY"},
      {"9600 6O2", Frame(115200.0 / 12, 6, 2, Parity::Odd), CS6, PARENB | PARODD, "6 DATA BITS", "ODD PARITY"},
  };
  device->Open();
  device->TakeNotices();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    device->Configure(c.s);
    const termios2 t = pty.Settings();
    const std::string notices = Joined(device->TakeNotices());

    // Speed and stop bits always take on a pseudo-terminal: it stores them.
    const auto rate = static_cast<unsigned>(std::lround(c.s.baud));
    EXPECT_EQ(t.c_cflag & CBAUD, static_cast<tcflag_t>(BOTHER));
    EXPECT_EQ(t.c_ospeed, rate);
    EXPECT_EQ(t.c_ispeed, rate);
    EXPECT_EQ(t.c_cflag & CSTOPB, c.s.stopBits > 1 ? static_cast<tcflag_t>(CSTOPB) : 0u);
    EXPECT_EQ(notices.find("BAUD"), std::string::npos) << notices;
    EXPECT_EQ(notices.find("STOP"), std::string::npos) << notices;

    // Data bits and parity: pseudo-terminals of some kernels keep 8 bits and no parity.
    // Whatever did not take is named, and only that.
    const bool sizeTook = (t.c_cflag & CSIZE) == c.size;
    const tcflag_t parity = (t.c_cflag & PARENB) ? t.c_cflag & (PARENB | PARODD | CMSPAR) : 0;
    const bool parityTook = parity == c.parity;
    EXPECT_EQ(notices.find(c.dataText) != std::string::npos, !sizeTook) << notices;
    if (c.parityText) {
      EXPECT_EQ(notices.find(c.parityText) != std::string::npos, !parityTook) << notices;
    }
    const auto lines = std::count(notices.begin(), notices.end(), '\n');
    EXPECT_EQ(lines, sizeTook && parityTook ? 0 : 1) << notices;
  }
}

TEST_F(TtyDeviceTest, ARefusedSettingIsToldOnlyOnce) {
  const LineSettings baudot = Frame(115200.0 / 2504, 5, 1.5, Parity::None);
  const LineSettings ascii = Frame(115200.0 / 1047, 7, 2, Parity::Space);
  device->Open();
  device->TakeNotices();
  device->Configure(baudot);
  const auto first = device->TakeNotices();
  if (first.empty()) GTEST_SKIP() << "this kernel's pseudo-terminals take 5-bit frames";
  EXPECT_EQ(first, std::vector<std::string>{Said("CANNOT SET 5 DATA BITS")});
  // The terminal reprograms the UART often (every F7 and F8); each refusal is told once.
  device->Configure(baudot);
  device->Configure(ascii);
  device->Configure(baudot);
  device->Configure(ascii);
  EXPECT_EQ(device->TakeNotices(), std::vector<std::string>{Said("CANNOT SET 7 DATA BITS, SPACE PARITY")});
}

TEST_F(TtyDeviceTest, EveryByteValuePassesUnchangedBothWays) {
  // Raw means raw: no CR/LF translation, no XON/XOFF, no signals, no 8th bit stripped.
  device->Open();
  device->Configure(Frame(115200.0 / 96, 8, 1, Parity::None));
  const std::vector<std::uint8_t> all = EveryByte();

  for (std::uint8_t b : all) {
    ASSERT_TRUE(device->ReadyToSend());
    device->Send(b);
  }
  EXPECT_EQ(pty.Read(all.size()), all);

  pty.Write(all);
  EXPECT_EQ(Collect(all.size()), all);
}

TEST_F(TtyDeviceTest, AFullKernelQueueHoldsBytesUntilThePeerReads) {
  device->Open();
  device->TakeNotices();
  // The peer reads nothing: the kernel's queue fills and refuses more (EAGAIN).
  std::vector<std::uint8_t> sent;
  for (int i = 0; i < 1 << 20 && device->ReadyToSend(); ++i) {
    sent.push_back(static_cast<std::uint8_t>(i % 251));
    device->Send(sent.back());
  }
  ASSERT_FALSE(device->ReadyToSend()) << "the queue never filled";
  EXPECT_FALSE(device->TransmitterEmpty());
  EXPECT_GE(device->MsUntilEvent(), 0) << "the waiting bytes must bring the loop back";
  EXPECT_TRUE(device->TakeNotices().empty());

  // Once the peer reads, the held bytes follow, none lost and in order.
  const auto got = pty.Read(sent.size(), [&] { device->Service(sink); });
  EXPECT_EQ(got.size(), sent.size());
  EXPECT_TRUE(got == sent);
  EXPECT_TRUE(device->ReadyToSend());
  EXPECT_TRUE(device->TransmitterEmpty());
}

TEST_F(TtyDeviceTest, ModemControlOnAPseudoTerminalIsOneNoticeNotAFailure) {
  // Opening lowers both lines at once (open(2) may have raised them, keying the
  // transmitter); a pseudo-terminal has no lines, which is told then, and only then.
  device->Open();
  EXPECT_EQ(device->TakeNotices(), std::vector<std::string>{Said("NO RTS/DTR CONTROL")});
  const std::uint8_t patterns[] = {platform::uart::kMcrDtr | platform::uart::kMcrRts, 0, platform::uart::kMcrRts,
                                   platform::uart::kMcrDtr};
  for (std::uint8_t mcr : patterns) EXPECT_NO_THROW(device->SetModemControl(mcr));
  EXPECT_TRUE(device->TakeNotices().empty());
  EXPECT_FALSE(device->lost());
  EXPECT_GE(device->PollFd(), 0);
}

TEST_F(TtyDeviceTest, ALostDeviceIsToldOnceAndRetriedOncePerSecond) {
  device->Open();
  device->Configure(Frame(115200.0 / 2504, 5, 1.5, Parity::None));
  device->TakeNotices();
  const int fd = device->PollFd();
  ASSERT_GE(fd, 0);

  pty.CloseMaster();  // the adapter is pulled out
  EXPECT_NO_THROW(device->Service(sink));
  EXPECT_EQ(device->TakeNotices(), std::vector<std::string>{Said("LOST, RETRYING")});
  EXPECT_TRUE(device->lost());
  EXPECT_EQ(device->PollFd(), -1);
  // Its descriptor is really closed, not left to report a hang-up for ever.
  EXPECT_EQ(::fcntl(fd, F_GETFD), -1);
  // The terminal can go on: sending and the switch back to Receive do not wait on it.
  EXPECT_TRUE(device->ReadyToSend());
  EXPECT_NO_THROW(device->Send(0x1F));
  EXPECT_TRUE(device->TransmitterEmpty());

  // Between retries the loop may sleep the whole second.
  EXPECT_EQ(device->MsUntilEvent(), platform::TtyDevice::kRetryMs);
  for (int i = 0; i < 100; ++i) device->Service(sink);
  EXPECT_EQ(device->MsUntilEvent(), platform::TtyDevice::kRetryMs);
  time.Advance(platform::TtyDevice::kRetryMs - 1);
  EXPECT_EQ(device->MsUntilEvent(), 1);
  time.Advance(1);
  EXPECT_EQ(device->MsUntilEvent(), 0);
  device->Service(sink);  // this pair cannot come back
  EXPECT_TRUE(device->lost());
  EXPECT_EQ(device->MsUntilEvent(), platform::TtyDevice::kRetryMs);
  EXPECT_TRUE(device->TakeNotices().empty());
}

TEST(TtyDevice, ALostDeviceThatReturnsAtItsPathGetsItsSettingsBack) {
  // A stable name for changing devices, as udev gives a USB adapter (or socat a link).
  const std::filesystem::path dir = std::filesystem::temp_directory_path() / ("ttydev" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  const std::filesystem::path link = dir / "ttyTU";
  std::filesystem::remove(link);
  auto first = std::make_unique<Pty>();
  ASSERT_TRUE(first->ok());
  std::filesystem::create_symlink(first->path(), link);

  platform::SimTime time;
  platform::Uart8250 uart{0x3F8, 115200};
  platform::SerialDriver sink{"COM1", uart};
  platform::TtyDevice device(link.string(), time);
  device.Open();
  device.Configure(Frame(115200.0 / 2504, 5, 1.5, Parity::None));
  device.SetModemControl(platform::uart::kMcrDtr);
  device.TakeNotices();

  first->CloseMaster();
  device.Service(sink);
  ASSERT_TRUE(device.lost());
  device.TakeNotices();

  Pty second;
  ASSERT_TRUE(second.ok());
  std::filesystem::remove(link);
  std::filesystem::create_symlink(second.path(), link);
  device.Service(sink);
  EXPECT_TRUE(device.lost()) << "retried before the second was up";
  time.Advance(platform::TtyDevice::kRetryMs);
  device.Service(sink);
  EXPECT_FALSE(device.lost());
  EXPECT_GE(device.PollFd(), 0);
  const auto notices = device.TakeNotices();
  ASSERT_FALSE(notices.empty());
  EXPECT_EQ(notices.back(), link.string() + ": BACK");

  const termios2 t = second.Settings();
  EXPECT_EQ(t.c_ospeed, 46u);
  EXPECT_EQ(t.c_cflag & CSTOPB, static_cast<tcflag_t>(CSTOPB));
  EXPECT_EQ(t.c_lflag & ICANON, 0u);
  second.Write({0x0A, 0x15});
  const auto until = SteadyClock::now() + kPatience;
  while (sink.BytesWaiting() < 2 && SteadyClock::now() < until) {
    pollfd p{device.PollFd(), POLLIN, 0};
    ::poll(&p, 1, 10);
    device.Service(sink);
  }
  ASSERT_EQ(sink.BytesWaiting(), 2u);
  EXPECT_EQ(sink.ReadByte(), 0x0A);
  EXPECT_EQ(sink.ReadByte(), 0x15);

  std::filesystem::remove_all(dir);
}

TEST(TtyDevice, APathThatCannotServeIsDeviceUnavailable) {
  struct Case {
    const char* path;
    const char* reason;
  };
  const Case cases[] = {{"/nonexistent/ttyS9", "No such file or directory"}, {"/dev/null", "not a serial device"}};
  platform::SimTime time;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    platform::TtyDevice device(c.path, time);
    try {
      device.Open();
      ADD_FAILURE() << "opened";
    } catch (const platform::DosError& e) {
      EXPECT_EQ(e.code(), platform::kDeviceUnavailable);
      EXPECT_EQ(e.detail(), std::string(c.path) + ": " + c.reason);
    }
    EXPECT_EQ(device.PollFd(), -1);
    EXPECT_FALSE(device.lost());
  }
}

TEST(TtyDevice, TheTerminalsRegisterWritesReachTheLineAndALossStopsNothing) {
  Pty pty;
  ASSERT_TRUE(pty.ok());
  platform::SimTime time;
  platform::MemoryFileSystem files;
  platform::Machine machine{platform::MachineConfig{}, time, files, nullptr};
  machine.AttachDevice(1, std::make_unique<platform::TtyDevice>(pty.path(), time));
  auto& com = machine.com(1);

  // Open as the terminal does, then Baudot: divisor 2504, line control 0x04.
  com.Open(":110,N,7,2,RS,CS0,DS0,CD0");
  machine.Out(0x3FB, 0x80);
  machine.Out(0x3F8, 2504 & 0xFF);
  machine.Out(0x3F9, 2504 >> 8);
  machine.Out(0x3FB, 0x04);
  EXPECT_EQ(pty.Settings().c_ospeed, 46u);
  EXPECT_EQ(pty.Settings().c_cflag & CSTOPB, static_cast<tcflag_t>(CSTOPB));

  com.Write("\x1f\x0a\x15");
  EXPECT_EQ(pty.Read(3), (std::vector<std::uint8_t>{0x1F, 0x0A, 0x15}));
  pty.Write({0x1B, 0x17});
  const auto until = SteadyClock::now() + kPatience;
  while (com.BytesWaiting() < 2 && SteadyClock::now() < until) machine.WaitForActivity(10);
  ASSERT_EQ(com.BytesWaiting(), 2u);
  EXPECT_EQ(com.ReadByte(), 0x1B);
  EXPECT_EQ(com.ReadByte(), 0x17);

  pty.CloseMaster();
  EXPECT_NO_THROW(machine.WaitForActivity(10));
  EXPECT_NO_THROW(com.Write("\x04"));
  // Holding and shift register read empty, so the switch to Receive completes.
  EXPECT_EQ(machine.In(0x3FD) & 0x60, 0x60);
  EXPECT_EQ(com.BytesWaiting(), 0u);
}
