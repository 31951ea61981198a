// The radio through hamlib: its dummy radio in this process, and a rigctld on 127.0.0.1 that
// the tests start and stop themselves; the command-line forms of the radio options.
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "host/rig.h"
#include "host/rig_testing.h"
#include "host/testing.h"
#include "platform/clock.h"

namespace {

using host::Rig;
using host::RigOptions;
using SteadyClock = std::chrono::steady_clock;

// What hamlib itself says the radio's PTT is.
std::optional<bool> NativePtt(const Rig& rig) { return host::testing::RadioKeyed(rig); }

RigOptions Dummy() {
  RigOptions o;
  o.model = host::kRigModelDummy;
  return o;
}

TEST(RigDummy, PttKeysAndReleasesTheRadio) {
  platform::SimTime time;
  Rig rig(Dummy(), time);
  EXPECT_EQ(NativePtt(rig), false);
  EXPECT_EQ(rig.Ptt(true), "");
  EXPECT_TRUE(rig.keyed());
  EXPECT_EQ(NativePtt(rig), true);
  EXPECT_EQ(rig.Ptt(false), "");
  EXPECT_FALSE(rig.keyed());
  EXPECT_EQ(NativePtt(rig), false);
}

TEST(RigDummy, ReadsTheDialAndModeSetThroughHamlib) {
  platform::SimTime time;
  Rig rig(Dummy(), time);
  ASSERT_TRUE(host::testing::TuneRadio(rig, 14085000));
  ASSERT_TRUE(host::testing::SetRadioMode(rig, "PKTUSB"));
  const host::RigReading& r = rig.ReadNow();
  EXPECT_EQ(r.error, "");
  ASSERT_TRUE(r.hz);
  EXPECT_DOUBLE_EQ(*r.hz, 14085000);
  EXPECT_EQ(r.mode, "PKTUSB");
  EXPECT_EQ(r.atMs, time.MonotonicMs());
}

// The terminal looks at the dial on every pass; the radio is asked at most once per interval.
TEST(RigDummy, DialIsReadAtThePollRateNotOnEveryLook) {
  platform::SimTime time;
  Rig rig(Dummy(), time);
  ASSERT_TRUE(host::testing::TuneRadio(rig, 7040000));
  EXPECT_DOUBLE_EQ(rig.Reading().hz.value_or(0), 7040000);
  ASSERT_TRUE(host::testing::TuneRadio(rig, 7045000));
  time.Advance(Rig::kPollMs - 1);
  EXPECT_DOUBLE_EQ(rig.Reading().hz.value_or(0), 7040000) << "read again before the interval";
  EXPECT_EQ(rig.MsUntilPoll(), 1);
  time.Advance(1);
  EXPECT_DOUBLE_EQ(rig.Reading().hz.value_or(0), 7045000);
}

TEST(RigDummy, TuningThroughTheClassShowsAtTheNextLook) {
  platform::SimTime time;
  Rig rig(Dummy(), time);
  rig.Reading();
  EXPECT_EQ(rig.SetFrequency(21080000), "");
  EXPECT_EQ(rig.SetMode("RTTY"), "");
  EXPECT_DOUBLE_EQ(rig.Reading().hz.value_or(0), 21080000);
  EXPECT_EQ(rig.Reading().mode, "RTTY");
  EXPECT_NE(rig.SetMode("NOSUCHMODE"), "");
}

// The push-to-talk adapter shares the radio with the dial reader and releases what it keyed.
TEST(RigDummy, PttAdapterReleasesWhenItGoes) {
  platform::SimTime time;
  auto rig = std::make_shared<Rig>(Dummy(), time);
  {
    host::RigPtt ptt(rig);
    EXPECT_EQ(ptt.Name(), "rig 1");
    EXPECT_EQ(ptt.Key(true), "");
    EXPECT_EQ(NativePtt(*rig), true);
  }
  EXPECT_FALSE(rig->keyed());
  EXPECT_EQ(NativePtt(*rig), false);
}

TEST(RigDummy, RefusalsCarryHamlibsReason) {
  platform::SimTime time;
  struct Case {
    const char* what;
    RigOptions options;
    const char* expected;  // part of the message
  };
  RigOptions noModel;
  noModel.model = 999999;
  RigOptions badToken = Dummy();
  badToken.conf = {{"no_such_token", "1"}};
  RigOptions badPttType = Dummy();
  badPttType.conf = {{"ptt_type", "SMOKE"}};
  RigOptions noCm108 = Dummy();
  std::string error;
  ASSERT_TRUE(host::ParseRigPttOption("cm108:/nonexistent/hidraw9", noCm108, error)) << error;
  RigOptions noSpeed = Dummy();  // the dummy has no serial port to set a speed on
  noSpeed.serialSpeed = 9600;
  const std::vector<Case> cases = {
      {"unknown model", noModel, "no radio model 999999"},
      {"unknown token", badToken, "no setting 'no_such_token'"},
      {"bad PTT type", badPttType, "ptt_type=SMOKE"},
      {"missing CM108", noCm108, "/nonexistent/hidraw9"},
      {"speed on a radio without a serial port", noSpeed, "serial_speed"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    try {
      Rig rig(c.options, time);
      ADD_FAILURE() << "opened";
    } catch (const host::RigError& e) {
      EXPECT_NE(std::string(e.what()).find(c.expected), std::string::npos) << e.what();
    }
  }
}

// --- rigctld ---------------------------------------------------------------------------------

// hamlib's rigctld serving its dummy radio on 127.0.0.1, for as long as the object lives.
class Rigctld {
 public:
  // `extra` are further rigctld arguments ("-P", "RIG" lets the dummy be keyed).
  explicit Rigctld(std::vector<std::string> extra = {"-P", "RIG"}) {
    for (int attempt = 0; attempt < 3 && !running(); ++attempt) Start(extra);
  }
  Rigctld(const Rigctld&) = delete;
  Rigctld& operator=(const Rigctld&) = delete;

  bool running() const { return held_ && held_->ok(); }
  int port() const { return port_; }
  std::string address() const { return "127.0.0.1:" + std::to_string(port_); }

  // Ends it and waits (boundedly) until it has gone.
  void Stop() {
    held_.reset();
    if (process_) process_->Stop();
    process_.reset();
  }

  // Runs hamlib's rigctl against this rigctld; its last output line.
  std::string Rigctl(const std::string& command) const {
    return host::testing::LastOutputLine("timeout 5 rigctl -m 2 -r " + address() + " " + command + " 2>/dev/null");
  }

 private:
  void Start(const std::vector<std::string>& extra) {
    Stop();
    port_ = host::testing::FreeLocalPort();
    std::vector<std::string> args = {"rigctld", "-m", "1", "-T", "127.0.0.1", "-t", std::to_string(port_)};
    args.insert(args.end(), extra.begin(), extra.end());
    process_ = std::make_unique<host::testing::ChildProcess>(args);
    const auto until = SteadyClock::now() + std::chrono::seconds(5);
    while (SteadyClock::now() < until && process_->running()) {
      // rigctld closes its radio when its last client leaves, and a client that comes just
      // then is cut off; the connection that found it listening stays until the end.
      held_ = std::make_unique<host::testing::LocalConnection>(port_);
      if (held_->ok()) return;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    Stop();  // it ended (the port was taken) or never listened
  }

  std::unique_ptr<host::testing::ChildProcess> process_;
  std::unique_ptr<host::testing::LocalConnection> held_;
  int port_ = 0;
};

RigOptions Network(const Rigctld& d) {
  RigOptions o;
  std::string error;
  EXPECT_TRUE(host::ParseRigctldOption(d.address(), o, error)) << error;
  return o;
}

TEST(RigRigctld, PttThroughTheNetworkDaemon) {
  Rigctld daemon;
  ASSERT_TRUE(daemon.running()) << "rigctld would not start (scripts/install-deps.sh --dev installs it)";
  platform::SimTime time;
  Rig rig(Network(daemon), time);
  EXPECT_EQ(rig.Name(), "rigctld " + daemon.address());
  EXPECT_EQ(rig.Ptt(true), "");
  EXPECT_EQ(daemon.Rigctl("t"), "1");
  EXPECT_EQ(rig.Ptt(false), "");
  EXPECT_EQ(daemon.Rigctl("t"), "0");
}

TEST(RigRigctld, ReadsTheDialAnotherClientTuned) {
  Rigctld daemon;
  ASSERT_TRUE(daemon.running());
  platform::SimTime time;
  Rig rig(Network(daemon), time);
  daemon.Rigctl("F 10142000");
  daemon.Rigctl("M PKTUSB 3000");
  const host::RigReading& r = rig.ReadNow();
  EXPECT_EQ(r.error, "");
  EXPECT_DOUBLE_EQ(r.hz.value_or(0), 10142000);
  EXPECT_EQ(r.mode, "PKTUSB");
}

TEST(RigRigctld, DestroyingAKeyedRigReleasesPtt) {
  Rigctld daemon;
  ASSERT_TRUE(daemon.running());
  platform::SimTime time;
  {
    Rig rig(Network(daemon), time);
    ASSERT_EQ(rig.Ptt(true), "");
    ASSERT_EQ(daemon.Rigctl("t"), "1");
  }
  EXPECT_EQ(daemon.Rigctl("t"), "0");
}

// A radio that cannot key says why, through the daemon; the class goes on.
TEST(RigRigctld, RefusedPttIsReportedNotFatal) {
  Rigctld daemon(std::vector<std::string>{});  // the dummy without a PTT type: keying is refused
  ASSERT_TRUE(daemon.running());
  platform::SimTime time;
  Rig rig(Network(daemon), time);
  EXPECT_NE(rig.Ptt(true), "");
  EXPECT_EQ(rig.ReadNow().error, "");
}

TEST(RigRigctld, RefusedConnectionSaysWhere) {
  const int port = host::testing::FreeLocalPort();
  ASSERT_GT(port, 0);
  RigOptions o;
  std::string error;
  ASSERT_TRUE(host::ParseRigctldOption("127.0.0.1:" + std::to_string(port), o, error));
  platform::SimTime time;
  try {
    Rig rig(o, time);
    FAIL() << "connected to a port nobody listens on";
  } catch (const host::RigError& e) {
    const std::string text = e.what();
    EXPECT_NE(text.find("rigctld 127.0.0.1:" + std::to_string(port)), std::string::npos) << text;
    EXPECT_NE(text.find("IO error"), std::string::npos) << text;
    EXPECT_NE(text.find("connect"), std::string::npos) << text;
  }
}

// A daemon that goes away leaves the last dial reading with the reason it is old; the reads
// that follow come ever more seldom.
TEST(RigRigctld, FailedReadKeepsTheLastDialAndBacksOff) {
  Rigctld daemon;
  ASSERT_TRUE(daemon.running());
  platform::SimTime time;
  RigOptions o = Network(daemon);
  o.conf = {{"timeout", "200"}, {"retry", "0"}};
  Rig rig(o, time);
  daemon.Rigctl("F 3585000");
  ASSERT_DOUBLE_EQ(rig.ReadNow().hz.value_or(0), 3585000);
  daemon.Stop();
  time.Advance(Rig::kPollMs);
  const host::RigReading& r = rig.Reading();
  EXPECT_NE(r.error, "");
  EXPECT_DOUBLE_EQ(r.hz.value_or(0), 3585000);
  EXPECT_EQ(rig.MsUntilPoll(), Rig::kFailedPollMs);

  // Each further failure waits twice as long, up to the longest wait.
  std::vector<std::int64_t> waits;
  for (int i = 0; i < 6; ++i) {
    time.Advance(rig.MsUntilPoll());
    EXPECT_NE(rig.Reading().error, "");
    waits.push_back(rig.MsUntilPoll());
  }
  EXPECT_EQ(waits, (std::vector<std::int64_t>{10000, 20000, 40000, 60000, 60000, 60000}));
  // Looking in between asks the radio nothing.
  const std::int64_t at = rig.Reading().atMs;
  time.Advance(Rig::kMaxFailedPollMs - 1);
  EXPECT_EQ(rig.Reading().atMs, at);
}

// --- options --------------------------------------------------------------------------------

TEST(RigOptions, CommandLineForms) {
  struct Case {
    const char* option;
    std::string text;
    bool ok;
    int model;
    std::string port;
    int speed;
    std::vector<std::pair<std::string, std::string>> conf;
  };
  using Conf = std::vector<std::pair<std::string, std::string>>;
  const std::vector<Case> cases = {
      {"rig", "1035", true, 1035, "", 0, {}},
      {"rig", "0", false, 0, "", 0, {}},
      {"rig", "ic7300", false, 0, "", 0, {}},
      {"rig", "-3", false, 0, "", 0, {}},
      {"port", "/dev/ttyUSB0", true, 0, "/dev/ttyUSB0", 0, {}},
      {"port", "/dev/ttyUSB0:38400", true, 0, "/dev/ttyUSB0", 38400, {}},
      // A by-path name keeps its colons; only a final all-digit part is a speed.
      {"port", "/dev/serial/by-path/pci-0000:00:14.0-usb-0:2:1.0-port0", true, 0,
       "/dev/serial/by-path/pci-0000:00:14.0-usb-0:2:1.0-port0", 0, {}},
      {"port", "/dev/ttyUSB0:0", false, 0, "", 0, {}},
      {"port", ":9600", false, 0, "", 0, {}},
      {"rigctld", "localhost", true, 2, "localhost:4532", 0, {}},
      {"rigctld", "192.168.1.5:4533", true, 2, "192.168.1.5:4533", 0, {}},
      {"rigctld", "[::1]:4600", true, 2, "[::1]:4600", 0, {}},
      {"rigctld", "::1", true, 2, "[::1]:4532", 0, {}},
      {"rigctld", "host:0", false, 0, "", 0, {}},
      {"rigctld", "host:65536", false, 0, "", 0, {}},
      {"rigctld", "host:port", false, 0, "", 0, {}},
      {"rigctld", ":4532", false, 0, "", 0, {}},
      {"ptt", "cat", true, 0, "", 0, Conf{{"ptt_type", "RIG"}}},
      {"ptt", "CAT", true, 0, "", 0, Conf{{"ptt_type", "RIG"}}},
      {"ptt", "none", true, 0, "", 0, Conf{{"ptt_type", "None"}}},
      {"ptt", "cm108", true, 0, "", 0, Conf{{"ptt_type", "CM108"}, {"ptt_pathname", "/dev/hidraw0"}}},
      {"ptt", "cm108:/dev/hidraw2", true, 0, "", 0, Conf{{"ptt_type", "CM108"}, {"ptt_pathname", "/dev/hidraw2"}}},
      {"ptt", "cm108:/dev/hidraw2:3", true, 0, "", 0,
       Conf{{"ptt_type", "CM108"}, {"ptt_pathname", "/dev/hidraw2"}, {"ptt_bitnum", "3"}}},
      {"ptt", "rts", true, 0, "", 0, Conf{{"ptt_type", "RTS"}}},
      {"ptt", "dtr:/dev/ttyS1", true, 0, "", 0, Conf{{"ptt_type", "DTR"}, {"ptt_pathname", "/dev/ttyS1"}}},
      {"ptt", "cat:/dev/ttyS1", false, 0, "", 0, {}},
      {"ptt", "rts:", false, 0, "", 0, {}},
      {"ptt", "vox", false, 0, "", 0, {}},
      {"conf", "timeout=500", true, 0, "", 0, Conf{{"timeout", "500"}}},
      {"conf", "ptt_type=CM108,ptt_pathname=/dev/hidraw1", true, 0, "", 0,
       Conf{{"ptt_type", "CM108"}, {"ptt_pathname", "/dev/hidraw1"}}},
      {"conf", "post_write_delay=", true, 0, "", 0, Conf{{"post_write_delay", ""}}},
      {"conf", "timeout", false, 0, "", 0, {}},
      {"conf", "a=1,,b=2", false, 0, "", 0, {}},
      {"conf", "=5", false, 0, "", 0, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.option) + " " + c.text);
    RigOptions o;
    std::string error;
    const std::string opt = c.option;
    const bool ok = opt == "rig"       ? host::ParseRigModelOption(c.text, o, error)
                    : opt == "port"    ? host::ParseRigPortOption(c.text, o, error)
                    : opt == "rigctld" ? host::ParseRigctldOption(c.text, o, error)
                    : opt == "ptt"     ? host::ParseRigPttOption(c.text, o, error)
                                       : host::ParseRigConfOption(c.text, o, error);
    EXPECT_EQ(ok, c.ok);
    if (!c.ok) {
      EXPECT_NE(error.find(c.option), std::string::npos) << error;
      EXPECT_EQ(o.model, 0);
      EXPECT_EQ(o.port, "");
      EXPECT_TRUE(o.conf.empty());
      continue;
    }
    EXPECT_EQ(o.model, c.model);
    EXPECT_EQ(o.port, c.port);
    EXPECT_EQ(o.serialSpeed, c.speed);
    EXPECT_EQ(o.conf, c.conf);
  }
}

// A later --rig-ptt or --rig-conf overrides a token given earlier, wherever it stood.
TEST(RigOptions, LaterTokenReplacesEarlier) {
  RigOptions o;
  std::string error;
  ASSERT_TRUE(host::ParseRigConfOption("ptt_type=RTS,timeout=900", o, error));
  ASSERT_TRUE(host::ParseRigPttOption("cat", o, error));
  const std::vector<std::pair<std::string, std::string>> want = {{"timeout", "900"}, {"ptt_type", "RIG"}};
  EXPECT_EQ(o.conf, want);
}

}  // namespace
