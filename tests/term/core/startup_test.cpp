// Start-up, the outer cycle, the working screen and the restarts.
#include <gtest/gtest.h>

#include "boot.h"
#include "term/core/errors.h"
#include "term/core/key_actions.h"
#include "term/core/main_loop.h"
#include "term/core/screen_layout.h"
#include "term/core/startup.h"

using testing_support::Boot;
using testing_support::SimStation;

namespace {

// Records what the screen showed when the first key was asked for (the banner).
class SnapshotKeys : public platform::KeySource {
 public:
  explicit SnapshotKeys(platform::TextScreen& s) : screen_(s) {}
  void Pump(platform::Keyboard& kb) override {
    if (rows_.empty()) {
      for (int r = 1; r <= 25; ++r) rows_.push_back(screen_.RowText(r));
      kb.PushKey(platform::KeyPress::Char(' '));
    }
  }
  std::vector<std::string> rows_;

 private:
  platform::TextScreen& screen_;
};

std::string Trim(std::string s) {
  while (!s.empty() && s.back() == ' ') s.pop_back();
  return s;
}

}  // namespace

struct BannerCase {
  int columns;
  int titleCol, creditCol3;
};

class Banner : public ::testing::TestWithParam<BannerCase> {};

TEST_P(Banner, ItemsStandAtTheirColumnsForTheWidth) {
  SimStation s(GetParam().columns);
  SnapshotKeys snap(s.screen());
  s.machine.keyboard().SetSource(&snap);
  s.t.settings.askTime = false;
  term::StartUp(s.t);
  ASSERT_FALSE(snap.rows_.empty());
  const auto& rows = snap.rows_;
  EXPECT_EQ(rows[9].find("CORMORANT-X"), static_cast<size_t>(GetParam().titleCol - 1));
  EXPECT_EQ(rows[10].find("Version 1.2F"), static_cast<size_t>(GetParam().titleCol - 1));
  EXPECT_EQ(rows[16].find_first_not_of(' '), static_cast<size_t>(GetParam().creditCol3 - 1));
  EXPECT_EQ(Trim(rows[23]), "Press any key to start");
}

INSTANTIATE_TEST_SUITE_P(Widths, Banner, ::testing::Values(BannerCase{80, 35, 20}, BannerCase{40, 15, 1}));

TEST(StartUp, KeyWaitEndsAfterTenClockSecondsWithoutAKey) {
  SimStation s;
  s.time.SetLocal(1984, 3, 15, 12, 0, 55);
  // No key at all: the wait runs until the seconds field reads 5, then the pause of three
  // seconds follows the missing parameter file.
  term::StartUp(s.t);
  EXPECT_GE(s.time.MonotonicMs(), 9000);
  EXPECT_LT(s.time.MonotonicMs(), 15000);
}

TEST(StartUp, MissingParameterFileReportsErrorAndKeepsDefaults) {
  SimStation s;
  s.keys.Type(" ");
  term::StartUp(s.t);
  EXPECT_EQ(s.Row(1), "ERROR ACCESSING FILE - PARMS.RTY");
  EXPECT_EQ(s.Row(2), "ERROR NUMBER 53");
  EXPECT_EQ(s.t.settings.rxLines, 11);
  EXPECT_TRUE(s.t.settings.askTime);
}

TEST(StartUp, BlankCommandTailReadsDefaultFileAndKeepsTailEmpty) {
  SimStation s;
  s.files.Put("PARMS.RTY", "DIDL\r\n");
  s.t.run.commandTail = "   ";
  s.keys.Type(" ");
  term::StartUp(s.t);
  EXPECT_TRUE(s.t.settings.diddle);
  EXPECT_EQ(s.t.run.commandTail, "");
}

TEST(StartUp, PcjrMachineUsesItsUartClock) {
  SimStation jr(80, 253), pc(80, 0xFF);
  jr.keys.Type(" ");
  pc.keys.Type(" ");
  term::StartUp(jr.t);
  term::StartUp(pc.t);
  EXPECT_DOUBLE_EQ(jr.t.settings.uartClock, 111860.625);
  EXPECT_DOUBLE_EQ(pc.t.settings.uartClock, 115200.0);
}

struct GeometryCase {
  int columns, rxLines;
  int statusRow, txTop, keyRow;
};

class WorkingScreen : public ::testing::TestWithParam<GeometryCase> {};

TEST_P(WorkingScreen, BandsStandWhereTheWidthPutsThem) {
  const auto& p = GetParam();
  SimStation s(p.columns);
  s.files.Put("PARMS.RTY", "RXLN=" + std::to_string(p.rxLines) + "\r\n");
  Boot(s);
  EXPECT_EQ(s.t.layout.statusRow, p.statusRow);
  EXPECT_EQ(s.t.layout.txTop, p.txTop);
  EXPECT_EQ(s.t.layout.keyRow, p.keyRow);
  EXPECT_EQ(s.t.layout.txBottom, 23);
  // The key line: a digit in the reverse pair, then the six-character label.
  const std::string keys = s.machine.screen().RowText(p.keyRow);
  EXPECT_EQ(keys.substr(0, 7), "1KEYS  ");
  EXPECT_EQ(keys.substr(8, 7), "2RECV N");
  if (p.columns == 40) {
    EXPECT_EQ(s.machine.screen().RowText(25).substr(0, 7), "6PRT OF");
  } else {
    EXPECT_EQ(keys.substr(72, 7), "0LTRS  ");
  }
  // Date on the status line at column 15.
  EXPECT_EQ(s.machine.screen().RowText(p.statusRow).substr(14, 10), "03-15-1984");
}

INSTANTIATE_TEST_SUITE_P(Geometry, WorkingScreen,
                         ::testing::Values(GeometryCase{80, 11, 12, 13, 25}, GeometryCase{40, 11, 12, 14, 24},
                                           GeometryCase{80, 20, 21, 22, 25}, GeometryCase{40, 19, 20, 22, 24}));

TEST(WorkingScreen, DefaultColoursPaintEachBand) {
  SimStation s;
  Boot(s);
  auto& scr = s.machine.screen();
  // Key digits in the reverse pair (white on black), labels black on white.
  EXPECT_EQ(scr.AttributeAt(25, 1), 0x07);
  EXPECT_EQ(scr.AttributeAt(25, 2), 0x70);
  // Status text black on white; the blank rest of the status line white on black.
  EXPECT_EQ(scr.AttributeAt(12, 15), 0x70);
  EXPECT_EQ(scr.AttributeAt(12, 70), 0x07);
  // The transmit cursor: one blank in the reverse pair of the transmit colours.
  EXPECT_EQ(scr.AttributeAt(13, 1), 0x70);
  EXPECT_EQ(s.t.layout.txAttribute, 0x07);
}

TEST(WorkingScreen, ColourSetPaintsReceiveWindowAndBlinkNeverReachesBlanks) {
  SimStation s;
  s.files.Put("PARMS.RTY", "COLO\r\nTXF=27\r\nTXB=9\r\n");
  Boot(s);
  auto& st = s.t;
  // A background above 7 is cut for text, but the reverse pair takes it as configured.
  EXPECT_EQ(st.layout.txBg, 1);
  EXPECT_EQ(st.layout.txReverseFg, 9);
  EXPECT_EQ(st.layout.txFg, 27);
  EXPECT_EQ(st.layout.txAttribute, 11 + 16 * 1);  // no blink bit
  EXPECT_EQ(s.machine.screen().AttributeAt(20, 5), st.layout.txAttribute);
  EXPECT_EQ(s.machine.screen().AttributeAt(5, 5), 14 + 16 * 2);  // COLO receive colours
}

TEST(Restart, SoftResetKeepsSettingsAndResetsModes) {
  SimStation s;
  s.files.Put("PARMS.RTY", "RXLN=8\r\n");
  // Banner key, time answers, then RESET (second layer F5), time answers again, quit.
  s.keys.Type(" ", 0);
  s.keys.Type("\r\r\r", 6000);
  s.keys.FunctionKey(7, 20000);  // F7: next speed
  s.keys.FunctionKey(6, 20000);  // F6: printer echo on
  s.keys.FunctionKey(1, 21000);  // second layer
  s.keys.FunctionKey(5, 21000);  // RESET
  s.keys.Type("\r\r\r", 25000);
  s.keys.FunctionKey(5, 40000);  // END in the first layer again
  s.keys.Type("Y", 41000);
  EXPECT_THROW(term::RunTerminal(s.t), term::QuitProgram);
  EXPECT_EQ(s.t.settings.rxLines, 8);
  EXPECT_EQ(s.t.line.speedIndex, 0);
  EXPECT_FALSE(s.t.receive.printerOn);
  EXPECT_FALSE(s.t.status.keyLayer);
  EXPECT_FALSE(s.t.run.resetRequested);
  EXPECT_EQ(s.keys.Pending(), 0u);
}

TEST(Restart, FullRestartAsksForParameterFileAndEmptyAnswerMakesLaterResetsSoft) {
  SimStation s;
  s.files.Put("MYSET.RTY", "RXLN=9\r\n");
  s.files.Put("PARMS.RTY", "RXLN=7\r\n");
  s.t.run.commandTail = " MYSET";
  s.keys.Type(" ", 0);
  s.keys.Type("\r\r\r", 6000);
  s.keys.FunctionKey(1, 20000);
  s.keys.FunctionKey(5, 20000);  // RESET: full restart, banner again
  s.keys.Type(" ", 21000);       // banner key
  s.keys.Type("\r", 22000);      // parameter-file name: empty gives PARMS.RTY
  s.keys.Type("\r\r\r", 30000);
  s.keys.FunctionKey(1, 40000);
  s.keys.FunctionKey(5, 40000);  // RESET: now a soft reset
  s.keys.Type("\r\r\r", 45000);
  s.keys.FunctionKey(5, 60000);
  s.keys.Type("y", 61000);
  EXPECT_THROW(term::RunTerminal(s.t), term::QuitProgram);
  EXPECT_EQ(s.t.settings.rxLines, 7);
  EXPECT_EQ(s.t.run.commandTail, "");
  EXPECT_EQ(s.t.run.parameterFileName, "PARMS.RTY");
  EXPECT_EQ(s.keys.Pending(), 0u);
}

// ---- every way out ends the capture as RX FLE does ----

#include "capture_text.h"
#include "term/core/key_actions.h"
#include "term/receive/receive_display.h"

struct WayOutCase {
  const char* name;
  void (*leave)(SimStation& s);
};

class WayOut : public ::testing::TestWithParam<WayOutCase> {};

// A compressed capture holds back the last run ("XX") until it knows the run has ended; a
// way out that only closed the file lost it and the closing line end.
TEST_P(WayOut, WritesTheHeldRunAndTheLineEnd) {
  const auto& c = GetParam();
  testing_support::BootedStation s;
  s.keys.Type("CAP.TXT\rY\r", s.time.MonotonicMs());
  testing_support::ToggleCapture(s);
  ASSERT_TRUE(s.t.capture.captureCompress);
  testing_support::ShowReceivedText(s, "WORTH KEEPING XX");
  c.leave(s);
  EXPECT_FALSE(s.t.capture.captureOn) << c.name;
  EXPECT_EQ(testing_support::CaptureText(s.files.Get("CAP.TXT")), "WORTH KEEPING XX\r\n") << c.name;
}

INSTANTIATE_TEST_SUITE_P(Capture, WayOut,
                         ::testing::Values(WayOutCase{"END, Y",
                                                      [](SimStation& s) {
                                                        s.keys.Type("Y", s.time.MonotonicMs());
                                                        EXPECT_THROW(term::ConfirmQuit(s.t), term::QuitProgram);
                                                      }},
                                           WayOutCase{"soft reset", [](SimStation& s) { term::OuterCycle(s.t); }},
                                           WayOutCase{"full restart",
                                                      [](SimStation& s) { term::ClearForFullRestart(s.t); }},
                                           WayOutCase{"signal or fatal error", [](SimStation& s) {
                                                        term::CloseStation(s.io(), s.t.line, s.t.receive);
                                                      }}));

TEST(WayOut, NextCaptureToTheSameFileStartsOnANewLine) {
  testing_support::BootedStation s;
  s.keys.Type("CAP.TXT\rY\r", s.time.MonotonicMs());
  testing_support::ToggleCapture(s);
  testing_support::ShowReceivedText(s, "FIRST");
  term::CloseStation(s.io(), s.t.line, s.t.receive);
  term::OuterCycle(s.t);
  s.keys.Type("CAP.TXT\rY\r", s.time.MonotonicMs());
  testing_support::ToggleCapture(s);
  testing_support::ShowReceivedText(s, "SECOND\r\n");
  testing_support::ToggleCapture(s);
  EXPECT_EQ(testing_support::CaptureText(s.files.Get("CAP.TXT")), "FIRST\r\nSECOND\r\n");
}

// ---- a stop signal closes the station as END does ----

struct StopCase {
  int signal;
  int status;
};

class StopSignal : public ::testing::TestWithParam<StopCase> {};

// The stop arrives in Transmit with a compressed capture holding back a run: the run and the
// line end reach the file, the lines go back to the receive pattern, and the status says
// which signal it was.
TEST_P(StopSignal, ClosesTheStationAndEndsWith128PlusTheSignal) {
  const auto& c = GetParam();
  SimStation s;
  s.files.Put("PARMS.RTY", "TIME=UTC\r\n");
  s.keys.Type(" ", 0);
  s.keys.FunctionKey(3, 20000);
  s.keys.Type("CAP.TXT\rY\r", 20000);
  s.keys.FunctionKey(2, 25000);  // Transmit
  bool received = false;
  s.machine.SetStopSource([&] {
    if (s.time.MonotonicMs() < 30000 || !s.t.capture.captureOn) return 0;
    if (!received) {
      testing_support::ShowReceivedText(s, "WORTH KEEPING XX");
      received = true;
    }
    return c.signal;
  });
  std::string report;
  EXPECT_EQ(term::RunStation(s.t, report), c.status);
  EXPECT_EQ(report, "");
  EXPECT_EQ(testing_support::CaptureText(s.files.Get("CAP.TXT")), "WORTH KEEPING XX\r\n");
  EXPECT_NE(s.t.line.mcrTransmitBits, s.t.line.mcrReceiveBits);
  EXPECT_EQ(s.loop().modemControl() & 3, s.t.line.mcrReceiveBits);
  EXPECT_FALSE(s.machine.com(1).IsOpen());
}

INSTANTIATE_TEST_SUITE_P(Signals, StopSignal,
                         ::testing::Values(StopCase{15, 143}, StopCase{2, 130}, StopCase{1, 129}, StopCase{3, 131}));

// A stop while a question waits for the operator ends the program too.
TEST(StopSignal, EndsAQuestionThatWaitsForTheOperator) {
  SimStation s;
  s.files.Put("PARMS.RTY", "TIME=UTC\r\n");
  s.keys.Type(" ", 0);
  s.keys.FunctionKey(3, 20000);  // RX FLE: the name question stays open
  s.keys.Type("LATE.TXT\r", 100000);
  s.machine.SetStopSource([&] { return s.time.MonotonicMs() >= 40000 ? 15 : 0; });
  std::string report;
  EXPECT_EQ(term::RunStation(s.t, report), 143);
  EXPECT_LT(s.time.MonotonicMs(), 41000);
}

// ---- a way out of a parameter file given by mistake ----

struct BadFileCase {
  const char* name;
  std::string lines;
  void (*answer)(SimStation& s);
  const char* reason;
};

class BadParameterFile : public ::testing::TestWithParam<BadFileCase> {};

TEST_P(BadParameterFile, EndsWithStatusTwoAndSaysWhy) {
  const auto& c = GetParam();
  SimStation s;
  s.files.Put("PARMS.RTY", c.lines);
  s.keys.Type(" ", 0);
  c.answer(s);
  s.keys.Type("LATE", 1000000);  // the keyboard never runs dry
  std::string report;
  EXPECT_EQ(term::RunStation(s.t, report), 2) << c.name;
  EXPECT_EQ(report, c.reason) << c.name;
  EXPECT_LT(s.time.MonotonicMs(), 1000000) << c.name;
}

std::string LogLines(int n) {
  std::string s;
  for (int i = 0; i < n; ++i) s += "12:00 K1ABC 599 14080 QSO NUMBER " + std::to_string(i) + "\r\n";
  return s;
}

INSTANTIATE_TEST_SUITE_P(
    Startup, BadParameterFile,
    ::testing::Values(BadFileCase{"Esc at the prompt", LogLines(3), [](SimStation& s) { s.keys.Type("\x1b", 5000); },
                                  "PARMS.RTY: left at an invalid entry"},
                      BadFileCase{"F5 at the prompt", LogLines(3), [](SimStation& s) { s.keys.FunctionKey(5, 5000); },
                                  "PARMS.RTY: left at an invalid entry"},
                      BadFileCase{"Enter at every prompt of a long log", LogLines(2000),
                                  [](SimStation& s) { s.keys.Type(std::string(2000, '\r'), 5000); },
                                  "PARMS.RTY: 20 invalid entries; is it a parameter file?"}));
// ---- terminals of other heights ----

struct SizeCase {
  int columns, rows, rxLines;
  int rxBottom, statusRow, txTop, txBottom, messageRow, keyRow, lastRow;
};

void PrintTo(const SizeCase& c, std::ostream* os) { *os << c.columns << "x" << c.rows << " RXLN=" << c.rxLines; }

class TerminalHeight : public ::testing::TestWithParam<SizeCase> {};

TEST_P(TerminalHeight, TheLayoutFitsAndExtraRowsGoToTheReceiveWindow) {
  const SizeCase& c = GetParam();
  platform::MachineConfig config = SimStation::Config(c.columns, 0xFF);
  config.rows = c.rows;
  SimStation s(config);
  s.files.Put("PARMS.RTY", "RXLN=" + std::to_string(c.rxLines) + "\r\n");
  Boot(s);
  const term::ScreenLayout& l = s.t.layout;
  EXPECT_EQ(l.rxBottom, c.rxBottom);
  EXPECT_EQ(l.statusRow, c.statusRow);
  EXPECT_EQ(l.txTop, c.txTop);
  EXPECT_EQ(l.txBottom, c.txBottom);
  EXPECT_EQ(l.messageRow, c.messageRow);
  EXPECT_EQ(l.keyRow, c.keyRow);
  EXPECT_EQ(l.lastRow, c.lastRow);
  EXPECT_EQ(s.machine.screen().RowsInUse(), c.lastRow);
  EXPECT_EQ(s.t.settings.rxLines, c.rxLines);  // the setting itself is as the file gave it

  EXPECT_EQ(s.machine.screen().RowText(c.statusRow).substr(14, 10), "03-15-1984");
  EXPECT_EQ(s.machine.screen().RowText(c.keyRow).substr(0, 7), "1KEYS  ");
  if (c.columns == 40) {
    EXPECT_EQ(s.machine.screen().RowText(c.lastRow).substr(0, 7), "6PRT OF");
  }
  // A message takes the message row, and goes again with the key line whole.
  term::AltKeyCommand(s.t, platform::scan::kAltC);
  EXPECT_EQ(s.Row(c.messageRow), "CLEAR TRANSMIT BUFFER");
  term::ClearStatusMessage(s.t.screen(), s.t.layout, s.t.status);
  EXPECT_EQ(s.machine.screen().RowText(c.keyRow).substr(0, 7), "1KEYS  ");
  // Received text scrolls inside the receive window only.
  for (int i = 0; i < 30; ++i) term::ScrollWindowUp(s.t.screen(), l.rxTop, l.rxBottom, l.screenWidth, l.rxAttribute);
  EXPECT_EQ(s.machine.screen().RowText(c.statusRow).substr(14, 10), "03-15-1984");
}

INSTANTIATE_TEST_SUITE_P(Sizes, TerminalHeight,
                         ::testing::Values(SizeCase{80, 25, 11, 11, 12, 13, 23, 24, 25, 25},
                                           SizeCase{80, 24, 11, 10, 11, 12, 22, 23, 24, 24},
                                           SizeCase{40, 24, 11, 10, 11, 13, 22, 23, 23, 24},
                                           SizeCase{80, 24, 2, 1, 2, 3, 22, 23, 24, 24},
                                           SizeCase{80, 30, 11, 16, 17, 18, 28, 29, 30, 30},
                                           SizeCase{40, 30, 11, 16, 17, 19, 28, 29, 29, 30},
                                           // Beyond the largest RXLN the rows below the key line stay free.
                                           SizeCase{80, 50, 11, 20, 21, 22, 32, 33, 34, 34},
                                           SizeCase{80, 50, 20, 20, 21, 22, 23, 24, 25, 25},
                                           SizeCase{40, 50, 11, 19, 20, 22, 31, 32, 32, 33}),
                         [](const auto& c) { return "Case" + std::to_string(c.index); });

// Function keys pressed before the outer cycle binds them act neither then nor later.
struct EarlyKeyCase {
  const char* name;
  int key;
  std::int64_t atMs;  // 0: at the banner; later: in the pause after the file or at PRESS ENTER
  bool badEntry;      // PARMS.RTY holds an entry that is refused: PRESS ENTER TO CONTINUE
};

void PrintTo(const EarlyKeyCase& c, std::ostream* os) { *os << c.name; }

class EarlyFunctionKey : public ::testing::TestWithParam<EarlyKeyCase> {};

TEST_P(EarlyFunctionKey, DoesNothingOnceTheKeysAreBound) {
  SimStation s;
  const auto& c = GetParam();
  // BOGUS is refused: PRESS ENTER TO CONTINUE waits until the Enter at 8 s.
  s.files.Put("PARMS.RTY", c.badEntry ? "TIME=UTC\r\nBOGUS\r\n" : "TIME=UTC\r\n");
  if (c.atMs > 0) s.keys.Type(" ", 0);
  s.keys.FunctionKey(c.key, c.atMs);
  s.keys.Type("\r", 8000);
  term::StartUp(s.t);
  term::OuterCycle(s.t);
  for (int i = 0; i < 3; ++i) term::OuterPass(s.t);  // a quit question would end the input here
  EXPECT_EQ(s.t.line.lineMode, term::LineMode::Receive);
  EXPECT_EQ(s.t.status.keyLabels[2], "RECV N");
  EXPECT_FALSE(s.t.status.keyLayer);
  EXPECT_FALSE(s.t.receive.printerOn);
  EXPECT_EQ(s.t.receive.unshiftOnSpace, s.t.settings.unshiftOnSpace);
  EXPECT_EQ(s.t.line.speedIndex, 0);
  EXPECT_EQ(s.Row(12).find("QUIT"), std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(
    Table, EarlyFunctionKey,
    ::testing::Values(EarlyKeyCase{"F2AtTheBanner", 2, 0, false}, EarlyKeyCase{"F5AtTheBanner", 5, 0, false},
                      EarlyKeyCase{"F4AtTheBanner", 4, 0, false}, EarlyKeyCase{"F1InThePause", 1, 1000, false},
                      EarlyKeyCase{"F2AtPressEnter", 2, 5000, true}, EarlyKeyCase{"F6AtPressEnter", 6, 5000, true},
                      EarlyKeyCase{"F7AtPressEnter", 7, 5000, true}),
    [](const auto& caseInfo) { return std::string(caseInfo.param.name); });

TEST(StartUp, AFunctionKeyEndsTheBannerWait) {
  SimStation s;
  s.keys.FunctionKey(2, 500);
  s.files.Put("PARMS.RTY", "TIME=UTC\r\n");
  term::StartUp(s.t);
  // The banner wait ended at the key: then only the three-second pause after the file.
  EXPECT_LT(s.time.MonotonicMs(), 5000);
}
