// Faults a running station meets, driven through the main loop: a disk that fills up under a
// capture, a printer that fails, a serial line that overflows or whose device goes away and
// comes back, a file that disappears or cannot be read while it is being sent.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <utility>

#include "boot.h"
#include "capture_text.h"
#include "common/capture_file.h"
#include "host/host_files.h"
#include "host/testing.h"
#include "platform/loop_device.h"
#include "term/core/errors.h"
#include "term/core/key_actions.h"
#include "term/core/main_loop.h"
#include "term/core/screen_layout.h"
#include "term/core/startup.h"
#include "term/receive/capture.h"
#include "term/receive/receive_display.h"
#include "term/transmit/stored_messages.h"

namespace {

using testing_support::CaptureText;

// The shared simulated station, on a file system of the test's choosing, with the steps the
// fault tests drive it by.
template <class Files>
struct Station : testing_support::BasicSimStation<Files> {
  using Base = testing_support::BasicSimStation<Files>;
  using Base::files;
  using Base::keys;
  using Base::t;
  using Base::time;

  template <class... FileArgs>
  explicit Station(FileArgs&&... fileArgs) : Base(platform::MachineConfig{}, std::forward<FileArgs>(fileArgs)...) {}

  // Start-up and the outer cycle; PARMS.RTY (TIME=UTC) must be there, so no time questions.
  void Boot() { testing_support::Boot(*this, ""); }

  term::Terminal& st() { return t; }
  // Bytes arriving on the line, then enough inner passes to take them all in.
  void Arrive(const std::string& bytes) {
    for (char c : bytes) t.serial->Receive(static_cast<std::uint8_t>(c));
    Passes(static_cast<int>(bytes.size()) / 2 + 2);
  }
  void Passes(int n) {
    for (int i = 0; i < n; ++i) term::InnerPass(t);
  }
  // RX FLE with the operator's answers.
  void ToggleCapture(const std::string& answers = "") {
    keys.Type(answers, time.MonotonicMs());
    term::ToggleCapture(t.io(), t.line, t.receive, t.selcal);
  }
  // Inner passes until the file being sent and every queued one are done (or `limit` passes).
  void SendFiles(int limit = 2000) {
    for (int i = 0; i < limit && t.sources.sendingFile; ++i) term::InnerPass(t);
  }
};

// Boots in ASCII, so that test text goes over the line as it is written.
struct MemoryStation : Station<platform::MemoryFileSystem> {
  MemoryStation() { testing_support::BootUtc(*this, "MODE=A\r\n"); }
};

// ---- a full disk under a capture ----

TEST(DiskFull, ACompressedCaptureEndsReadableAndReceptionGoesOn) {
  MemoryStation s;
  s.ToggleCapture("LOG.CAP\rY\r");
  ASSERT_TRUE(s.st().capture.captureOn);
  const std::string first = "RYRYRY THE QUICK BROWN FOX ----------------------------------\r\n";
  s.Arrive(first);
  // Room for part of the next line only.
  s.files.SetCapacity(s.files.Used() + 12);
  s.Arrive("NOW IS THE TIME ========================= FOR ALL\r\n");
  EXPECT_FALSE(s.st().capture.captureOn);
  EXPECT_FALSE(s.t.channel[3]);
  EXPECT_EQ(s.Row(24), "DISK FULL");
  // What was written reads back as the text received, cut where the disk filled.
  const std::string saved = CaptureText(s.files.Get("LOG.CAP"));
  ASSERT_GE(saved.size(), first.size());
  EXPECT_EQ(saved.substr(0, first.size()), first);
  EXPECT_EQ(
      std::string(first + "NOW IS THE TIME ========================= FOR ALL\r\n").compare(0, saved.size(), saved), 0);
  // The terminal keeps receiving; the file is left alone.
  const std::string kept = s.files.Get("LOG.CAP");
  s.Arrive("STILL HERE\r\n");
  EXPECT_TRUE(s.Shown("STILL HERE"));
  EXPECT_EQ(s.files.Get("LOG.CAP"), kept);
  term::OuterPass(s.t);
  EXPECT_EQ(s.Row(s.st().layout.statusRow).find("RX-"), std::string::npos);
}

// ---- a capture file whose writes fail ----

// Memory files whose writes to `name` fail with `code` once `after` bytes are in, `failures`
// times (negative: for good).
class FailingWrites : public platform::MemoryFileSystem {
 public:
  std::string name;
  std::size_t after = 0;
  int failures = 0;
  int code = platform::kDeviceIoError;

 protected:
  std::unique_ptr<platform::File> DoOpen(const std::string& n, platform::OpenMode mode) override {
    auto inner = MemoryFileSystem::DoOpen(n, mode);
    if (n != name || mode == platform::OpenMode::Input) return inner;
    return std::make_unique<FailingFile>(std::move(inner), *this);
  }

 private:
  class FailingFile : public platform::File {
   public:
    FailingFile(std::unique_ptr<platform::File> inner, FailingWrites& fs) : inner_(std::move(inner)), fs_(fs) {}
    bool AtEnd() override { return inner_->AtEnd(); }
    std::uint8_t ReadByte() override { return inner_->ReadByte(); }
    std::size_t ReadBlock(std::uint8_t* buf, std::size_t n) override { return inner_->ReadBlock(buf, n); }
    void Write(std::string_view bytes) override {
      if (fs_.Get(fs_.name).size() >= fs_.after && fs_.failures != 0) {
        if (fs_.failures > 0) --fs_.failures;
        throw platform::DosError(fs_.code, fs_.name);
      }
      inner_->Write(bytes);
    }
    void Close() override { inner_->Close(); }

   private:
    std::unique_ptr<platform::File> inner_;
    FailingWrites& fs_;
  };
};

struct WriteFaultCase {
  const char* name;
  int code;
  int failures;
  bool captureGoesOn;
  const char* message;  // on the message row, "" for none
};

class CaptureWriteFault : public ::testing::TestWithParam<WriteFaultCase> {};

// Whatever stops the capture, the station goes on receiving, what was written stays, and the
// status line no longer names the file.
TEST_P(CaptureWriteFault, EndsTheCaptureNotTheStation) {
  const auto& c = GetParam();
  Station<FailingWrites> s;
  testing_support::BootUtc(s, "MODE=A\r\n");
  s.files.name = "LOG.CAP";
  s.ToggleCapture("LOG.CAP\rN\r");
  ASSERT_TRUE(s.st().capture.captureOn);
  term::OuterPass(s.t);
  ASSERT_NE(s.Row(s.st().layout.statusRow).find("RX-LOG.CAP"), std::string::npos);
  const std::string first = "FIRST LINE\r\n";
  s.Arrive(first);
  s.files.after = first.size();
  s.files.failures = c.failures;
  s.files.code = c.code;
  s.Arrive("SECOND LINE\r\n");
  s.Arrive("THIRD LINE\r\n");
  EXPECT_TRUE(s.Shown("THIRD LINE")) << c.name;
  EXPECT_EQ(s.st().capture.captureOn, c.captureGoesOn) << c.name;
  term::OuterPass(s.t);
  const std::string status = s.Row(s.st().layout.statusRow);
  if (c.captureGoesOn) {
    EXPECT_EQ(s.files.Get("LOG.CAP"), "FIRST LINE\r\nSECOND LINE\r\nTHIRD LINE\r\n") << c.name;
    EXPECT_NE(status.find("RX-LOG.CAP"), std::string::npos) << c.name;
  } else {
    EXPECT_FALSE(s.t.channel[3]) << c.name;
    EXPECT_EQ(s.files.Get("LOG.CAP"), first) << c.name;
    EXPECT_EQ(status.find("RX-"), std::string::npos) << c.name << ": " << status;
    EXPECT_EQ(s.Row(24), c.message) << c.name;
  }
}

INSTANTIATE_TEST_SUITE_P(Capture, CaptureWriteFault,
                         ::testing::Values(WriteFaultCase{"I/O error for a while", platform::kDeviceIoError, 3, true,
                                                          ""},
                                           WriteFaultCase{"I/O error for good", platform::kDeviceIoError, -1, false,
                                                          term::kCaptureWriteFailed},
                                           WriteFaultCase{"disk full", platform::kDiskFull, -1, false, "DISK FULL"}));

TEST(SendFault, AbandonedFileNoLongerNamedOnTheStatusLine) {
  MemoryStation s;
  s.files.Put("MSG.RTY", std::string(2000, 'X'));
  term::QueueFile(s.io(), s.t.sources, "MSG.RTY");
  term::OuterPass(s.t);
  ASSERT_TRUE(s.st().sources.sendingFile);
  ASSERT_NE(s.Row(s.st().layout.statusRow).find("TX-MSG.RTY"), std::string::npos);
  term::AltKeyCommand(s.t, platform::scan::kAltC);
  term::OuterPass(s.t);
  EXPECT_EQ(s.Row(s.st().layout.statusRow).find("TX-"), std::string::npos);
}

// ---- a printer that fails ----

TEST(PrinterFault, OutOfPaperIsSkippedSilentlyAndPrintingResumesWithPaper) {
  MemoryStation s;
  term::TogglePrinter(s.t);
  s.Arrive("FIRST\r\n");
  ASSERT_EQ(s.files.Get("LPT1.PRN"), "FIRST\r\n");
  s.files.SetCapacity(s.files.Used());  // out of paper
  s.Arrive("SECOND\r\n");
  EXPECT_FALSE(s.st().status.statusMessageShown);
  EXPECT_TRUE(s.st().receive.printerOn);
  EXPECT_TRUE(s.Shown("SECOND"));
  EXPECT_EQ(s.st().errors.errorHandler, term::ErrorHandler::Main);
  s.files.SetCapacity(SIZE_MAX);  // paper back in
  s.Arrive("THIRD\r\n");
  EXPECT_TRUE(s.Shown("THIRD"));
  EXPECT_EQ(s.files.Get("LPT1.PRN"), "FIRST\r\nTHIRD\r\n");
}

// ---- the serial line ----

// Bytes lost on the way in, by the two roads they are lost: more than the receive queue holds
// arriving while the terminal is busy elsewhere (the software modem decodes on regardless), and
// a UART overrun the host counted.
struct LossCase {
  const char* name;
  void (*lose)(platform::SerialDriver&);
};

void Flood(platform::SerialDriver& com) {
  for (int i = 0; i < 5000; ++i) com.Receive(static_cast<std::uint8_t>('A' + i % 26));
}
void Overrun(platform::SerialDriver& com) {
  com.Receive('X');
  com.NoteLost(16);
}

class ReceiveLoss : public ::testing::TestWithParam<LossCase> {};

// The loss is told once on the message row, not again while bytes go on being lost, and again
// for a new loss once the terminal has caught up and a quiet while has passed; reception goes
// on throughout.
TEST_P(ReceiveLoss, IsToldOnceAndReceptionGoesOn) {
  MemoryStation s;
  const int messageRow = s.st().layout.messageRow;
  GetParam().lose(*s.t.serial);
  ASSERT_GT(s.t.serial->OverflowCount(), 0u);
  s.Passes(2);
  EXPECT_EQ(s.Row(messageRow), term::kReceiveOverrun);
  term::ClearStatusMessage(s.screen(), s.t.layout, s.t.status);
  // Lost again soon after: the same loss, not told again.
  s.Passes(3000);
  GetParam().lose(*s.t.serial);
  s.Passes(3000);
  EXPECT_EQ(s.t.serial->BytesWaiting(), 0u);
  EXPECT_FALSE(s.st().status.statusMessageShown);
  s.time.Advance(term::kReceiveLossQuietMs);
  s.Arrive("\r\nAFTER\r\n");
  EXPECT_TRUE(s.Shown("AFTER"));
  EXPECT_FALSE(s.st().status.statusMessageShown);
  // Caught up and quiet: a new loss is a new message.
  GetParam().lose(*s.t.serial);
  s.Passes(2);
  EXPECT_EQ(s.Row(messageRow), term::kReceiveOverrun);
}

INSTANTIATE_TEST_SUITE_P(SerialFault, ReceiveLoss,
                         ::testing::Values(LossCase{"QueueOverflow", Flood}, LossCase{"UartOverrun", Overrun}),
                         [](const auto& c) { return std::string(c.param.name); });

// A terminal unit that can be unplugged and plugged in again: it tells the operator as the
// tty device does, drops what is sent while it is away, and delivers bytes again once back.
class UnpluggableDevice : public platform::SerialDevice {
 public:
  std::string Name() const override { return "TU"; }
  void Configure(const platform::LineSettings&) override {}
  void SetModemControl(std::uint8_t) override {}
  bool ReadyToSend() const override { return true; }
  void Send(std::uint8_t b) override {
    if (!lost_) sent.push_back(static_cast<char>(b));
  }
  bool TransmitterEmpty() const override { return true; }
  void Service(platform::SerialDriver& driver) override {
    if (lost_) return;
    for (char c : incoming) driver.Receive(static_cast<std::uint8_t>(c));
    incoming.clear();
  }

  void Unplug() {
    lost_ = true;
    Notice("TU: LOST, RETRYING");
  }
  void PlugIn() {
    lost_ = false;
    Notice("TU: BACK");
  }

  std::string incoming;
  std::string sent;

 private:
  bool lost_ = false;
};

TEST(SerialFault, ADeviceThatGoesAwayIsReportedAndTheTerminalGoesOnUntilItIsBack) {
  Station<platform::MemoryFileSystem> s;
  auto owned = std::make_unique<UnpluggableDevice>();
  UnpluggableDevice& tu = *owned;
  s.machine.AttachDevice(1, std::move(owned));
  testing_support::BootUtc(s, "MODE=A\r\n");

  tu.incoming = "BEFORE\r\n";
  s.Passes(20);
  EXPECT_TRUE(s.Shown("BEFORE"));

  tu.Unplug();
  tu.incoming = "NEVER SEEN";
  term::OuterPass(s.t);
  EXPECT_EQ(s.Row(24), "TU: LOST, RETRYING");
  // Typing, sending and the switch back to Receive do not wait for the missing device.
  term::ToggleLineMode(s.t);
  for (char c : std::string("CQ\r")) s.keys.Type(std::string(1, c), s.time.MonotonicMs());
  s.Passes(40);
  EXPECT_EQ(s.Ring(), "");
  term::ToggleLineMode(s.t);
  s.Passes(10);
  EXPECT_EQ(s.st().line.lineMode, term::LineMode::Receive);

  tu.PlugIn();
  tu.incoming = "AFTER\r\n";
  term::OuterPass(s.t);
  EXPECT_EQ(s.Row(24), "TU: BACK");
  EXPECT_TRUE(s.Shown("AFTER"));
  EXPECT_FALSE(s.Shown("NEVER SEEN"));
  term::ToggleLineMode(s.t);
  s.keys.Type("DE", s.time.MonotonicMs());
  s.Passes(20);
  EXPECT_NE(tu.sent.find("DE"), std::string::npos);
}

// ---- a file that goes away or cannot be read while it is being sent ----

// The host file system in a folder of its own, made the working directory for the test.
class HostFolder {
 public:
  HostFolder()
      : dir_(std::filesystem::temp_directory_path() / ("ttyfault" + std::to_string(host::testing::ProcessId()))) {
    std::filesystem::create_directories(dir_);
    before_ = std::filesystem::current_path();
    std::filesystem::current_path(dir_);
  }
  ~HostFolder() {
    std::filesystem::current_path(before_);
    std::filesystem::remove_all(dir_);
  }
  static void Write(const std::string& name, const std::string& bytes) {
    std::ofstream(name, std::ios::binary) << bytes;
  }

 private:
  std::filesystem::path dir_, before_;
};

struct HostStation : HostFolder, Station<host::HostFileSystem> {
  HostStation() {
    Write("PARMS.RTY", "TIME=UTC\r\n");
    Boot();
  }
};

// A FIFO with nobody at the other end waits for ever, for reading and for writing: named as a
// capture or as a file to send it is refused at once and the station goes on.
TEST(NamedFile, AFifoIsRefusedWithAMessageInsteadOfHoldingTheTerminal) {
  HostStation s;
  ASSERT_TRUE(host::testing::MakeFifo("PIPE.TXT"));
  s.ToggleCapture("PIPE.TXT\rN\r");
  EXPECT_FALSE(s.st().capture.captureOn);
  EXPECT_EQ(s.Row(24), term::kNotRegularFile);
  term::ClearStatusMessage(s.screen(), s.st().layout, s.st().status);
  term::QueueFile(s.io(), s.t.sources, "PIPE.TXT");
  EXPECT_FALSE(s.st().sources.sendingFile);
  EXPECT_EQ(s.Row(24), term::kNotRegularFile);
  s.ToggleCapture("PLAIN.TXT\rN\r");
  EXPECT_TRUE(s.st().capture.captureOn);
}

TEST(SendFault, AFileDeletedWhileItIsSentIsSentToItsEnd) {
  HostStation s;
  const std::string text = "CQ CQ CQ DE TEST TEST TEST\r\nPSE K\r\n";
  HostFolder::Write("CQ.RTY", text);
  term::QueueFile(s.io(), s.t.sources, "CQ.RTY");
  ASSERT_TRUE(s.st().sources.sendingFile);
  s.Passes(5);
  std::filesystem::remove("CQ.RTY");
  s.SendFiles();
  EXPECT_FALSE(s.st().sources.sendingFile);
  EXPECT_EQ(s.Ring(), "CQ CQ CQ DE TEST TEST TEST\r\nPSE K\r\n");
  EXPECT_FALSE(s.st().status.statusMessageShown);
}

// TXBUFFER.RTY that the host will not let us use (here a folder of that name) is reported on the
// message row; the waiting text stays in the ring and the session goes on.
TEST(ParkFault, AFolderNamedTxbufferIsReportedAndTheTextStaysWaiting) {
  HostStation s;
  std::filesystem::create_directory("TXBUFFER.RTY");
  s.keys.Type("AB", s.time.MonotonicMs());
  s.Passes(6);
  ASSERT_EQ(s.Ring(), "AB");
  term::AltKeyCommand(s.t, platform::scan::kAltT);
  EXPECT_EQ(s.Row(24), "PATH/FILE ACCESS ERROR");
  EXPECT_EQ(s.Ring(), "AB");
  EXPECT_FALSE(s.st().sources.txBufferSwapped);
  EXPECT_EQ(s.t.channel[2], nullptr);
  s.keys.Type("C", s.time.MonotonicMs());
  s.Passes(4);
  EXPECT_EQ(s.Ring(), "ABC");
}

TEST(ParkFault, ParkedTextThatCannotBeOpenedAgainIsReportedAndTheSessionGoesOn) {
  HostStation s;
  s.keys.Type("AB", s.time.MonotonicMs());
  s.Passes(6);
  term::AltKeyCommand(s.t, platform::scan::kAltT);
  ASSERT_TRUE(s.st().sources.txBufferSwapped);
  std::filesystem::remove("TXBUFFER.RTY");
  std::filesystem::create_directory("TXBUFFER.RTY");
  term::AltKeyCommand(s.t, platform::scan::kAltT);
  EXPECT_EQ(s.Row(24), "PATH/FILE ACCESS ERROR");
  EXPECT_FALSE(s.st().sources.sendingFile);
  EXPECT_FALSE(s.st().sources.txBufferSwapped);
  s.keys.Type("DE", s.time.MonotonicMs());
  s.Passes(6);
  EXPECT_EQ(s.Ring(), "DE");
}

// Files in memory whose reading fails: `failures` times in a row with `code` once `after` bytes
// of the named file have been read.
class FailingReads : public platform::MemoryFileSystem {
 public:
  std::string name;
  std::size_t after = 0;
  int failures = 0;
  int code = platform::kDeviceIoError;

 protected:
  std::unique_ptr<platform::File> DoOpen(const std::string& n, platform::OpenMode mode) override {
    auto inner = MemoryFileSystem::DoOpen(n, mode);
    if (n != name || mode != platform::OpenMode::Input) return inner;
    return std::make_unique<FailingFile>(std::move(inner), *this);
  }

 private:
  class FailingFile : public platform::File {
   public:
    FailingFile(std::unique_ptr<platform::File> inner, FailingReads& fs) : inner_(std::move(inner)), fs_(fs) {}
    bool AtEnd() override { return inner_->AtEnd(); }
    std::uint8_t ReadByte() override {
      if (read_ >= fs_.after && fs_.failures > 0) {
        --fs_.failures;
        throw platform::DosError(fs_.code, fs_.name);
      }
      ++read_;
      return inner_->ReadByte();
    }
    std::size_t ReadBlock(std::uint8_t* buf, std::size_t n) override { return inner_->ReadBlock(buf, n); }
    void Write(std::string_view bytes) override { inner_->Write(bytes); }
    void Close() override { inner_->Close(); }

   private:
    std::unique_ptr<platform::File> inner_;
    FailingReads& fs_;
    std::size_t read_ = 0;
  };
};

struct FailingStation : Station<FailingReads> {
  FailingStation(int failures, int code) {
    testing_support::BootUtc(*this);
    files.Put("MSG.RTY", "QRV 14.080\r\n");
    files.name = "MSG.RTY";
    files.after = 4;
    files.failures = failures;
    files.code = code;
  }
};

TEST(SendFault, AReadThatFailsForAWhileIsRetriedAndTheWholeFileIsSent) {
  FailingStation s(3, platform::kDeviceIoError);
  term::QueueFile(s.io(), s.t.sources, "MSG.RTY");
  s.SendFiles();
  EXPECT_FALSE(s.st().sources.sendingFile);
  EXPECT_EQ(s.Ring(), "QRV 14.080\r\n");
  EXPECT_FALSE(s.st().status.statusMessageShown);
}

TEST(SendFault, AFileThatCannotBeReadEndsTheProgramWithTheFailureNamed) {
  FailingStation s(1, platform::kDiskMediaError);
  term::QueueFile(s.io(), s.t.sources, "MSG.RTY");
  try {
    s.SendFiles();
    FAIL() << "went on after the failure";
  } catch (const term::FatalError& e) {
    EXPECT_EQ(e.code(), platform::kDiskMediaError);
    EXPECT_NE(std::string(e.what()).find("Disk media error"), std::string::npos) << e.what();
  }
  EXPECT_EQ(s.Ring(), "QRV ");
}

}  // namespace
