// The serial device backend on a pseudo-terminal pair: raw mode and its undoing, speeds and
// frames as the tty reports them, bytes both ways, a full kernel queue, modem control, and a
// device that goes away and comes back.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "host/testing.h"
#include "host/tty_device.h"
#include "platform/dos_error.h"
#include "platform/files.h"
#include "platform/machine.h"

namespace {

using platform::LineSettings;
using platform::Parity;
using SteadyClock = std::chrono::steady_clock;

// Bytes move through a pseudo-terminal asynchronously; waits are bounded by this.
constexpr auto kPatience = std::chrono::seconds(3);
constexpr int kPatienceMs = 3000;

// A pseudo-terminal pair: the device under test opens the slave, the test plays the terminal
// unit on the master and reads the slave's settings through a probe descriptor of its own.
class Pty : public host::testing::PseudoTerminal {
 public:
  // The slave's settings as the kernel holds them.
  host::testing::TtyModes Settings() const { return Modes(); }

  void Write(const std::vector<std::uint8_t>& bytes) const { ASSERT_TRUE(PseudoTerminal::Write(bytes)); }
  // Reads until `n` bytes came or patience ran out, calling `meanwhile` between attempts.
  template <typename F>
  std::vector<std::uint8_t> Read(std::size_t n, F meanwhile) const {
    return PseudoTerminal::Read(n, kPatienceMs, meanwhile);
  }
  std::vector<std::uint8_t> Read(std::size_t n) const {
    return Read(n, [] {});
  }
};

// A device on a fresh pair, with a driver that only collects what the device delivers.
class TtyDeviceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(pty.ok()) << "no pseudo-terminal available";
    device = std::make_unique<host::TtyDevice>(pty.path(), time);
  }

  // Services the device until `n` bytes reached the driver or patience ran out.
  std::vector<std::uint8_t> Collect(std::size_t n) {
    const auto until = SteadyClock::now() + kPatience;
    while (sink.BytesWaiting() < n && SteadyClock::now() < until) {
      host::testing::WaitReadable(device->PollFd(), 10);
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
  std::unique_ptr<host::TtyDevice> device;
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
  pty.MakeCooked(2400);

  device->Open();
  const auto raw = pty.Settings();
  EXPECT_FALSE(raw.canonical || raw.echo || raw.signals || raw.extendedInput);
  EXPECT_FALSE(raw.crToNl || raw.xonOutput || raw.xonInput || raw.stripEighth || raw.parityCheck);
  EXPECT_FALSE(raw.postProcess);
  EXPECT_TRUE(raw.local && raw.receiver);
  EXPECT_FALSE(raw.hardwareFlow);
  EXPECT_EQ(raw.minChars, 1);

  device->Configure(Frame(46.006, 5, 1.5, Parity::None));
  device->Close();
  const auto after = pty.Settings();
  EXPECT_TRUE(after.canonical && after.echo && after.signals);
  EXPECT_TRUE(after.crToNl && after.xonOutput);
  EXPECT_EQ(after.ospeed, 2400u);

  // The destructor does the same for a device still open.
  device->Open();
  device->Configure(Frame(46.006, 5, 1.5, Parity::None));
  device.reset();
  EXPECT_TRUE(pty.Settings().canonical);
  EXPECT_EQ(pty.Settings().ospeed, 2400u);
}

TEST_F(TtyDeviceTest, SpeedAndFrameTakeOrAreNamedInOneNotice) {
  struct Case {
    const char* what;
    LineSettings s;
    int size;
    Parity parity;
    const char* dataText;
    const char* parityText;
  };
  const Case cases[] = {
      {"Baudot 46 baud 5N1.5", Frame(115200.0 / 2504, 5, 1.5, Parity::None), 5, Parity::None, "5 DATA BITS", nullptr},
      {"ASCII 110 7S2", Frame(115200.0 / 1047, 7, 2, Parity::Space), 7, Parity::Space, "7 DATA BITS", "SPACE PARITY"},
      {"ASCII 300 7M2", Frame(115200.0 / 384, 7, 2, Parity::Mark), 7, Parity::Mark, "7 DATA BITS", "MARK PARITY"},
      {"packet 1200 8N1", Frame(115200.0 / 96, 8, 1, Parity::None), 8, Parity::None, "8 DATA BITS", nullptr},
      {"ASCII 400 7E1", Frame(115200.0 / 288, 7, 1, Parity::Even), 7, Parity::Even, "7 DATA BITS", "EVEN PARITY"},
      {"9600 6O2", Frame(115200.0 / 12, 6, 2, Parity::Odd), 6, Parity::Odd, "6 DATA BITS", "ODD PARITY"},
  };
  device->Open();
  device->TakeNotices();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    device->Configure(c.s);
    const auto t = pty.Settings();
    const std::string notices = Joined(device->TakeNotices());

    // Speed and stop bits always take on a pseudo-terminal: it stores them.
    const auto rate = static_cast<unsigned>(std::lround(c.s.baud));
    EXPECT_TRUE(t.customSpeed);
    EXPECT_EQ(t.ospeed, rate);
    EXPECT_EQ(t.ispeed, rate);
    EXPECT_EQ(t.twoStopBits, c.s.stopBits > 1);
    EXPECT_EQ(notices.find("BAUD"), std::string::npos) << notices;
    EXPECT_EQ(notices.find("STOP"), std::string::npos) << notices;

    // Data bits and parity: pseudo-terminals of some kernels keep 8 bits and no parity.
    // Whatever did not take is named, and only that.
    const bool sizeTook = t.dataBits == c.size;
    const bool parityTook = t.parity == c.parity;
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
  EXPECT_FALSE(host::testing::DescriptorOpen(fd));
  // The terminal can go on: sending and the switch back to Receive do not wait on it.
  EXPECT_TRUE(device->ReadyToSend());
  EXPECT_NO_THROW(device->Send(0x1F));
  EXPECT_TRUE(device->TransmitterEmpty());

  // Between retries the loop may sleep the whole second.
  EXPECT_EQ(device->MsUntilEvent(), host::TtyDevice::kRetryMs);
  for (int i = 0; i < 100; ++i) device->Service(sink);
  EXPECT_EQ(device->MsUntilEvent(), host::TtyDevice::kRetryMs);
  time.Advance(host::TtyDevice::kRetryMs - 1);
  EXPECT_EQ(device->MsUntilEvent(), 1);
  time.Advance(1);
  EXPECT_EQ(device->MsUntilEvent(), 0);
  device->Service(sink);  // this pair cannot come back
  EXPECT_TRUE(device->lost());
  EXPECT_EQ(device->MsUntilEvent(), host::TtyDevice::kRetryMs);
  EXPECT_TRUE(device->TakeNotices().empty());
}

TEST(TtyDevice, ALostDeviceThatReturnsAtItsPathGetsItsSettingsBack) {
  // A stable name for changing devices, as udev gives a USB adapter (or socat a link).
  const std::filesystem::path dir =
      std::filesystem::temp_directory_path() / ("ttydev" + std::to_string(host::testing::ProcessId()));
  std::filesystem::create_directories(dir);
  const std::filesystem::path link = dir / "ttyTU";
  std::filesystem::remove(link);
  auto first = std::make_unique<Pty>();
  ASSERT_TRUE(first->ok());
  std::filesystem::create_symlink(first->path(), link);

  platform::SimTime time;
  platform::Uart8250 uart{0x3F8, 115200};
  platform::SerialDriver sink{"COM1", uart};
  host::TtyDevice device(link.string(), time);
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
  time.Advance(host::TtyDevice::kRetryMs);
  device.Service(sink);
  EXPECT_FALSE(device.lost());
  EXPECT_GE(device.PollFd(), 0);
  const auto notices = device.TakeNotices();
  ASSERT_FALSE(notices.empty());
  EXPECT_EQ(notices.back(), link.string() + ": BACK");

  const auto t = second.Settings();
  EXPECT_EQ(t.ospeed, 46u);
  EXPECT_TRUE(t.twoStopBits);
  EXPECT_FALSE(t.canonical);
  second.Write({0x0A, 0x15});
  const auto until = SteadyClock::now() + kPatience;
  while (sink.BytesWaiting() < 2 && SteadyClock::now() < until) {
    host::testing::WaitReadable(device.PollFd(), 10);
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
    host::TtyDevice device(c.path, time);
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
  machine.AttachDevice(1, std::make_unique<host::TtyDevice>(pty.path(), time));
  auto& com = machine.com(1);

  // Open as the terminal does, then Baudot: divisor 2504, line control 0x04.
  com.Open(":110,N,7,2,RS,CS0,DS0,CD0");
  machine.Out(0x3FB, 0x80);
  machine.Out(0x3F8, 2504 & 0xFF);
  machine.Out(0x3F9, 2504 >> 8);
  machine.Out(0x3FB, 0x04);
  EXPECT_EQ(pty.Settings().ospeed, 46u);
  EXPECT_TRUE(pty.Settings().twoStopBits);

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

// A second terminal on the same port would see every other line and drive the modem lines
// too: the port is refused, named, until the first lets it go.
TEST_F(TtyDeviceTest, APortInUseIsRefusedAndFreeAgainOnceClosed) {
  device->Open();
  host::TtyDevice second(pty.path(), time);
  try {
    second.Open();
    ADD_FAILURE() << "a second open of a port in use worked";
  } catch (const platform::DosError& e) {
    EXPECT_EQ(e.code(), platform::kDeviceUnavailable);
    EXPECT_EQ(e.detail(), pty.path() + ": in use by another program");
  }
  device->Close();
  EXPECT_NO_THROW(second.Open());
  EXPECT_GE(second.PollFd(), 0);
}

// Bytes the receive queue has no room for stay in the kernel instead of being read and lost.
TEST_F(TtyDeviceTest, AFullReceiveQueueLeavesTheRestInTheKernel) {
  device->Open();
  device->Configure(Frame(115200, 8, 1, Parity::None));
  const std::size_t total = platform::SerialDriver::kReceiveQueueSize + 900;
  std::vector<std::uint8_t> sent(total);
  for (std::size_t i = 0; i < total; ++i) sent[i] = static_cast<std::uint8_t>('A' + i % 26);
  pty.Write(sent);
  std::vector<std::uint8_t> got;
  for (int round = 0; round < 200 && got.size() < total; ++round) {
    host::testing::WaitReadable(device->PollFd(), 10);
    device->Service(sink);
    // The terminal is busy elsewhere until the queue is full; then it takes everything.
    if (sink.BytesWaiting() < platform::SerialDriver::kReceiveQueueSize && got.empty() && round < 100) continue;
    while (sink.BytesWaiting()) got.push_back(sink.ReadByte());
  }
  EXPECT_EQ(sink.OverflowCount(), 0u);
  EXPECT_EQ(got, sent);
}

// A port whose driver counts UART and buffer overruns, as a real serial port's does.
class CountingPort : public host::TtyDevice {
 public:
  using TtyDevice::TtyDevice;
  std::optional<std::uint64_t> lost = 7;  // losses before the port was opened

 protected:
  std::optional<std::uint64_t> KernelLostCount(int) const override { return lost; }
};

// Bytes the kernel counted as lost reach the driver as lost, those from before the opening not;
// a pseudo-terminal keeps no count and loses nothing (the test above).
TEST_F(TtyDeviceTest, OverrunsTheKernelCountedAreReportedAsLostBytes) {
  CountingPort port(pty.path(), time);
  port.Open();
  port.Configure(Frame(115200, 8, 1, Parity::None));
  auto deliver = [&](std::uint8_t b) {
    pty.Write({b});
    const auto until = SteadyClock::now() + kPatience;
    while (sink.BytesWaiting() == 0 && SteadyClock::now() < until) {
      host::testing::WaitReadable(port.PollFd(), 10);
      port.Service(sink);
    }
  };
  deliver('A');
  EXPECT_EQ(sink.OverflowCount(), 0u);
  EXPECT_EQ(sink.ReadByte(), 'A');
  port.lost = 12;
  deliver('B');
  EXPECT_EQ(sink.OverflowCount(), 5u);
  try {
    sink.ReadByte();
    ADD_FAILURE() << "the loss was not reported";
  } catch (const platform::DosError& e) {
    EXPECT_EQ(e.code(), platform::kCommBufferOverflow);
  }
  EXPECT_EQ(sink.ReadByte(), 'B');
  // A driver that stops answering is ignored.
  port.lost.reset();
  deliver('C');
  EXPECT_EQ(sink.OverflowCount(), 5u);
  EXPECT_EQ(sink.ReadByte(), 'C');
}
