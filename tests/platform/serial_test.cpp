// The 8250 register model, the driver's queues and the loop-back terminal unit's pacing.
#include <gtest/gtest.h>

#include "platform/dos_error.h"
#include "platform/loop_device.h"
#include "platform/machine.h"

namespace {

struct Bench {
  platform::SimTime time;
  platform::MemoryFileSystem files;
  // Members are built in declaration order, so time and files already exist when the machine is
  // given them.
  platform::Machine machine{platform::MachineConfig{}, time, files, nullptr};
  platform::LoopDevice* loop = nullptr;
  Bench() {
    auto d = std::make_unique<platform::LoopDevice>(time);
    // The raw pointer is taken before the device is moved into the machine, which then owns it;
    // the tests use it to look at the device's settings and modem control lines.
    loop = d.get();
    machine.AttachDevice(1, std::move(d));
  }
  // Programs divisor and line control through the registers, as the terminal does.
  void Program(std::uint16_t divisor, std::uint8_t lcr) {
    // Setting bit 7 of the line control register turns 0x3F8 and 0x3F9 into the divisor latch, and
    // the final lcr write, with bit 7 clear in every case here, turns them back; for 2504 the
    // bytes written are 0xC8 then 0x09.
    machine.Out(0x3FB, 0x80);
    machine.Out(0x3F8, divisor & 0xFF);
    machine.Out(0x3F9, divisor >> 8);
    machine.Out(0x3FB, lcr);
  }
};

}  // namespace

TEST(LineControl, DecodesFramesOfTheTerminal) {
  struct Case {
    std::uint8_t lcr;
    int data;
    double stop;
    platform::Parity parity;
  };
  // Bits 0-1 give 5 to 8 data bits, bit 2 gives 1.5 stop bits for a 5-bit frame and 2 otherwise,
  // bit 3 enables parity, bit 4 selects even and bit 5 makes it stick: 0x3E sets all three for
  // space, and 0x2E leaves out even for mark.
  const Case cases[] = {{0x04, 5, 1.5, platform::Parity::None},
                        {0x3E, 7, 2, platform::Parity::Space},
                        {0x2E, 7, 2, platform::Parity::Mark},
                        {0x03, 8, 1, platform::Parity::None},
                        {0x1A, 7, 1, platform::Parity::Even}};
  for (const auto& c : cases) {
    auto s = platform::DecodeLineControl(c.lcr, 2504, 115200);
    EXPECT_EQ(s.dataBits, c.data) << int(c.lcr);
    EXPECT_EQ(s.stopBits, c.stop) << int(c.lcr);
    EXPECT_EQ(s.parity, c.parity) << int(c.lcr);
  }
  // 115200 / 2504 = 46.0064 baud.
  EXPECT_NEAR(platform::DecodeLineControl(0x04, 2504, 115200).baud, 46.006, 0.001);
}

TEST(LoopDevice, A46BaudCharacterTakesSevenAndAHalfBitTimes) {
  Bench b;
  auto& com = b.machine.com(1);
  com.Open(":110,N,7,2,RS,CS0,DS0,CD0");
  // The registers, not the open string, set the frame here: 5 data bits at about 46 baud.
  b.Program(2504, 0x04);
  EXPECT_EQ(b.loop->settings().dataBits, 5);
  com.Write(std::string(1, 0x1F));
  // Start, five data and 1.5 stop bits make 7.5 bits of 21.74 ms each, 163.0 ms in all, so at 162
  // ms nothing has arrived and at 164 ms the byte has.
  b.time.Advance(162);
  com.Service();
  EXPECT_EQ(com.BytesWaiting(), 0u);
  // Holding register free, but the character is still being shifted out.
  EXPECT_EQ(b.machine.In(0x3FD) & 0x60, 0x20);
  b.time.Advance(2);
  com.Service();
  ASSERT_EQ(com.BytesWaiting(), 1u);
  EXPECT_EQ(com.ReadByte(), 0x1F);
  // Both holding-register-empty (0x20) and transmitter-empty (0x40) are set once the shift has
  // finished.
  EXPECT_EQ(b.machine.In(0x3FD) & 0x60, 0x60);
}

TEST(LoopDevice, BytesFollowBackToBackAndAreMaskedToTheFrame) {
  Bench b;
  auto& com = b.machine.com(1);
  com.Open(":110,N,7,2");
  b.Program(96, 0x3E);  // 1200 baud, 7 bits, space parity, 2 stop: 11 bits = 9.17 ms
  com.Write("\xC1\x42\x43");
  // Three characters of 9.17 ms take 27.5 ms, so all have arrived by 28 ms; 0xC1 loses its top bit
  // to the 7-bit frame and reads back as 0x41.
  b.time.Advance(28);
  com.Service();
  ASSERT_EQ(com.BytesWaiting(), 3u);
  EXPECT_EQ(com.ReadByte(), 0x41);
  EXPECT_EQ(com.ReadByte(), 0x42);
}

TEST(SerialDriver, OverflowIsReportedOnceThenReadingGoesOn) {
  Bench b;
  auto& com = b.machine.com(1);
  com.Open(":1200,N,8,1");
  // Three bytes past the queue's size: the first read reports the overflow instead of a byte, and
  // the count records the three bytes that did not fit.
  for (size_t i = 0; i < platform::SerialDriver::kReceiveQueueSize + 3; ++i) com.Receive('x');
  try {
    com.ReadByte();
    FAIL() << "no overflow reported";
  } catch (const platform::DosError& e) {
    EXPECT_EQ(e.code(), platform::kCommBufferOverflow);
  }
  EXPECT_EQ(com.ReadByte(), 'x');
  EXPECT_EQ(com.OverflowCount(), 3u);
}

TEST(SerialDriver, BytesTheDeviceLostAreReportedLikeAnOverflow) {
  Bench b;
  auto& com = b.machine.com(1);
  com.Open(":1200,N,8,1");
  // A loss of zero reports nothing; a loss of five adds five to the same count the queue overflow
  // uses.
  com.NoteLost(0);
  com.Receive('a');
  EXPECT_EQ(com.ReadByte(), 'a');
  com.NoteLost(5);
  com.Receive('b');
  try {
    com.ReadByte();
    FAIL() << "no overflow reported";
  } catch (const platform::DosError& e) {
    EXPECT_EQ(e.code(), platform::kCommBufferOverflow);
  }
  EXPECT_EQ(com.ReadByte(), 'b');
  EXPECT_EQ(com.OverflowCount(), 5u);
}

TEST(SerialDriver, OpenRaisesDtrAndRtsUnlessTold) {
  Bench b;
  // With RS, only DTR of the two low modem control bits is set; without it, both DTR and RTS are
  // raised, and with no register programming the open string's 110 baud stands.
  b.machine.com(1).Open(":110,N,7,2,RS,CS0,DS0,CD0");
  EXPECT_EQ(b.loop->modemControl() & 3, platform::uart::kMcrDtr);
  b.machine.com(1).Close();
  b.machine.com(1).Open(":110,N,8,1");
  EXPECT_EQ(b.loop->modemControl() & 3, platform::uart::kMcrDtr | platform::uart::kMcrRts);
  EXPECT_NEAR(b.loop->settings().baud, 110.0, 0.1);
}

TEST(Machine, UnmappedPortsReadAllOnes) {
  Bench b;
  EXPECT_EQ(b.machine.In(0x3E8), 0xFF);
  // 0x3E8 to 0x3EB have no device behind them, so reads give 0xFF and this write does not set bit
  // 7 of COM1's line control at 0x3FB.
  b.machine.Out(0x3EB, 0x80);  // nothing there; nothing happens
  EXPECT_EQ(b.machine.In(0x3FB) & 0x80, 0);
}
