// The receive display: window, printer echo and capture of received text, RX FLE.
#include "term/receive/receive_display.h"

#include <gtest/gtest.h>

#include "hex.h"

#include <random>
#include <string>

#include "boot.h"
#include "capture_text.h"
#include "common/capture_file.h"
#include "term/core/key_actions.h"
#include "term/core/main_loop.h"
#include "term/core/operator_input.h"

using testing_support::Boot;
using testing_support::SimStation;

namespace {

using testing_support::CaptureText;

using testing_support::Hex;

// A booted station with the printer echo on, ready to receive.
struct Station {
  SimStation s;
  explicit Station(const std::string& parms = "TIME=UTC\r\n") {
    testing_support::BootWithFile(s, parms);  // TIME= in the parameter file: no time questions
    term::TogglePrinter(s.t);
  }
  term::Terminal& st() { return s.t; }
  void Receive(const std::string& text) { testing_support::ShowReceivedText(s, text); }
  // RX FLE with the operator's answers.
  void StartCapture(const std::string& name, const std::string& compression = "N") {
    s.keys.Type(name + "\r" + compression + "\r", s.time.MonotonicMs());
    testing_support::ToggleCapture(s);
  }
  void StopCapture() {
    ASSERT_TRUE(st().capture.captureOn);
    testing_support::ToggleCapture(s);
  }
  std::string File(const std::string& name = "CAP.TXT") { return s.files.Get(name); }
  std::string Printer() { return s.files.Get("LPT1.PRN"); }
};

// ---- line ends on screen, paper and disk ----

struct LineEndCase {
  const char* name;
  bool art;
  std::string received;
  std::vector<std::string> rows;  // receive window rows 1..
  std::string printer;
  std::string capture;  // plain capture, closed by RX FLE
};

class LineEnds : public ::testing::TestWithParam<LineEndCase> {};

TEST_P(LineEnds, ReachScreenPrinterAndCapture) {
  const auto& c = GetParam();
  Station st;
  st.st().line.artMode = c.art;
  st.StartCapture("CAP.TXT");
  st.Receive(c.received);
  st.StopCapture();
  for (std::size_t i = 0; i < c.rows.size(); ++i) EXPECT_EQ(st.s.Row(static_cast<int>(i + 1)), c.rows[i]) << c.name;
  EXPECT_EQ(Hex(st.Printer()), Hex(c.printer)) << c.name;
  EXPECT_EQ(Hex(st.File()), Hex(c.capture)) << c.name;
}

INSTANTIATE_TEST_SUITE_P(
    Receive, LineEnds,
    ::testing::Values(LineEndCase{"CR LF", false, "AB\r\nC", {"AB", "C", ""}, "AB\r\nC", "AB\r\nC\r\n"},
                      LineEndCase{"CR CR LF LF", false, "AB\r\r\n\nC", {"AB", "", "C"}, "AB\r\n\nC", "AB\r\n\r\nC\r\n"},
                      LineEndCase{"bare LF", false, "AB\nC", {"AB", "  C"}, "AB\n  C", "AB\r\nC\r\n"},
                      LineEndCase{"bare CR", false, "AB\rC", {"AB", "C"}, "AB\r\nC", "AB\r\nC\r\n"},
                      LineEndCase{"ends with a line end", false, "AB\r\n", {"AB", ""}, "AB\r\n", "AB\r\n"},
                      LineEndCase{"ART CR LF", true, "AB\r\nC", {"AB", "C"}, "AB\r\nC", "AB\x17\x14\r\nC\r\n"},
                      LineEndCase{"ART CR overprints", true, "AB\rC", {"CB", ""}, "AB\rC", "AB\x17\r\nC\r\n"},
                      LineEndCase{"ART LF LF", true, "A\n\nB", {"A", "", " B"}, "A\n \n B", "A\x14\x14\r\nB\r\n"},
                      LineEndCase{"ART second CR dropped", true, "A\r\rB", {"B"}, "A\rB", "A\x17\r\nB\r\n"},
                      LineEndCase{"ART ends with a mark", true, "A\r", {"A"}, "A\r", "A\x17\r\n"}));

TEST(ReceiveWindow, ALongLineWrapsAfterTheNextToLastColumn) {
  for (int columns : {80, 40}) {
    SimStation s(columns);
    testing_support::BootUtc(s);
    const std::string line = std::string(columns + 5, 'X');
    testing_support::ShowReceivedText(s, line);
    EXPECT_EQ(s.Row(1), std::string(static_cast<size_t>(columns - 1), 'X')) << columns;
    EXPECT_EQ(s.Row(2), std::string(6, 'X')) << columns;
  }
}

TEST(ReceiveWindow, ScrollsItsBandAtTheBottom) {
  Station st;
  for (int i = 0; i < 13; ++i) st.Receive("LINE " + std::to_string(i) + "\r\n");
  const int bottom = st.st().layout.rxBottom;
  EXPECT_EQ(st.s.Row(bottom - 1), "LINE 12");
  EXPECT_EQ(st.s.Row(bottom), "");
  EXPECT_EQ(st.s.Row(1), "LINE 3");
  EXPECT_EQ(st.st().receive.rxRow, bottom);
}

TEST(ReceiveWindow, PacketBackspaceMovesBackWithoutErasing) {
  Station st("TIME=UTC\r\nPACK\r\n");
  st.Receive("AB\bC\b\b\bD");
  EXPECT_EQ(st.s.Row(1), "DC");
  // Outside packet mode a backspace is shown as its glyph.
  Station plain;
  plain.Receive("A\bB");
  EXPECT_EQ(plain.s.Row(1).size(), 3u);
}

TEST(ReceiveWindow, PacketBackspaceAtColumnOneGoesToThePreviousRow) {
  Station st("TIME=UTC\r\nPACK\r\n");
  st.Receive("A\r\n\b");
  EXPECT_EQ(st.st().receive.rxRow, 1);
  EXPECT_EQ(st.st().receive.rxCol, 79);
  // At the top left corner it stays there.
  Station top("TIME=UTC\r\nPACK\r\n");
  top.Receive("\b");
  EXPECT_EQ(top.st().receive.rxRow, 1);
  EXPECT_EQ(top.st().receive.rxCol, 1);
}

struct BellCase {
  const char* name;
  std::string parms;
  bool art;
  bool sounds;
  std::string captured;
};

class Bells : public ::testing::TestWithParam<BellCase> {};

TEST_P(Bells, SoundPrintAndCaptureAsTheSettingsSay) {
  const auto& c = GetParam();
  Station st(c.parms);
  st.st().line.artMode = c.art;
  st.StartCapture("CAP.TXT");
  const int beeps = st.s.machine.screen().BeepCount();
  st.Receive("A\aB");
  st.StopCapture();
  EXPECT_EQ(st.s.machine.screen().BeepCount(), beeps + (c.sounds ? 1 : 0)) << c.name;
  EXPECT_EQ(st.Printer(), "AB") << c.name;
  EXPECT_EQ(st.File(), "A" + c.captured + "B\r\n") << c.name;
}

INSTANTIATE_TEST_SUITE_P(Receive, Bells,
                         ::testing::Values(BellCase{"plain", "TIME=UTC\r\n", false, true, "\a"},
                                           BellCase{"MARS in Baudot", "TIME=UTC\r\nMARS\r\n", false, true, "@"},
                                           BellCase{"MARS in ASCII", "TIME=UTC\r\nMARS\r\nMODE=A\r\n", false, true,
                                                    "\a"},
                                           BellCase{"NOBP alone", "TIME=UTC\r\nNOBP\r\n", false, true, "\a"},
                                           BellCase{"NOBP with ART", "TIME=UTC\r\nNOBP\r\n", true, false, "\a"}));

TEST(Printer, ALineFeedIsFollowedByBlanksToTheColumn) {
  Station st;
  st.Receive("ABC\nD\r\nE\nF");
  EXPECT_EQ(st.Printer(), "ABC\n   D\r\nE\n F");
}

TEST(Printer, FailuresAreSkippedSilently) {
  Station st;
  st.s.t.printer->SetPath("bad*name");
  st.Receive("AB\r\nC");
  EXPECT_FALSE(st.st().status.statusMessageShown);
  EXPECT_EQ(st.s.Row(2), "C");
  EXPECT_EQ(st.st().errors.errorHandler, term::ErrorHandler::Main);
}

// ---- compression ----

struct CompressCase {
  const char* name;
  std::string received;
  std::string file;
};

class Compression : public ::testing::TestWithParam<CompressCase> {};

TEST_P(Compression, WritesRunsAndLineEnds) {
  const auto& c = GetParam();
  Station st;
  st.StartCapture("CAP.TXT", "Y");
  ASSERT_TRUE(st.st().capture.captureCompress);
  st.Receive(c.received);
  st.StopCapture();
  EXPECT_EQ(Hex(st.File()), Hex(c.file)) << c.name;
}

INSTANTIATE_TEST_SUITE_P(Capture, Compression,
                         ::testing::Values(CompressCase{"X YYY Z", "XYYYZ\r\n", "X\xFF\x03YZ\r\n"},
                                           CompressCase{"stopped after A B B", "ABB", "ABB\r\n"},
                                           CompressCase{"run before a line end", "A----\r\nB", "A\xFF\x04-\r\nB\r\n"},
                                           CompressCase{"26 dashes", std::string(26, '-') + "\r\n", "-\xFF\x19-\r\n"},
                                           CompressCase{"a run longer than 255", std::string(300, '=') + "\r\n",
                                                        "\xFF\xFF=\xFF\x2D=\r\n"},
                                           CompressCase{"echoed reserved characters",
                                                        "A\xFF\xFF\x14\x1A"
                                                        "B",
                                                        "A\xFF\x02\xFF\xFF\x01\x14?B\r\n"}));

TEST(Capture, ReservedCharactersUncompressedReadBackAsThemselves) {
  Station st;
  st.StartCapture("CAP.TXT");
  st.Receive(
      "A\xFF\x14\x17\x1A"
      "B\r\n");
  st.StopCapture();
  EXPECT_EQ(Hex(st.File()), Hex("A\xFF\x01\xFF\xFF\x01\x14\xFF\x01\x17?B\r\n"));
  EXPECT_EQ(Hex(CaptureText(st.File())), Hex("A\xFF\x14\x17?B\r\n"));
}

TEST(Capture, NewLineKeyWritesTheHeldRunFirst) {
  Station st;
  st.StartCapture("CAP.TXT", "Y");
  st.Receive("ABB");
  term::NewLineKey(st.s.t);
  st.Receive("BC");
  st.StopCapture();
  EXPECT_EQ(CaptureText(st.File()), "ABB\r\nBC\r\n");
  EXPECT_EQ(st.st().capture.captureLines, 1);
}

// ---- RX FLE ----

struct AnswerCase {
  std::string answer;
  bool compress;
};

class CompressionAnswer : public ::testing::TestWithParam<AnswerCase> {};

TEST_P(CompressionAnswer, OnlyYOrYTurnsItOn) {
  Station st;
  st.StartCapture("CAP.TXT", GetParam().answer);
  EXPECT_TRUE(st.st().capture.captureOn);
  EXPECT_EQ(st.st().capture.captureCompress, GetParam().compress) << GetParam().answer;
}

INSTANTIATE_TEST_SUITE_P(Capture, CompressionAnswer,
                         ::testing::Values(AnswerCase{"Y", true}, AnswerCase{"y", true}, AnswerCase{"yes", true},
                                           AnswerCase{"N", false}, AnswerCase{"", false}, AnswerCase{" Y", true},
                                           AnswerCase{"X", false}));

TEST(Capture, AsksOnTheStatusLine) {
  Station st;
  EXPECT_THROW(testing_support::ToggleCapture(st.s), term::InputEnded);  // nothing typed
  EXPECT_EQ(st.s.Row(st.st().layout.statusRow), "ENTER FILENAME FOR RECEIVING ?");
  st.s.keys.Type("CAP.TXT\r", st.s.time.MonotonicMs());
  EXPECT_THROW(testing_support::ToggleCapture(st.s), term::InputEnded);  // no compression answer
  EXPECT_EQ(st.s.Row(st.st().layout.statusRow), "DO YOU WANT COMPRESSION (Y/N) ?");
}

TEST(Capture, TheNameStandsOnTheStatusLineWhileCapturing) {
  Station st;
  st.s.machine.screen().Locate(15, 4);
  st.StartCapture("CAP.TXT");
  EXPECT_EQ(st.s.machine.screen().CursorRow(), 15);
  EXPECT_EQ(st.s.machine.screen().CursorCol(), 4);
  term::OuterPass(st.s.t);
  EXPECT_NE(st.s.Row(st.st().layout.statusRow).find("RX-CAP.TXT"), std::string::npos);
  st.s.machine.screen().Locate(15, 4);
  st.StopCapture();
  EXPECT_EQ(st.s.machine.screen().CursorRow(), 15);
  term::OuterPass(st.s.t);
  EXPECT_EQ(st.s.Row(st.st().layout.statusRow).find("RX-"), std::string::npos);
  EXPECT_EQ(st.st().receive.prevRxChar, 10);
  EXPECT_FALSE(st.s.t.channel[3]);
}

TEST(Capture, AnEmptyNameStartsNothing) {
  Station st;
  st.s.keys.Type("\r", st.s.time.MonotonicMs());
  testing_support::ToggleCapture(st.s);
  EXPECT_FALSE(st.st().capture.captureOn);
  EXPECT_FALSE(st.s.t.channel[3]);
}

struct OpenFailure {
  const char* name;
  std::string fileName;
  int failCode;  // 0: none injected
  const char* message;
};

class CaptureOpenFailures : public ::testing::TestWithParam<OpenFailure> {};

TEST_P(CaptureOpenFailures, AreReportedAndStartNoCapture) {
  const auto& c = GetParam();
  Station st;
  if (c.failCode) st.s.files.FailWrites(c.failCode);
  st.s.keys.Type(c.fileName + "\r", st.s.time.MonotonicMs());
  const int beeps = st.s.machine.screen().BeepCount();
  testing_support::ToggleCapture(st.s);
  EXPECT_FALSE(st.st().capture.captureOn) << c.name;
  EXPECT_TRUE(st.st().errors.fileErrorFlag) << c.name;
  EXPECT_EQ(st.s.Row(24), c.message) << c.name;
  EXPECT_EQ(st.s.machine.screen().BeepCount(), beeps + 1) << c.name;
  // The terminal goes on receiving.
  st.Receive("OK");
  EXPECT_EQ(st.s.Row(1), "OK");
}

INSTANTIATE_TEST_SUITE_P(Capture, CaptureOpenFailures,
                         ::testing::Values(OpenFailure{"illegal character", "A*B", 0, "BAD FILE NAME"},
                                           OpenFailure{"no such folder", "CAP.TXT", 53, "FILE NOT FOUND"},
                                           OpenFailure{"already open", "CAP.TXT", 55, "FILE ALREADY OPEN"},
                                           OpenFailure{"refused by the host", "CAP.TXT", 70, "PERMISSION DENIED"},
                                           OpenFailure{"a folder", "CAP.TXT", 75, "PATH/FILE ACCESS ERROR"}));

TEST(Capture, AppendsToAnExistingFile) {
  Station st;
  st.s.files.Put("CAP.TXT", "OLD\r\n");
  st.StartCapture("CAP.TXT");
  st.Receive("NEW");
  st.StopCapture();
  EXPECT_EQ(st.File(), "OLD\r\nNEW\r\n");
}

// The file is closed and opened again after every 15 line ends: once it can no longer be
// opened, the capture ends at the next 15th line end and not before.
TEST(Capture, ReopensAfterEveryFifteenLineEnds) {
  Station st;
  st.StartCapture("CAP.TXT");
  std::string expected;
  for (int i = 1; i <= 30; ++i) {
    st.Receive("L" + std::to_string(i) + "\r\n");
    expected += "L" + std::to_string(i) + "\r\n";
  }
  st.s.files.FailWrites(53);
  for (int i = 31; i <= 44; ++i) {
    st.Receive("L" + std::to_string(i) + "\r\n");
    expected += "L" + std::to_string(i) + "\r\n";
    ASSERT_TRUE(st.st().capture.captureOn) << i;
  }
  st.Receive("L45\r");
  expected += "L45\r\n";
  EXPECT_FALSE(st.st().capture.captureOn);
  EXPECT_EQ(st.s.Row(24), "FILE NOT FOUND");
  EXPECT_EQ(st.File(), expected);
}

TEST(Capture, FortyLinesAreReopenedTwiceAndKeepEveryLine) {
  Station st;
  st.StartCapture("CAP.TXT", "Y");
  std::string expected;
  for (int i = 0; i < 40; ++i) {
    const std::string line = "LINE " + std::to_string(i) + " ===";
    st.Receive(line + "\r\n");
    expected += line + "\r\n";
  }
  EXPECT_EQ(st.st().capture.captureLines, 10);
  st.StopCapture();
  EXPECT_EQ(CaptureText(st.File()), expected);
  EXPECT_EQ(st.st().capture.captureLines, 10);  // stopping does not reset it
}

// ---- a full disk ----

TEST(Capture, DiskFullEndsTheCaptureAndKeepsWhatWasWritten) {
  Station st;
  term::TogglePrinter(st.s.t);  // echo off: only the capture takes room on the disk
  st.StartCapture("CAP.TXT");
  st.Receive("FIRST LINE\r\n");
  st.s.files.SetCapacity(st.s.files.Used() + 4);
  st.Receive("SECOND LINE\r\n");
  EXPECT_FALSE(st.st().capture.captureOn);
  EXPECT_FALSE(st.s.t.channel[3]);
  EXPECT_EQ(st.s.Row(24), "DISK FULL");
  EXPECT_EQ(st.File(), "FIRST LINE\r\nSECO");
  // Reception goes on on screen and paper.
  st.Receive("THIRD\r\n");
  EXPECT_EQ(st.s.Row(3), "THIRD");
  EXPECT_EQ(st.File(), "FIRST LINE\r\nSECO");
  term::OuterPass(st.s.t);
  EXPECT_EQ(st.s.Row(st.st().layout.statusRow).find("RX-"), std::string::npos);
}

// A full disk that cuts a run short must not spoil what a later capture adds to the file, which
// starts on a line of its own.
TEST(Capture, ARunCutShortByAFullDiskDoesNotSpoilTheNextCapture) {
  for (int room : {0, 1, 2}) {
    Station st;
    term::TogglePrinter(st.s.t);  // echo off: only the capture takes room on the disk
    st.StartCapture("CAP.TXT", "Y");
    st.Receive("AB");
    st.s.files.SetCapacity(st.s.files.Used() + static_cast<std::size_t>(room) + 1);  // B, then part of the run
    st.Receive("CCCCCD");
    ASSERT_FALSE(st.st().capture.captureOn) << room;
    ASSERT_EQ(Hex(st.File()), Hex(std::string("AB\xFF\x05", 2 + static_cast<size_t>(room)))) << room;
    st.s.files.SetCapacity(SIZE_MAX);
    st.StartCapture("CAP.TXT", "Y");
    st.Receive("NEXT\r\n");
    st.StopCapture();
    std::string text = CaptureText(st.File());
    std::string visible;
    for (char c : text)
      if (c != 0) visible.push_back(c);
    EXPECT_EQ(visible, "AB\r\nNEXT\r\n") << room << ": " << Hex(st.File());
  }
}

// ---- received text of every kind comes back from the file ----

// What the reader gives back for a received text: ART off, CR LF for a carriage return or a
// line feed that does not follow one; ART on, every CR and LF as it came (a second CR in a
// row never reaches the file); the capture's closing line end.
std::string ExpectedText(const std::string& received, bool art) {
  std::string out;
  int p = 10;
  for (unsigned char a : received) {
    if (a == 13 && p == 13) continue;
    if (art)
      out.push_back(static_cast<char>(a));
    else if (a == 13 || (a == 10 && p != 13))
      out += "\r\n";
    else if (a != 10)
      out.push_back(static_cast<char>(a));
    p = a;
  }
  if (art || (p != 10 && p != 13)) {
    if (!art || (p != 10 && p != 13)) out += "\r\n";
  }
  return out;
}

TEST(Capture, RandomReceivedTextExpandsBackToTheSameText) {
  std::mt19937 rng(2024);
  for (int round = 0; round < 60; ++round) {
    std::string text;
    const std::size_t len = 1 + rng() % 1500;
    while (text.size() < len) {
      const unsigned r = rng() % 20;
      char c;
      if (r == 0)
        c = 7;
      else if (r == 1)
        c = 8;
      else if (r < 4)
        c = 13;
      else if (r < 6)
        c = 10;
      else
        c = static_cast<char>(32 + rng() % 95);
      // Long runs now and then, up to several times the longest run a count holds.
      const std::size_t n = rng() % 30 == 0 ? 1 + rng() % 800 : 1;
      text.append(n, c);
    }
    for (bool art : {false, true}) {
      for (bool compress : {false, true}) {
        Station st;
        st.st().line.artMode = art;
        st.StartCapture("CAP.TXT", compress ? "Y" : "N");
        st.Receive(text);
        st.StopCapture();
        ASSERT_EQ(Hex(CaptureText(st.File())), Hex(ExpectedText(text, art)))
            << "round " << round << " art " << art << " compress " << compress;
      }
    }
  }
}

}  // namespace
