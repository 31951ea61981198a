// The afsk terminal unit behind a COM port: WAV audio in at its own speed, tones out only while
// keyed, and the transmitter reported empty only once the last stop bit has played.
#include "afsk/afsk_device.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "host/audio.h"
#include "host/rig.h"
#include "host/rig_worker.h"
#include "host/testing.h"
#include "modem/modem.h"
#include "platform/clock.h"
#include "platform/dos_error.h"
#include "platform/serial.h"

namespace {

using platform::uart::kMcrDtr;
using platform::uart::kMcrRts;

platform::LineSettings Baudot46() {
  platform::LineSettings s;
  s.baud = 46.0;
  s.dataBits = 5;
  s.stopBits = 1.5;
  return s;
}

std::string TempPath(const std::string& name) {
  const char* dir = std::getenv("TMPDIR");
  return std::string(dir ? dir : "/tmp") + "/afsk_" + std::to_string(host::testing::ProcessId()) + "_" + name;
}

// Writes `codes` as RTTY at `baud` to a WAV file, framed with a second of mark before and after.
void WriteRtty(const std::string& path, const std::vector<std::uint8_t>& codes, double baud, double rate = 8000) {
  modem::Modulator mod(rate, modem::Tones{});
  platform::LineSettings f = Baudot46();
  f.baud = baud;
  mod.SetFrame(afsk::FrameOf(f));
  std::vector<float> audio;
  mod.KeyUp(audio);
  mod.Mark(1.0, audio);
  for (std::uint8_t c : codes) mod.Character(c, audio);
  mod.Mark(1.0, audio);
  mod.KeyDown(audio);
  auto sink = host::OpenAudioSink(path, rate);
  sink->Write(audio.data(), audio.size());
}

// Every code the demodulator finds in a WAV file.
std::vector<std::uint8_t> DecodeFile(const std::string& path, const platform::LineSettings& frame) {
  auto src = host::OpenAudioSource(path);
  modem::Demodulator demod(src->sampleRate(), modem::Tones{});
  demod.SetFrame(afsk::FrameOf(frame));
  std::vector<std::uint8_t> codes;
  std::vector<float> buf(4096);
  while (std::size_t n = src->Read(buf.data(), buf.size())) demod.Process(buf.data(), n, codes);
  demod.Flush(codes);
  return codes;
}

class AfskDeviceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    in = TempPath("in.wav");
    out = TempPath("out.wav");
    // LTRS R Y R Y ... in Baudot.
    for (int i = 0; i < 12; ++i) sent.push_back(i % 2 ? 0x15 : 0x0A);
    WriteRtty(in, sent, 45.45);
  }
  void TearDown() override {
    std::filesystem::remove(in);
    std::filesystem::remove(out);
  }

  // Audio in and out as named, transmit audio at 8000 Hz.
  afsk::AfskOptions Options(const std::string& audioIn, const std::string& audioOut) const {
    afsk::AfskOptions o;
    o.audioIn = audioIn;
    o.audioOut = audioOut;
    o.outputRate = 8000;
    return o;
  }

  std::unique_ptr<afsk::AfskDevice> MakeDevice() {
    auto d = std::make_unique<afsk::AfskDevice>(Options(in, out), time);
    d->Open();
    d->Configure(Baudot46());
    d->SetKeyingLines(0, kMcrRts | kMcrDtr);
    return d;
  }

  // Steps the simulated clock in 5 ms passes, servicing the device as the main loop would.
  void Run(afsk::AfskDevice& d, std::int64_t ms) {
    for (std::int64_t t = 0; t < ms; t += 5) {
      time.Advance(5);
      d.Service(driver);
    }
  }

  std::vector<std::uint8_t> Received() {
    std::vector<std::uint8_t> got;
    while (driver.BytesWaiting()) got.push_back(driver.ReadByte());
    return got;
  }

  platform::SimTime time;
  platform::Uart8250 uart{0x3F8, 1843200};
  platform::SerialDriver driver{"COM1", uart};
  std::string in, out;
  std::vector<std::uint8_t> sent;
};

TEST_F(AfskDeviceTest, WavInputIsDecodedAtTheSpeedItWouldPlay) {
  auto d = MakeDevice();
  // One second of lead-in mark: nothing yet.
  Run(*d, 900);
  EXPECT_TRUE(Received().empty());
  // A 45.45-baud character takes 165 ms; after one more second about six have arrived.
  Run(*d, 1000);
  const auto early = Received();
  EXPECT_GE(early.size(), 4u);
  EXPECT_LE(early.size(), 8u);
  Run(*d, 3000);
  auto all = early;
  for (std::uint8_t c : Received()) all.push_back(c);
  EXPECT_EQ(all, sent);
  const auto notices = d->TakeNotices();
  ASSERT_EQ(notices.size(), 1u);
  EXPECT_NE(notices[0].find("END OF"), std::string::npos);
}

TEST_F(AfskDeviceTest, KeyedTransmitterSendsTonesThatDecodeBack) {
  auto d = MakeDevice();
  d->SetModemControl(kMcrRts | kMcrDtr);
  ASSERT_TRUE(d->keyed());
  const std::vector<std::uint8_t> text = {0x1F, 0x14, 0x01, 0x10, 0x04, 0x14, 0x01, 0x10};  // LTRS THE THE
  for (std::uint8_t c : text) {
    while (!d->ReadyToSend()) Run(*d, 5);
    d->Send(c);
  }
  // The last character is handed over but still playing: not empty until its stop bits end.
  Run(*d, 5);
  EXPECT_FALSE(d->TransmitterEmpty());
  int waited = 0;
  while (!d->TransmitterEmpty() && waited < 2000) {
    Run(*d, 5);
    waited += 5;
  }
  EXPECT_TRUE(d->TransmitterEmpty());
  // A 46-baud, 7.5-bit frame lasts 163 ms; the wait for the last one cannot be much shorter.
  EXPECT_GE(waited, 100);
  d->SetModemControl(0);
  EXPECT_FALSE(d->keyed());
  Run(*d, 200);
  d.reset();  // closes the WAV file
  EXPECT_EQ(DecodeFile(out, Baudot46()), text);
}

// Never keyed: not a sample is written, and the output file is not even made.
TEST_F(AfskDeviceTest, UnkeyedBytesTakeTheirFrameTimeButMakeNoSound) {
  auto d = MakeDevice();
  d->Send(0x0A);
  Run(*d, 5);
  EXPECT_TRUE(d->ReadyToSend());
  EXPECT_FALSE(d->TransmitterEmpty());
  Run(*d, 200);
  EXPECT_TRUE(d->TransmitterEmpty());
  d.reset();
  EXPECT_FALSE(std::filesystem::exists(out));
}

TEST_F(AfskDeviceTest, SameLinesForBothDirectionsKeyWhileThereIsSomethingToSend) {
  afsk::AfskOptions o = Options(in, out);
  afsk::AfskDevice d(o, time);
  d.Open();
  d.Configure(Baudot46());
  d.SetKeyingLines(0, 0);
  EXPECT_FALSE(d.keyed());
  d.Send(0x0A);
  EXPECT_TRUE(d.keyed());
  Run(d, 600);
  EXPECT_TRUE(d.TransmitterEmpty());
  EXPECT_FALSE(d.keyed());
}

TEST_F(AfskDeviceTest, MissingAudioFileIsDeviceUnavailableWithTheReason) {
  afsk::AfskOptions o;
  o.audioIn = TempPath("missing.wav");
  o.audioOut = out;
  afsk::AfskDevice d(o, time);
  try {
    d.Open();
    FAIL() << "opened a missing file";
  } catch (const platform::DosError& e) {
    EXPECT_EQ(e.code(), platform::kDeviceUnavailable);
    EXPECT_NE(e.detail().find("audio in"), std::string::npos);
    EXPECT_NE(e.detail().find("missing.wav"), std::string::npos);
  }
}

TEST(AfskPttOption, AcceptsDeviceAndLine) {
  struct Case {
    const char* text;
    bool ok;
    const char* path;
    std::uint8_t line;
  };
  const Case cases[] = {
      {"/dev/ttyUSB1:rts", true, "/dev/ttyUSB1", kMcrRts},
      {"/dev/ttyS0:DTR", true, "/dev/ttyS0", kMcrDtr},
      {"/dev/ttyS0", false, "", 0},
      {"/dev/ttyS0:cts", false, "", 0},
      {":rts", false, "", 0},
  };
  for (const Case& c : cases) {
    afsk::AfskOptions o;
    std::string error;
    EXPECT_EQ(afsk::ParsePttOption(c.text, o, error), c.ok) << c.text;
    if (c.ok) {
      EXPECT_EQ(o.pttPath, c.path);
      EXPECT_EQ(o.pttLine, c.line);
    } else {
      EXPECT_FALSE(error.empty()) << c.text;
    }
  }
}

}  // namespace

namespace {

// A pseudo-terminal has no modem-control lines: keying through it is reported, and the tones
// still go out.
TEST_F(AfskDeviceTest, PttThatCannotBeSwitchedIsReportedAndAudioGoesOn) {
  const host::testing::PseudoTerminal pty(false);
  ASSERT_TRUE(pty.ok());
  afsk::AfskOptions o = Options(in, out);
  o.pttPath = pty.path();
  afsk::AfskDevice d(o, time);
  d.Open();
  d.Configure(Baudot46());
  d.SetKeyingLines(0, kMcrRts);
  d.SetModemControl(kMcrRts);
  d.Send(0x0A);
  Run(d, 400);
  const auto notices = d.TakeNotices();
  bool said = false;
  for (const auto& n : notices) said |= n.rfind("PTT ", 0) == 0 && n.find("NOT KEYED") != std::string::npos;
  EXPECT_TRUE(said);
  EXPECT_TRUE(d.TransmitterEmpty());
}

}  // namespace

namespace {

// ALSA's null device takes every sample at once and reports no delay: the unit must still
// feed it at the speed audio plays, not for ever, and count a character played only once its
// frame time has passed.
TEST_F(AfskDeviceTest, DeviceThatSwallowsSamplesIsFedAtPlaySpeed) {
  afsk::AfskOptions o = Options(in, "null");
  afsk::AfskDevice d(o, time);
  try {
    d.Open();
  } catch (const platform::DosError& e) {
    GTEST_SKIP() << "no ALSA null device: " << e.detail();
  }
  d.Configure(Baudot46());
  d.SetKeyingLines(0, kMcrRts);
  d.SetModemControl(kMcrRts);
  d.Send(0x0A);
  int waited = 0;
  while (!d.TransmitterEmpty() && waited < 2000) {
    Run(d, 5);
    waited += 5;
  }
  EXPECT_TRUE(d.TransmitterEmpty());
  EXPECT_GE(waited, 150);
}

}  // namespace

namespace {

// A capture device that never runs dry (ALSA's null device) gives at most half a second per
// service call, so the terminal's main loop goes on.
TEST_F(AfskDeviceTest, CaptureThatNeverRunsDryCannotHoldTheTerminal) {
  afsk::AfskOptions o = Options("null", out);
  afsk::AfskDevice d(o, time);
  try {
    d.Open();
  } catch (const platform::DosError& e) {
    GTEST_SKIP() << "no ALSA null device: " << e.detail();
  }
  d.Configure(Baudot46());
  Run(d, 50);
  EXPECT_TRUE(Received().empty());
  EXPECT_FALSE(d.demodulator().SignalPresent());
}

// Nor keep it busy: it is taken at the speed audio arrives, and between steps the terminal is
// told to wait rather than woken by a descriptor that is always ready.
TEST_F(AfskDeviceTest, CaptureThatNeverRunsDryIsTakenInRealTime) {
  afsk::AfskDevice d(Options("null", out), time);
  try {
    d.Open();
  } catch (const platform::DosError& e) {
    GTEST_SKIP() << "no ALSA null device: " << e.detail();
  }
  d.Configure(Baudot46());
  const double rate = 8000;  // the rate the options ask for; the null device takes any
  Run(d, 3000);
  const double taken = d.inputTaken();
  const double seconds = 3.0 * afsk::AfskDevice::kCaptureSpeedMargin + afsk::AfskDevice::kCaptureHeadStartSeconds;
  EXPECT_LE(taken, rate * seconds + 1);
  EXPECT_GE(taken, rate * 2.9);
  d.Service(driver);
  EXPECT_EQ(d.PollFd(), -1) << "a descriptor that is always ready would keep the terminal busy";
  const std::int64_t wait = d.MsUntilEvent();
  EXPECT_GT(wait, 0);
  EXPECT_LE(wait, afsk::AfskDevice::kInputStepMs + 1);
  // Once that wait is over there is a step to take.
  time.Advance(wait);
  d.Service(driver);
  EXPECT_GT(d.inputTaken(), taken);
}

}  // namespace

namespace {

// The radio keyed by CAT (hamlib's dummy radio in this process, through the worker that keeps
// its calls off the loop): on with the transmit pattern, off once the ramp down has played,
// and off when the unit goes while keyed.
TEST_F(AfskDeviceTest, RadioPttFollowsTheTransmitter) {
  host::RigOptions radio;
  radio.model = host::kRigModelDummy;
  auto rig = std::make_shared<host::RigWorker>(std::make_unique<host::Rig>(radio));
  // What the radio confirmed, once the worker has had a moment to ask it.
  auto confirmed = [&rig] {
    for (int i = 0; i < 300 && !rig->ConfirmedPtt(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    return rig->ConfirmedPtt();
  };
  auto d = std::make_unique<afsk::AfskDevice>(Options(in, out), time, std::make_unique<host::RigPtt>(rig));
  d->Open();
  d->Configure(Baudot46());
  d->SetKeyingLines(0, kMcrRts);
  EXPECT_EQ(confirmed(), false);
  d->SetModemControl(kMcrRts);
  EXPECT_EQ(confirmed(), true);
  d->Send(0x0A);
  Run(*d, 400);
  EXPECT_EQ(confirmed(), true) << "released while still in Transmit";
  d->SetModemControl(0);
  Run(*d, 100);
  EXPECT_EQ(confirmed(), false);
  EXPECT_FALSE(d->PttInDoubt());
  EXPECT_TRUE(d->TakeNotices().empty());

  d->SetModemControl(kMcrRts);
  ASSERT_EQ(confirmed(), true);
  d.reset();
  EXPECT_EQ(confirmed(), false) << "left keyed by a unit that went away";
  EXPECT_EQ(rig->Finish(1000), "");
}

// What the output may not overwrite is refused at opening and left as it was; a new file is
// made only when the transmitter is first keyed.
TEST_F(AfskDeviceTest, OutputThatWouldDestroyAFileIsRefusedAndUntouched) {
  const std::string parms = TempPath("MYPARMS.RTY");
  const std::string link = TempPath("same.wav");
  {
    std::ofstream f(parms, std::ios::binary);
    f << "TIME=UTC\r\n";
  }
  std::filesystem::create_symlink(in, link);
  const auto inSize = std::filesystem::file_size(in);
  struct Case {
    const char* what;
    std::string output;
    const char* said;
  };
  const Case cases[] = {
      {"the input itself", in, "audio input as well"},
      {"the input by another name", link, "audio input as well"},
      {"a parameter file", parms, "not a WAV file"},
      {"a folder that is not there", TempPath("nowhere/out.wav"), "nowhere"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    afsk::AfskDevice d(Options(in, c.output), time);
    try {
      d.Open();
      ADD_FAILURE() << "opened";
    } catch (const platform::DosError& e) {
      EXPECT_EQ(e.code(), platform::kDeviceUnavailable);
      EXPECT_NE(e.detail().find(c.said), std::string::npos) << e.detail();
    }
  }
  EXPECT_EQ(std::filesystem::file_size(in), inSize);
  std::ifstream f(parms, std::ios::binary);
  const std::string kept((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
  EXPECT_EQ(kept, "TIME=UTC\r\n");
  std::filesystem::remove(parms);
  std::filesystem::remove(link);

  auto d = MakeDevice();
  Run(*d, 100);
  EXPECT_FALSE(std::filesystem::exists(out)) << "made before the first transmission";
  d->SetModemControl(kMcrRts | kMcrDtr);
  EXPECT_TRUE(std::filesystem::exists(out));
}

// Receive only (FSK sends elsewhere): no output is opened, not even a named one.
TEST_F(AfskDeviceTest, ReceiveOnlyOpensNoOutput) {
  afsk::AfskOptions o = Options(in, in);
  o.receiveOnly = true;
  const auto inSize = std::filesystem::file_size(in);
  afsk::AfskDevice d(o, time);
  d.Open();
  d.Configure(Baudot46());
  d.SetKeyingLines(0, kMcrRts);
  d.SetModemControl(kMcrRts);
  Run(d, 5000);  // the whole file: one second of mark, the text, one second of mark
  EXPECT_EQ(Received(), sent);
  EXPECT_EQ(std::filesystem::file_size(in), inSize);
}

}  // namespace

namespace {

// A WAV header with an absurd rate is refused at opening, at once, instead of setting up
// filters for it.
TEST_F(AfskDeviceTest, InputRateTheModemCannotTakeIsRefused) {
  const std::string odd = TempPath("odd-rate.wav");
  for (double rate : {2147483647.0, 3000.0}) {
    SCOPED_TRACE(rate);
    {
      auto sink = host::OpenAudioSink(odd, rate);
      const float silence[4] = {};
      sink->Write(silence, 4);
    }
    afsk::AfskDevice d(Options(odd, out), time);
    try {
      d.Open();
      ADD_FAILURE() << "opened";
    } catch (const platform::DosError& e) {
      EXPECT_EQ(e.code(), platform::kDeviceUnavailable);
      EXPECT_NE(e.detail().find("sample rate"), std::string::npos) << e.detail();
      EXPECT_NE(e.detail().find("odd-rate.wav"), std::string::npos) << e.detail();
    }
  }
  std::filesystem::remove(odd);
}

}  // namespace
