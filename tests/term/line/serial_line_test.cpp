// Tests of the serial line: divisors, modem-control patterns, and what opening, framing and
// speed changes program into the UART and the device behind it.
#include "term/line/serial_line.h"

#include <gtest/gtest.h>

#include <climits>
#include <string>

#include "boot.h"
#include "platform/serial.h"
#include "sim_station.h"
#include "term/core/errors.h"
#include "term/core/key_actions.h"
#include "term/line/code_tables.h"

namespace term {
namespace {

using platform::Parity;

struct DivisorCase {
  int rate;
  int at115200;
  int at111860;
};

TEST(SpeedDivisor, DefaultSpeedsForBothClocksAndTheCrystalSetting) {
  const DivisorCase cases[] = {
      {110, 1047, 1017}, {100, 1152, 1119}, {200, 576, 559},  {300, 384, 373},  {400, 288, 280},
      {1200, 96, 93},    {46, 2504, 2432},  {50, 2304, 2237}, {57, 2021, 1962}, {74, 1557, 1512},
  };
  // XTAL=1.8432 sets the clock to 1.8432 MHz times 62500, in single precision.
  const double xtalClock = static_cast<double>(1.8432f * 62500.0f);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.rate);
    EXPECT_EQ(SpeedDivisor(115200.0, c.rate), c.at115200);
    EXPECT_EQ(SpeedDivisor(111860.625, c.rate), c.at111860);
    EXPECT_EQ(SpeedDivisor(xtalClock, c.rate), c.at115200);
  }
}

TEST(SpeedDivisor, RoundsHalvesAwayFromZeroAndRejectsNoRate) {
  EXPECT_EQ(SpeedDivisor(5.0, 2), 3);  // 2.5
  EXPECT_EQ(SpeedDivisor(7.0, 2), 4);  // 3.5
  EXPECT_EQ(SpeedDivisor(9.0, 4), 2);  // 2.25
  EXPECT_EQ(SpeedDivisor(115200.0, 1), 115200);
  EXPECT_EQ(SpeedDivisor(115200.0, 0), 0);
  EXPECT_EQ(SpeedDivisor(115200.0, -300), 0);
  EXPECT_EQ(SpeedDivisor(1e30, 1), INT_MAX);
}

struct ModemCase {
  int rts, dtr;
  int receiveBits, transmitBits;
};

TEST(DeriveLineControl, ModemControlPatternsFromRtsAndDtr) {
  const ModemCase cases[] = {
      {1, 1, 0, 3},   {0, 0, 0, 0},  {10, 11, 3, 1}, {11, 11, 3, 3},
      {10, 10, 3, 0}, {11, 0, 2, 2}, {0, 1, 0, 1},   {1, 10, 1, 2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.rts) + "/" + std::to_string(c.dtr));
    testing_support::SimStation s;
    s.t.settings.rtsSetting = static_cast<int16>(c.rts);
    s.t.settings.dtrSetting = static_cast<int16>(c.dtr);
    DeriveLineControl(s.t.settings, s.t.line);
    EXPECT_EQ(s.t.line.mcrReceiveBits, c.receiveBits);
    EXPECT_EQ(s.t.line.mcrTransmitBits, c.transmitBits);
  }
}

TEST(DeriveLineControl, RegisterAddressesAndDeviceName) {
  testing_support::SimStation s;
  s.t.settings.comPort = 2;
  s.t.settings.comBase = 0x2F8;
  DeriveLineControl(s.t.settings, s.t.line);
  EXPECT_EQ(s.t.line.comName, "COM2");
  EXPECT_EQ(s.t.line.ierPort, 0x2F9);
  EXPECT_EQ(s.t.line.lcrPort, 0x2FB);
  EXPECT_EQ(s.t.line.mcrPort, 0x2FC);
  EXPECT_EQ(s.t.line.lsrPort, 0x2FD);

  s.t.settings.comPort = 1;
  DeriveLineControl(s.t.settings, s.t.line);
  EXPECT_EQ(s.t.line.comName, "COM1");
}

// A station with the start-up speed lists, ready to open COM1.
class SerialLine : public ::testing::Test {
 protected:
  explicit SerialLine(std::uint8_t machineId = 0xFF) : s(80, machineId) {
    auto& st = s.t;
    FillCodeTables(st.settings.codes);
    SetList(st.settings.speeds[0],
            {{110, "110   "}, {100, "100   "}, {200, "200   "}, {300, "300   "}, {400, "400   "}, {1200, "1200  "}});
    SetList(st.settings.speeds[1], {{46, "45.5  "}, {50, "50.0  "}, {57, "56.9  "}, {74, "74.2  "}});
    st.settings.comPort = 1;
    st.settings.comBase = s.machine.bios().com1Base;
    st.settings.uartClock = machineId == 253 ? 111860.625 : 115200.0;
    for (auto& label : st.status.keyLabels) label = "      ";
  }

  static void SetList(SpeedTable& table, std::initializer_list<std::pair<int, const char*>> entries) {
    table.count = 0;
    for (auto [rate, label] : entries) {
      ++table.count;
      table.rate[static_cast<std::size_t>(table.count)] = static_cast<int16>(rate);
      table.label[static_cast<std::size_t>(table.count)] = label;
    }
  }

  void Open() {
    DeriveLineControl(s.t.settings, s.t.line);
    OpenSerialLine(s.io(), s.t.settings, s.t.line, s.t.receive, s.t.transmit);
  }
  platform::Uart8250& uart() { return s.machine.com(1).uart(); }
  const platform::LineSettings& line() { return s.loop().settings(); }

  testing_support::SimStation s;
};

TEST_F(SerialLine, OpensBaudotAt46BaudWithFiveBitFrames) {
  Open();
  ASSERT_EQ(s.t.serial, &s.machine.com(1));
  EXPECT_TRUE(s.t.serial->IsOpen());
  EXPECT_EQ(uart().divisor(), 2504);
  EXPECT_DOUBLE_EQ(line().baud, 115200.0 / 2504);
  EXPECT_EQ(line().dataBits, 5);
  EXPECT_DOUBLE_EQ(line().stopBits, 1.5);
  EXPECT_EQ(line().parity, Parity::None);
  EXPECT_EQ(s.t.status.keyLabels[7], "45.5  ");
  EXPECT_EQ(s.t.status.keyLabels[8], "BAUDOT");
  EXPECT_EQ(s.t.line.speedIndex, 0);
  // Receive pattern of the defaults: DTR and RTS down; the driver's OUT2 stays as it was.
  EXPECT_EQ(uart().mcr() & 0x03, 0);
  EXPECT_EQ(uart().mcr() & 0xFC, platform::uart::kMcrOut2);
  EXPECT_EQ(s.loop().modemControl(), uart().mcr());
  EXPECT_NE(s.screen().RowText(25).find("745.5  "), std::string::npos);
}

struct AsciiFrameCase {
  int lineControl;
  int dataBits;
  double stopBits;
  Parity parity;
};

TEST_F(SerialLine, OpensAsciiWithItsLineControl) {
  const AsciiFrameCase cases[] = {
      {0x3E, 7, 2.0, Parity::Space},  // default: stick parity 0, two stop bits
      {0x03, 8, 1.0, Parity::None},   // packet controller
      {0x1A, 7, 1.0, Parity::Even},   // ALCR=26
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.lineControl);
    s.t.CloseAllChannels();
    s.t.line.baudotMode = 0;
    s.t.settings.asciiLineControl = static_cast<int16>(c.lineControl);
    Open();
    EXPECT_EQ(uart().lcr(), c.lineControl);
    EXPECT_EQ(uart().divisor(), 1047);
    EXPECT_DOUBLE_EQ(line().baud, 115200.0 / 1047);
    EXPECT_EQ(line().dataBits, c.dataBits);
    EXPECT_DOUBLE_EQ(line().stopBits, c.stopBits);
    EXPECT_EQ(line().parity, c.parity);
    EXPECT_EQ(s.t.status.keyLabels[7], "110   ");
    EXPECT_EQ(s.t.status.keyLabels[8], "ASCII ");
  }
}

TEST_F(SerialLine, ReceiveBitsReplaceOnlyTheLowTwoModemControlBits) {
  s.t.settings.rtsSetting = 11;
  s.t.settings.dtrSetting = 10;
  Open();
  EXPECT_EQ(uart().mcr(), platform::uart::kMcrOut2 | 0x03);
  EXPECT_EQ(s.loop().modemControl(), platform::uart::kMcrOut2 | 0x03);
}

TEST_F(SerialLine, SetModemControlBitsKeepsBitsTwoToSeven) {
  Open();
  s.t.m.Out(s.t.line.mcrPort, 0x1C);
  for (int bits : {3, 1, 2, 0}) {
    SetModemControlBits(s.t.m, s.t.line, bits);
    EXPECT_EQ(uart().mcr(), 0x1C | bits);
  }
  SetModemControlBits(s.t.m, s.t.line, 0xFF);  // only the two line bits are taken
  EXPECT_EQ(uart().mcr(), 0x1F);
}

TEST_F(SerialLine, SetSpeedRestoresInterruptEnableAndFrame) {
  Open();
  s.t.m.Out(s.t.line.ierPort, 0x05);
  s.t.line.speedIndex = 3;
  SetSpeed(s.t.m, s.t.layout, s.t.status, s.t.settings, s.t.line);
  EXPECT_EQ(s.t.m.In(s.t.line.ierPort), 0x05);
  EXPECT_EQ(uart().lcr(), 0x04);  // divisor latch switched out again, frame unchanged
  EXPECT_EQ(uart().divisor(), 1557);
  EXPECT_DOUBLE_EQ(line().baud, 115200.0 / 1557);
  EXPECT_EQ(line().dataBits, 5);
  EXPECT_EQ(s.t.status.keyLabels[7], "74.2  ");
}

TEST_F(SerialLine, EachSlotOfBothListsProgramsItsDivisor) {
  Open();
  const int baudot[] = {2504, 2304, 2021, 1557};
  for (int i = 0; i < 4; ++i) {
    s.t.line.speedIndex = static_cast<int16>(i);
    SetSpeed(s.t.m, s.t.layout, s.t.status, s.t.settings, s.t.line);
    EXPECT_EQ(uart().divisor(), baudot[i]);
  }
  // Changing the mode starts at its first speed, whichever slot was in use.
  s.t.line.baudotMode = 0;
  SetFraming(s.t.m, s.t.layout, s.t.status, s.t.settings, s.t.line);
  EXPECT_EQ(s.t.line.speedIndex, 0);
  EXPECT_EQ(uart().divisor(), 1047);
  const int ascii[] = {1047, 1152, 576, 384, 288, 96};
  for (int i = 0; i < 6; ++i) {
    s.t.line.speedIndex = static_cast<int16>(i);
    SetSpeed(s.t.m, s.t.layout, s.t.status, s.t.settings, s.t.line);
    EXPECT_EQ(uart().divisor(), ascii[i]);
    EXPECT_EQ(s.t.status.keyLabels[7], s.t.settings.speeds[0].label[static_cast<std::size_t>(i + 1)]);
  }
  s.t.line.baudotMode = 1;
  SetFraming(s.t.m, s.t.layout, s.t.status, s.t.settings, s.t.line);
  EXPECT_EQ(uart().divisor(), 2504);
  EXPECT_EQ(s.t.status.keyLabels[7], "45.5  ");
  EXPECT_EQ(line().dataBits, 5);
}

TEST_F(SerialLine, UnusableSpeedsLeaveTheUartWorking) {
  Open();
  s.t.m.Out(s.t.line.ierPort, 0x01);
  auto& list = s.t.settings.speeds[1];
  list.rate[2] = 0;
  list.label[2] = "0     ";
  list.rate[3] = 1;  // divisor 115200 does not fit the latch
  list.label[3] = "1     ";

  s.t.line.speedIndex = 1;
  SetSpeed(s.t.m, s.t.layout, s.t.status, s.t.settings, s.t.line);
  EXPECT_EQ(uart().divisor(), 2504);
  EXPECT_EQ(s.t.status.keyLabels[7], "0     ");

  s.t.line.speedIndex = 2;
  SetSpeed(s.t.m, s.t.layout, s.t.status, s.t.settings, s.t.line);
  EXPECT_EQ(uart().divisor(), 0xFFFF);

  s.t.line.speedIndex = 40;  // beyond the list: its last slot
  SetSpeed(s.t.m, s.t.layout, s.t.status, s.t.settings, s.t.line);
  EXPECT_EQ(s.t.status.keyLabels[7], s.t.settings.speeds[1].label[10]);
  EXPECT_EQ(s.t.m.In(s.t.line.ierPort), 0x01);
  EXPECT_EQ(uart().lcr() & platform::uart::kLcrDlab, 0);
}

TEST_F(SerialLine, TransmitterEmptyFollowsTheLastCharacterOut) {
  Open();
  EXPECT_TRUE(TransmitterEmpty(s.t.m, s.t.line));
  s.t.serial->Write("E");
  EXPECT_FALSE(TransmitterEmpty(s.t.m, s.t.line));
  s.time.Advance(static_cast<std::int64_t>(s.loop().FrameMs()) + 1);
  EXPECT_TRUE(TransmitterEmpty(s.t.m, s.t.line));
}

TEST_F(SerialLine, PacketModeOpensEightBitsAndEntersTransmit) {
  s.t.line.baudotMode = 0;
  s.t.settings.packetMode = true;
  s.t.settings.asciiLineControl = 3;
  Open();
  EXPECT_EQ(s.t.line.lineMode, LineMode::Transmit);
  EXPECT_EQ(line().dataBits, 8);
  EXPECT_DOUBLE_EQ(line().stopBits, 1.0);
  // The receive pattern is set last; the outer cycle applies the line mode again.
  EXPECT_EQ(uart().mcr() & 0x03, 0);
}

TEST_F(SerialLine, PortWithoutDriverEndsTheProgramUnderTheMainHandler) {
  DeriveLineControl(s.t.settings, s.t.line);
  s.t.line.comName = "COM3";
  InstallMainErrorHandler(s.t.errors);
  EXPECT_THROW(OpenSerialLine(s.io(), s.t.settings, s.t.line, s.t.receive, s.t.transmit), FatalError);
  EXPECT_EQ(s.t.errors.lastErrorCode, platform::kDeviceUnavailable);
}

class PcjrSerialLine : public SerialLine {
 protected:
  PcjrSerialLine() : SerialLine(253) {}
};

TEST_F(PcjrSerialLine, Baudot46BaudUsesThePcjrClock) {
  Open();
  EXPECT_EQ(uart().divisor(), 2432);
  EXPECT_DOUBLE_EQ(line().baud, 111860.625 / 2432);
}

// XTAL names the crystal of the card: the line runs at that clock divided by the divisor
// worked out from it, in both modes and after a soft reset.
struct CrystalCase {
  const char* parms;
  bool ascii;  // F8 to ASCII first
  int divisor;
  double baud;
};

TEST(Crystal, TheLineRunsAtTheClockXtalNames) {
  const CrystalCase cases[] = {
      {"XTAL=3.6864\r\nASCI1=7000\r\n", true, 33, 230400.0 / 33},  // 6982 baud, not 115200 / 33
      {"XTAL=3.6864\r\n", false, 5009, 230400.0 / 5009},           // 45.5 from the doubled clock
      {"XTAL=1.8432\r\n", false, 2504, 115200.0 / 2504},
      {"", false, 2504, 115200.0 / 2504},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.parms);
    testing_support::BootedStation s(c.parms);
    if (c.ascii) ToggleBaudot(s.t);
    EXPECT_EQ(s.machine.com(1).uart().divisor(), c.divisor);
    EXPECT_NEAR(s.loop().settings().baud, c.baud, 1e-3);
  }
}

}  // namespace
}  // namespace term
