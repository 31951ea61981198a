// FSK keying with sound-card receive: frames and bytes on a pseudo-terminal's TXD, received
// bytes from a stand-in receiving unit and the line both, and the push-to-talk following the
// modem-control lines or, with no lines to follow, the text sent.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "host/fsk_device.h"
#include "host/testing.h"
#include "host/tty_device.h"
#include "platform/dos_error.h"
#include "platform/tuning.h"

namespace {

using platform::LineSettings;
using platform::uart::kMcrDtr;
using platform::uart::kMcrRts;

// What the stand-ins saw, kept apart from them so that it outlives the device.
struct Log {
  std::vector<LineSettings> configured;
  std::vector<std::uint8_t> mcrs;  // modem-control values the receiving unit was given
  std::vector<std::uint8_t> sent;  // bytes the receiving unit was asked to send
  bool open = false;
  std::vector<std::string> ptt;  // "on" / "off", in order
};

// The sound-card unit as the FSK device sees it: received bytes to hand over, no transmitter
// of its own that may be used.
class ReceivingUnit : public platform::SerialDevice {
 public:
  explicit ReceivingUnit(Log& log) : log_(log) {}
  std::string Name() const override { return "afsk"; }
  void Open() override { log_.open = true; }
  void Close() override { log_.open = false; }
  void Configure(const LineSettings& s) override { log_.configured.push_back(s); }
  void SetModemControl(std::uint8_t mcr) override { log_.mcrs.push_back(mcr); }
  bool ReadyToSend() const override { return true; }
  void Send(std::uint8_t b) override { log_.sent.push_back(b); }
  bool TransmitterEmpty() const override { return true; }
  void Service(platform::SerialDriver& driver) override {
    for (std::uint8_t b : heard) driver.Receive(b);
    heard.clear();
    for (auto& n : say) Notice(n);
    say.clear();
  }
  int PollFd() const override { return fd; }
  std::int64_t MsUntilEvent() const override { return due; }
  platform::TuningControl* Tuning() override { return tuning; }
  platform::PassbandView* Passband() override { return passband; }

  platform::TuningControl* tuning = nullptr;
  platform::PassbandView* passband = nullptr;
  std::vector<std::uint8_t> heard;
  std::vector<std::string> say;
  int fd = -1;
  std::int64_t due = -1;

 private:
  Log& log_;
};

class LoggedPtt : public platform::Ptt {
 public:
  explicit LoggedPtt(Log& log, std::string failure = "") : log_(log), failure_(std::move(failure)) {}
  std::string Key(bool on) override {
    log_.ptt.push_back(on ? "on" : "off");
    return failure_;
  }
  std::string Name() const override { return "rig 1"; }

 private:
  Log& log_;
  std::string failure_;
};

// Bytes move through a pseudo-terminal asynchronously; waits are bounded by this.
constexpr auto kPatience = std::chrono::seconds(3);
constexpr int kPatienceMs = 3000;

class Pty : public host::testing::PseudoTerminal {
 public:
  std::vector<std::uint8_t> Read(std::size_t n, const std::function<void()>& meanwhile) const {
    return PseudoTerminal::Read(n, kPatienceMs, meanwhile);
  }
  void Write(const std::vector<std::uint8_t>& bytes) const { ASSERT_TRUE(PseudoTerminal::Write(bytes)); }
};

LineSettings Baudot() {
  LineSettings s;
  s.baud = 115200.0 / 2504;
  s.dataBits = 5;
  s.stopBits = 1.5;
  return s;
}

class FskDeviceTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(pty.ok()) << "no pseudo-terminal available"; }

  // An FSK device on the pair, with or without a push-to-talk of its own.
  void Make(bool withPtt = true, std::string pttFailure = "") {
    auto unit = std::make_unique<ReceivingUnit>(log);
    receiving = unit.get();
    std::unique_ptr<platform::Ptt> ptt;
    if (withPtt) ptt = std::make_unique<LoggedPtt>(log, std::move(pttFailure));
    device = std::make_unique<host::FskDevice>(std::move(unit), std::make_unique<host::TtyDevice>(pty.path(), time),
                                               std::move(ptt), time);
    device->Open();
    device->Configure(Baudot());
  }

  // Sends one byte as the driver would: only when the device is ready.
  void SendByte(std::uint8_t b) {
    ASSERT_TRUE(device->ReadyToSend());
    device->Send(b);
  }

  std::vector<std::uint8_t> Received() {
    std::vector<std::uint8_t> got;
    while (driver.BytesWaiting()) got.push_back(driver.ReadByte());
    return got;
  }

  platform::SimTime time;
  Pty pty;
  Log log;
  ReceivingUnit* receiving = nullptr;
  platform::Uart8250 uart{0x3F8, 115200};
  platform::SerialDriver driver{"COM1", uart};
  std::unique_ptr<host::FskDevice> device;
};

TEST_F(FskDeviceTest, BaudotGoesOutOnTheFskPortOnlyAndBothSidesHearTheFrame) {
  Make();
  const host::testing::TtyModes t = pty.Modes();
  EXPECT_EQ(t.ospeed, 46u);
  EXPECT_TRUE(t.twoStopBits);
  // Some kernels' pseudo-terminals keep 8 bits; the port then says so once, through this device.
  const auto notices = device->TakeNotices();
  const bool refusalSaid =
      std::find(notices.begin(), notices.end(), pty.path() + ": CANNOT SET 5 DATA BITS") != notices.end();
  EXPECT_EQ(refusalSaid, t.dataBits != 5);
  ASSERT_EQ(log.configured.size(), 1u);
  EXPECT_EQ(log.configured[0], Baudot());

  const std::vector<std::uint8_t> text = {0x1F, 0x14, 0x01, 0x1D, 0x04};
  for (std::uint8_t b : text) SendByte(b);
  EXPECT_EQ(pty.Read(text.size(), [&] { device->Service(driver); }), text);
  EXPECT_TRUE(log.sent.empty()) << "the receiving unit was asked to transmit";
  device->Service(driver);
  EXPECT_TRUE(device->TransmitterEmpty());
}

TEST_F(FskDeviceTest, ReceivedBytesComeFromTheUnitAndFromTheLine) {
  Make();
  receiving->heard = {0x03, 0x19};
  pty.Write({0x05});
  std::vector<std::uint8_t> got;
  const auto until = std::chrono::steady_clock::now() + kPatience;
  while (got.size() < 3 && std::chrono::steady_clock::now() < until) {
    device->Service(driver);
    for (std::uint8_t b : Received()) got.push_back(b);
  }
  EXPECT_EQ(got, (std::vector<std::uint8_t>{0x03, 0x19, 0x05}));
}

// The terminal's lines go to the FSK port (a radio may be keyed from its RTS); the receiving
// unit never sees them, so it never keys its own audio. The push-to-talk follows the pattern.
TEST_F(FskDeviceTest, PttFollowsTheTransmitPatternOfTheLines) {
  Make();
  device->SetKeyingLines(kMcrDtr, kMcrRts);  // DTR in Receive, RTS in Transmit
  device->SetModemControl(kMcrDtr);
  EXPECT_FALSE(device->pttKeyed());
  device->SetModemControl(kMcrRts | 0x08);  // OUT2 stays as it is
  EXPECT_TRUE(device->pttKeyed());
  SendByte(0x1F);
  device->SetModemControl(kMcrRts);
  device->SetModemControl(kMcrDtr);
  EXPECT_FALSE(device->pttKeyed());
  EXPECT_EQ(log.ptt, (std::vector<std::string>{"on", "off"}));
  EXPECT_TRUE(log.mcrs.empty());
  // A pseudo-terminal has no modem lines: the FSK port says so, through this device.
  const auto notices = device->TakeNotices();
  const bool said = std::any_of(notices.begin(), notices.end(),
                                [](const std::string& n) { return n.find("NO RTS/DTR CONTROL") != std::string::npos; });
  EXPECT_TRUE(said);
}

// RTS=0 and DTR=0: the lines do not change between Receive and Transmit, so the text keys the
// radio; the first character waits for the radio, the release waits for the hang time.
TEST_F(FskDeviceTest, WithoutKeyingLinesTheTextKeysThePtt) {
  Make();
  device->SetKeyingLines(0, 0);
  device->SetModemControl(0);
  EXPECT_FALSE(device->pttKeyed());

  SendByte(0x14);
  EXPECT_TRUE(device->pttKeyed());
  EXPECT_FALSE(device->ReadyToSend());
  EXPECT_FALSE(device->TransmitterEmpty());
  EXPECT_EQ(device->MsUntilEvent(), host::FskDevice::kVoxLeadMs);
  device->Service(driver);
  EXPECT_TRUE(pty.ReadNow(20).empty()) << "sent before the radio had time to key";

  time.Advance(host::FskDevice::kVoxLeadMs);
  EXPECT_EQ(pty.Read(1, [&] { device->Service(driver); }), std::vector<std::uint8_t>{0x14});
  EXPECT_TRUE(device->ReadyToSend());
  SendByte(0x01);  // keyed already: straight out
  EXPECT_EQ(pty.Read(1, [&] { device->Service(driver); }), std::vector<std::uint8_t>{0x01});

  device->Service(driver);  // the line is empty from here
  time.Advance(host::FskDevice::kVoxHangMs - 1);
  device->Service(driver);
  EXPECT_TRUE(device->pttKeyed()) << "released before the hang time";
  time.Advance(1);
  device->Service(driver);
  EXPECT_FALSE(device->pttKeyed());
  EXPECT_EQ(log.ptt, (std::vector<std::string>{"on", "off"}));
}

TEST_F(FskDeviceTest, WithoutAPttOfItsOwnNothingWaits) {
  Make(false);
  device->SetKeyingLines(0, 0);
  SendByte(0x18);
  EXPECT_TRUE(device->ReadyToSend());
  EXPECT_EQ(pty.Read(1, [&] { device->Service(driver); }), std::vector<std::uint8_t>{0x18});
}

TEST_F(FskDeviceTest, APttThatFailsIsToldOnceAndTheTextStillGoesOut) {
  Make(true, "IO error");
  device->TakeNotices();
  device->SetKeyingLines(0, kMcrRts);
  for (int i = 0; i < 3; ++i) {
    device->SetModemControl(kMcrRts);
    SendByte(0x10);
    EXPECT_EQ(pty.Read(1, [&] { device->Service(driver); }), std::vector<std::uint8_t>{0x10});
    device->SetModemControl(0);
  }
  std::vector<std::string> ptt;
  for (const auto& n : device->TakeNotices())
    if (n.rfind("PTT", 0) == 0) ptt.push_back(n);
  EXPECT_EQ(ptt, (std::vector<std::string>{"PTT rig 1 NOT KEYED: IO error", "PTT rig 1 NOT RELEASED: IO error"}));
}

TEST_F(FskDeviceTest, EveryWayOutReleasesThePtt) {
  Make();
  device->SetKeyingLines(0, kMcrRts);
  device->SetModemControl(kMcrRts);
  device->Close();
  EXPECT_EQ(log.ptt, (std::vector<std::string>{"on", "off"}));
  EXPECT_FALSE(log.open);

  device->Open();
  device->SetModemControl(0);
  device->SetModemControl(kMcrRts);
  device.reset();
  EXPECT_EQ(log.ptt, (std::vector<std::string>{"on", "off", "on", "off"}));
}

TEST_F(FskDeviceTest, WaitsOnTheReceivingUnitAndTheSoonestEvent) {
  Make();
  receiving->fd = 42;
  EXPECT_EQ(device->PollFd(), 42);
  receiving->fd = -1;
  EXPECT_GE(device->PollFd(), 0) << "the FSK port's descriptor when the unit has none";
  receiving->due = 20;
  EXPECT_EQ(device->MsUntilEvent(), 20);
  receiving->due = -1;
  EXPECT_EQ(device->MsUntilEvent(), -1);
  receiving->say = {"AUDIO IN: END OF x.wav"};
  device->Service(driver);
  const auto notices = device->TakeNotices();
  EXPECT_NE(std::find(notices.begin(), notices.end(), "AUDIO IN: END OF x.wav"), notices.end());
}

// The receiving unit is the receiver: its tuning and its view of every station are the
// device's, so the terminal's receive keys and views reach it.
TEST_F(FskDeviceTest, TheReceivingUnitsTuningAndStationsAreTheDevices) {
  struct FakeTuning : platform::TuningControl {
    platform::TuningView Tuning() const override { return {}; }
    void Tune(platform::TuningCommand) override {}
  } tuning;
  struct FakeStations : platform::PassbandView {
    void Watch(bool) override {}
    bool Watched() const override { return false; }
    std::vector<platform::StationText> Stations() const override { return {}; }
  } stations;
  Make();
  EXPECT_EQ(device->Tuning(), nullptr);
  EXPECT_EQ(device->Passband(), nullptr);
  receiving->tuning = &tuning;
  receiving->passband = &stations;
  EXPECT_EQ(device->Tuning(), &tuning);
  EXPECT_EQ(device->Passband(), &stations);
}

TEST(FskDevice, AnFskPortThatCannotOpenIsDeviceUnavailableAndClosesTheUnit) {
  Log log;
  platform::SimTime time;
  host::FskDevice device(std::make_unique<ReceivingUnit>(log),
                         std::make_unique<host::TtyDevice>("/nonexistent/ttyFSK", time), nullptr, time);
  try {
    device.Open();
    FAIL() << "opened";
  } catch (const platform::DosError& e) {
    EXPECT_EQ(e.code(), platform::kDeviceUnavailable);
    EXPECT_NE(e.detail().find("/nonexistent/ttyFSK"), std::string::npos);
  }
  EXPECT_FALSE(log.open);
}

}  // namespace
