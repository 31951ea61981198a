// The radio through hamlib: its dummy radio in this process, and a rigctld on 127.0.0.1 that
// the tests start, stop, pause and restart themselves; the worker thread that keeps every call
// to the radio off the terminal's loop; the command-line forms of the radio options.
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "host/rig.h"
#include "host/rig_testing.h"
#include "host/rig_worker.h"
#include "host/testing.h"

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

// `done` turns true within `ms` milliseconds (the worker's thread does its work meanwhile).
bool Eventually(const std::function<bool()>& done, int ms = 3000) {
  const auto until = SteadyClock::now() + std::chrono::milliseconds(ms);
  while (!done()) {
    if (SteadyClock::now() > until) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return true;
}

// How many of `notices` hold `text`.
int Count(const std::vector<std::string>& notices, const std::string& text) {
  int n = 0;
  for (const auto& t : notices) n += t.find(text) != std::string::npos;
  return n;
}

TEST(RigDummy, PttKeysAndReleasesTheRadio) {
  Rig rig(Dummy());
  EXPECT_EQ(NativePtt(rig), false);
  EXPECT_EQ(rig.Ptt(true).error, "");
  EXPECT_TRUE(rig.keyed());
  EXPECT_EQ(NativePtt(rig), true);
  EXPECT_EQ(rig.Ptt(false).error, "");
  EXPECT_FALSE(rig.keyed());
  EXPECT_EQ(NativePtt(rig), false);
}

TEST(RigDummy, ReadsTheDialAndModeSetThroughHamlib) {
  Rig rig(Dummy());
  ASSERT_TRUE(host::testing::TuneRadio(rig, 14085000));
  ASSERT_TRUE(host::testing::SetRadioMode(rig, "PKTUSB"));
  const host::RigReading r = rig.ReadDial();
  EXPECT_EQ(r.outcome.error, "");
  ASSERT_TRUE(r.hz);
  EXPECT_DOUBLE_EQ(*r.hz, 14085000);
  EXPECT_EQ(r.mode, "PKTUSB");
}

TEST(RigDummy, TuningThroughTheClassShowsAtTheNextRead) {
  Rig rig(Dummy());
  EXPECT_TRUE(rig.SetFrequency(21080000).ok());
  EXPECT_TRUE(rig.SetMode("RTTY").ok());
  EXPECT_DOUBLE_EQ(rig.ReadDial().hz.value_or(0), 21080000);
  EXPECT_EQ(rig.ReadDial().mode, "RTTY");
  const host::RigOutcome refused = rig.SetMode("NOSUCHMODE");
  EXPECT_NE(refused.error, "");
  EXPECT_FALSE(refused.linkDown);
}

// The worker does what is asked on its own thread: keys, unkeys, tunes and reads the dial, and
// the push-to-talk adapter releases what it keyed when it goes.
TEST(RigWorker, KeysTunesAndReadsOnItsThread) {
  host::RigTiming timing;
  timing.pollMs = 50;
  auto worker = std::make_shared<host::RigWorker>(std::make_unique<Rig>(Dummy()), timing);
  EXPECT_EQ(worker->Name(), "rig 1");
  host::RigRadioInfo dial(worker);
  // hamlib's dummy starts at 145 MHz.
  EXPECT_TRUE(Eventually([&] { return dial.DialHz().value_or(0) == 145000000; }));
  worker->SetDial(14083000);
  EXPECT_TRUE(Eventually([&] { return dial.DialHz().value_or(0) == 14083000; }));
  {
    host::RigPtt ptt(worker);
    EXPECT_EQ(ptt.Name(), "rig 1");
    EXPECT_EQ(ptt.Key(true), "");
    EXPECT_TRUE(Eventually([&] { return worker->ConfirmedPtt() == true; }));
    EXPECT_FALSE(ptt.ReleaseInDoubt());
  }
  EXPECT_TRUE(Eventually([&] { return worker->ConfirmedPtt() == false; })) << "left keyed by an adapter that went";
  EXPECT_FALSE(worker->ReleaseInDoubt());
  EXPECT_TRUE(dial.TakeNotices().empty());
  EXPECT_EQ(worker->Finish(1000), "");
}

TEST(RigDummy, RefusalsCarryHamlibsReason) {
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
      Rig rig(c.options);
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
  explicit Rigctld(std::vector<std::string> extra = {"-P", "RIG"}) : extra_(std::move(extra)) {
    for (int attempt = 0; attempt < 3 && !running(); ++attempt) Start(host::testing::FreeLocalPort());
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
  // Starts it again on the same port, as a daemon restarted by its owner.
  void Restart() {
    Stop();
    Start(port_);
  }
  // Stops it where it stands, and lets it go on: a daemon that hangs.
  void Pause() { process_->Pause(); }
  void Resume() { process_->Resume(); }

  // Runs hamlib's rigctl against this rigctld; its last output line.
  std::string Rigctl(const std::string& command) const {
    return host::testing::LastOutputLine("timeout 5 rigctl -m 2 -r " + address() + " " + command + " 2>/dev/null");
  }

 private:
  void Start(int port) {
    Stop();
    port_ = port;
    std::vector<std::string> args = {"rigctld", "-m", "1", "-T", "127.0.0.1", "-t", std::to_string(port_)};
    args.insert(args.end(), extra_.begin(), extra_.end());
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

  std::vector<std::string> extra_;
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
  Rig rig(Network(daemon));
  EXPECT_EQ(rig.Name(), "rigctld " + daemon.address());
  EXPECT_TRUE(rig.Ptt(true).ok());
  EXPECT_EQ(daemon.Rigctl("t"), "1");
  EXPECT_TRUE(rig.Ptt(false).ok());
  EXPECT_EQ(daemon.Rigctl("t"), "0");
}

TEST(RigRigctld, ReadsTheDialAnotherClientTuned) {
  Rigctld daemon;
  ASSERT_TRUE(daemon.running());
  Rig rig(Network(daemon));
  daemon.Rigctl("F 10142000");
  daemon.Rigctl("M PKTUSB 3000");
  const host::RigReading r = rig.ReadDial();
  EXPECT_EQ(r.outcome.error, "");
  EXPECT_DOUBLE_EQ(r.hz.value_or(0), 10142000);
  EXPECT_EQ(r.mode, "PKTUSB");
}

TEST(RigRigctld, DestroyingAKeyedRigReleasesPtt) {
  Rigctld daemon;
  ASSERT_TRUE(daemon.running());
  {
    Rig rig(Network(daemon));
    ASSERT_TRUE(rig.Ptt(true).ok());
    ASSERT_EQ(daemon.Rigctl("t"), "1");
  }
  EXPECT_EQ(daemon.Rigctl("t"), "0");
}

// A radio that cannot key says why, through the daemon; the class goes on.
TEST(RigRigctld, RefusedPttIsReportedNotFatal) {
  Rigctld daemon(std::vector<std::string>{});  // the dummy without a PTT type: keying is refused
  ASSERT_TRUE(daemon.running());
  Rig rig(Network(daemon));
  const host::RigOutcome refused = rig.Ptt(true);
  EXPECT_NE(refused.error, "");
  EXPECT_FALSE(refused.linkDown) << "a refusal is no lost link";
  EXPECT_FALSE(rig.keyed());
  EXPECT_TRUE(rig.ReadDial().outcome.ok());
}

TEST(RigRigctld, RefusedConnectionSaysWhere) {
  const int port = host::testing::FreeLocalPort();
  ASSERT_GT(port, 0);
  RigOptions o;
  std::string error;
  ASSERT_TRUE(host::ParseRigctldOption("127.0.0.1:" + std::to_string(port), o, error));
  try {
    Rig rig(o);
    FAIL() << "connected to a port nobody listens on";
  } catch (const host::RigError& e) {
    const std::string text = e.what();
    EXPECT_NE(text.find("rigctld 127.0.0.1:" + std::to_string(port)), std::string::npos) << text;
    EXPECT_NE(text.find("IO error"), std::string::npos) << text;
    EXPECT_NE(text.find("connect"), std::string::npos) << text;
  }
}

// A daemon that goes away: the dial becomes unknown at once (never its last value), the loss
// is said once however often the worker tries again, and the daemon started again is found by
// itself and said once.
TEST(RigWorker, LostDaemonLeavesTheDialUnknownAndIsFoundAgain) {
  Rigctld daemon;
  ASSERT_TRUE(daemon.running());
  host::RigTiming timing;
  timing.pollMs = 50;
  timing.firstReconnectMs = 50;
  timing.maxReconnectMs = 200;
  host::RigWorker worker(std::make_unique<Rig>(Network(daemon)), timing);
  daemon.Rigctl("F 3585000");
  ASSERT_TRUE(Eventually([&] { return worker.Dial().hz.value_or(0) == 3585000; }));

  daemon.Stop();
  EXPECT_TRUE(Eventually([&] { return !worker.Dial().hz; })) << "a lost radio's dial shown as its last value";
  std::vector<std::string> notices;
  // Long enough for several tries at the longest spacing.
  const auto until = SteadyClock::now() + std::chrono::milliseconds(1000);
  while (SteadyClock::now() < until) {
    for (auto& n : worker.TakeNotices()) notices.push_back(n);
    EXPECT_FALSE(worker.Dial().hz);
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  EXPECT_EQ(Count(notices, "RADIO rigctld " + daemon.address() + " LOST: "), 1);
  EXPECT_EQ(notices.size(), 1u);

  daemon.Restart();
  ASSERT_TRUE(daemon.running());
  daemon.Rigctl("F 7040000");
  EXPECT_TRUE(Eventually([&] { return worker.Dial().hz.value_or(0) == 7040000; }));
  notices = worker.TakeNotices();
  EXPECT_EQ(Count(notices, "RADIO rigctld " + daemon.address() + " BACK"), 1);
  EXPECT_EQ(notices.size(), 1u);
  EXPECT_EQ(worker.Finish(1000), "");
}

// A daemon that stops answering while the radio is keyed: no request waits on it, the stall is
// said once, the release stays in doubt, and the worker gives up within the time it is given,
// saying why the release was not confirmed. Once the daemon answers again the release goes
// through.
TEST(RigWorker, HungDaemonNeverHoldsTheCaller) {
  Rigctld daemon;
  ASSERT_TRUE(daemon.running());
  host::RigTiming timing;
  timing.pollMs = 100;
  timing.slowMs = 300;
  auto worker = std::make_unique<host::RigWorker>(std::make_unique<Rig>(Network(daemon)), timing);
  worker->Key();
  ASSERT_TRUE(Eventually([&] { return worker->ConfirmedPtt() == true; }));
  ASSERT_EQ(daemon.Rigctl("t"), "1");

  daemon.Pause();
  std::vector<std::string> notices;
  auto slowest = std::chrono::nanoseconds(0);
  const auto until = SteadyClock::now() + std::chrono::milliseconds(2500);
  bool unkeyed = false;
  while (SteadyClock::now() < until) {
    const auto start = SteadyClock::now();
    if (!unkeyed && SteadyClock::now() > until - std::chrono::milliseconds(2000)) {
      worker->Unkey();
      unkeyed = true;
    }
    worker->Dial();
    worker->ReleaseInDoubt();
    for (auto& n : worker->TakeNotices()) notices.push_back(n);
    slowest = std::max(slowest, SteadyClock::now() - start);
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  EXPECT_LT(slowest, std::chrono::milliseconds(50)) << "a request waited on the radio";
  EXPECT_EQ(Count(notices, "NOT ANSWERING"), 1);
  EXPECT_TRUE(worker->ReleaseInDoubt());
  EXPECT_FALSE(worker->Dial().hz);

  const auto finishing = SteadyClock::now();
  const std::string why = worker->Finish(500);
  EXPECT_LT(SteadyClock::now() - finishing, std::chrono::milliseconds(700));
  EXPECT_NE(why.find("PTT rigctld " + daemon.address() + " NOT RELEASED"), std::string::npos) << why;
  worker.reset();
  daemon.Resume();
}

// A daemon gone while the radio is keyed, just as the program ends: the release and the link
// get one try each and the end is not held for the rest of the time it was given.
TEST(RigWorker, GoneDaemonDoesNotHoldTheEnd) {
  Rigctld daemon;
  ASSERT_TRUE(daemon.running());
  host::RigWorker worker(std::make_unique<Rig>(Network(daemon)), host::RigTiming{});
  worker.Key();
  ASSERT_TRUE(Eventually([&] { return worker.ConfirmedPtt() == true; }));
  daemon.Stop();
  const auto finishing = SteadyClock::now();
  const std::string why = worker.Finish(5000);
  EXPECT_LT(SteadyClock::now() - finishing, std::chrono::milliseconds(2500))
      << "the end waited for a radio that is gone";
  EXPECT_NE(why.find("PTT rigctld " + daemon.address() + " NOT RELEASED"), std::string::npos) << why;
}

// A daemon that answers late, but answers: the release is tried again until it is confirmed.
TEST(RigWorker, ReleaseIsRetriedUntilConfirmed) {
  Rigctld daemon;
  ASSERT_TRUE(daemon.running());
  host::RigTiming timing;
  timing.pollMs = 100;
  timing.firstReconnectMs = 100;
  timing.maxReconnectMs = 300;
  host::RigWorker worker(std::make_unique<Rig>(Network(daemon)), timing);
  worker.Key();
  ASSERT_TRUE(Eventually([&] { return worker.ConfirmedPtt() == true; }));
  daemon.Pause();
  worker.Unkey();
  EXPECT_TRUE(Eventually([&] { return worker.ReleaseInDoubt(); }, 4000));
  std::this_thread::sleep_for(std::chrono::milliseconds(2000));
  EXPECT_TRUE(worker.ReleaseInDoubt()) << "a release never confirmed was forgotten";
  daemon.Resume();
  EXPECT_TRUE(Eventually([&] { return worker.ConfirmedPtt() == false; }, 8000));
  EXPECT_FALSE(worker.ReleaseInDoubt());
  EXPECT_EQ(daemon.Rigctl("t"), "0");
  EXPECT_EQ(worker.Finish(1000), "");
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
      {"port",
       "/dev/serial/by-path/pci-0000:00:14.0-usb-0:2:1.0-port0",
       true,
       0,
       "/dev/serial/by-path/pci-0000:00:14.0-usb-0:2:1.0-port0",
       0,
       {}},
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
