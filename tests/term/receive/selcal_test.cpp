// SELCAL and the not-at-keys answer: the Alt-S dialogue, routing between a call text and an
// end text, and the unattended answer with its WHILE.OUT recording.
#include "term/receive/selcal.h"

#include <gtest/gtest.h>

#include <string>

#include "boot.h"
#include "term/core/key_actions.h"
#include "term/core/main_loop.h"
#include "term/core/operator_input.h"
#include "term/line/receive_decoder.h"
#include "term/receive/receive_display.h"
#include "term/transmit/sender.h"
#include "term/transmit/transmit_buffer.h"

using testing_support::Boot;
using testing_support::SimStation;

namespace {

// Wraps a booted station so each test drives the terminal through its keyboard, line and menus;
// parms are the boot parameters, and the tests pass "MODE=A\r\n" where they want ASCII and nothing
// where they want Baudot.
struct Station {
  testing_support::BootedStation s;
  explicit Station(const std::string& parms = "") : s(parms) {}
  term::Terminal& st() { return s.t; }
  // Bytes arriving on the line, each decoded as the main loop does.
  void Line(const std::string& bytes) {
    // Each byte goes to the serial port and is decoded at once, so a routing change made by one
    // byte already applies to the next byte of the same string.
    for (char b : bytes) {
      s.t.serial->Receive(static_cast<std::uint8_t>(b));
      term::ReceiveNextByte(s.t);
    }
  }
  // Alt-S answered with `typed`.
  void Selcal(const std::string& typed) {
    // The keys are queued first and the menu then reads them as the operator's answers; if they
    // run out before the dialogue ends, the menu throws term::InputEnded.
    s.keys.Type(typed, s.time.MonotonicMs());
    term::SelcalMenu(s.t.m, s.t.layout, s.t.status, s.t.selcal);
  }
  // The Baudot code of a letter.
  char Letter(char c) {
    // Looks c up in the letters table of the current code set and returns its index as the code; a
    // letter missing from the table gives 0.
    for (int code = 0; code < 32; ++code)
      if (st().settings.codes.BaudotLetters[static_cast<size_t>(code)] == c) return static_cast<char>(code);
    return 0;
  }
  // The not-at-keys tests compare this count with one taken after setup, so that only the answer's
  // beeps are counted.
  int Beeps() { return s.machine.screen().BeepCount(); }
};

// Shift codes for building Baudot byte strings by hand.
constexpr char kLtrs = 31, kFigs = 27;

// ---- the Alt-S dialogue ----

struct DialogueCase {
  const char* name;
  std::string typed;
  // The three SELCAL flags expected after the dialogue.
  bool on, toDisk, toPrinter;
  // Holds the last answer typed, so cases with no file name question expect the routing answer
  // itself, such as "P" or "printer".
  const char* fileName;
  // The status-row message expected; empty where an empty answer turns SELCAL off without a word.
  const char* message;
};

// Lets gtest show a failing case by its name instead of its bytes.
void PrintTo(const DialogueCase& c, std::ostream* os) { *os << c.name; }

// The cases show that an answer counts by its first letter, in either case ("d", "both",
// "printer"), and that other answers such as X or qrz bring the question again.
const DialogueCase kDialogueCases[] = {
    {"Printer", "P\r", true, false, true, "P", "SELCAL SET TO PRINT"},
    {"Disk", "d\rSEL.CAP\r", true, true, false, "SEL.CAP", "SELCAL SET TO DISK"},
    {"BothByAWord", "both\rSEL.CAP\r", true, true, true, "SEL.CAP", "SELCAL SET TO PRINT AND DISK"},
    {"OtherAnswerAskedAgain", "X\rqrz\rprinter\r", true, false, true, "printer", "SELCAL SET TO PRINT"},
    {"DiskWithoutAName", "D\r\r", true, true, false, "", "SELCAL SET TO DISK"},
    {"EmptyAnswerTurnsItOffSilently", "\r", false, false, false, "", ""},
};

class SelcalDialogue : public ::testing::TestWithParam<DialogueCase> {};

}  // namespace

TEST_P(SelcalDialogue, AnswersSetTheRouting) {
  const DialogueCase& c = GetParam();
  Station x;
  // The cursor is put at a known cell so the test can check that the dialogue puts it back after
  // using the status rows.
  x.s.screen().Locate(5, 9);
  x.Selcal(c.typed);
  EXPECT_EQ(x.st().selcal.selcalOn, c.on);
  EXPECT_EQ(x.st().selcal.selcalToDisk, c.toDisk);
  EXPECT_EQ(x.st().selcal.selcalToPrinter, c.toPrinter);
  EXPECT_EQ(x.st().selcal.selcalFileName, c.fileName);
  EXPECT_EQ(x.s.Row(24), c.message);
  // Row 12 must show its date text again at column 14 once the question drawn there is gone.
  EXPECT_EQ(x.s.machine.screen().RowText(12).substr(14, 10), "03-15-1984");
  EXPECT_EQ(x.s.machine.screen().CursorRow(), 5);
  EXPECT_EQ(x.s.machine.screen().CursorCol(), 9);
}

INSTANTIATE_TEST_SUITE_P(Table, SelcalDialogue, ::testing::ValuesIn(kDialogueCases),
                         [](const auto& caseInfo) { return std::string(caseInfo.param.name); });

TEST(SelcalDialogueQuestions, AskedOnTheStatusLine) {
  Station x;
  // With no keys queued, the menu asks its first question and then throws, which leaves that
  // question on row 12.
  EXPECT_THROW(term::SelcalMenu(x.s.t.m, x.s.t.layout, x.s.t.status, x.s.t.selcal), term::InputEnded);
  EXPECT_EQ(x.s.Row(12), "DO YOU WANT SELCAL DATA SENT TO DISK, PRINTER OR BOTH (D/P/B) ?");
  // Cleared so the next call asks the questions again; with SELCAL on, a call turns it off
  // instead.
  x.st().selcal.selcalOn = false;
  x.s.keys.Type("D\r", x.s.time.MonotonicMs());
  // After D, the next question asks for the file name, and input ends there.
  EXPECT_THROW(term::SelcalMenu(x.s.t.m, x.s.t.layout, x.s.t.status, x.s.t.selcal), term::InputEnded);
  EXPECT_EQ(x.s.Row(12), "ENTER SELCAL FILENAME FOR RECEIVING ?");
}

TEST(SelcalOff, SecondAltSTurnsItOffAndARoutingInProgressGoesOn) {
  Station x("MODE=A\r\n");
  x.Selcal("B\rSEL.CAP\r");
  x.Line("QST A");
  ASSERT_TRUE(x.st().capture.captureOn);
  // No keys are queued, yet nothing is thrown: with SELCAL on, the menu turns it off without
  // asking, and routing that has already started goes on.
  term::SelcalMenu(x.s.t.m, x.s.t.layout, x.s.t.status, x.s.t.selcal);
  EXPECT_FALSE(x.st().selcal.selcalOn);
  EXPECT_EQ(x.s.Row(24), "SELCAL TURNED OFF");
  EXPECT_TRUE(x.st().capture.captureOn);
  EXPECT_TRUE(x.st().receive.printerOn);
}

// ---- routing ----

TEST(SelcalRouting, AsciiDefaultsCaptureFromAfterTheCallUpToTheEndText) {
  Station x("MODE=A\r\n");
  x.Selcal("B\rSEL.CAP\r");
  // Capture starts right after the call text QST and keeps the end text NNNN. In the file the CR
  // becomes CR LF, and the text after NNNN is not kept.
  x.Line("CQ QST HELLO\rNNNN AFTER");
  EXPECT_EQ(x.s.files.Get("SEL.CAP"), " HELLO\r\nNNNN\r\n");
  EXPECT_FALSE(x.st().capture.captureOn);
  EXPECT_FALSE(x.st().receive.printerOn);
  // Label 6 follows the printer state, so it reads PRT OF once the end text has turned the printer
  // off.
  EXPECT_EQ(x.st().status.keyLabels[6], "PRT OF");
  EXPECT_EQ(x.s.files.Get("LPT1.PRN"), " HELLO\r\nNNNN");
}

TEST(SelcalRouting, StartTurnsThePrinterOnWithItsLabel) {
  Station x("MODE=A\r\n");
  x.Selcal("P\r");
  x.Line("QST ");
  EXPECT_TRUE(x.st().receive.printerOn);
  EXPECT_EQ(x.st().status.keyLabels[6], "PRT ON");
  EXPECT_FALSE(x.st().capture.captureOn);
}

TEST(SelcalRouting, APrinterAlreadyOnIsNotTakenOverAndStaysOn) {
  Station x("MODE=A\r\n");
  // The operator turns the printer on first, so SELCAL does not take it over (selcalPrinter stays
  // false), and the end text leaves it on.
  term::TogglePrinter(x.s.t);
  x.Selcal("P\r");
  x.Line("QST HI NNNN ");
  EXPECT_TRUE(x.st().receive.printerOn);
  EXPECT_FALSE(x.st().selcal.selcalPrinter);
}

TEST(SelcalRouting, AFileThatCannotBeOpenedIsReportedAndThePrinterStillRoutes) {
  Station x("MODE=A\r\n");
  // The ? makes the name impossible to open; the disk half fails with a message while the printer
  // half still starts.
  x.Selcal("B\rBAD?NAME\r");
  x.Line("QST X");
  EXPECT_EQ(x.s.Row(24), "BAD FILE NAME");
  EXPECT_FALSE(x.st().capture.captureOn);
  EXPECT_TRUE(x.st().receive.printerOn);
}

struct GeneralCallCase {
  const char* name;
  std::string prefix;  // what puts the receiver in its case first
  // Whether the routing is expected to start.
  bool starts;
};

class BaudotGeneralCall : public ::testing::TestWithParam<GeneralCallCase> {};

TEST_P(BaudotGeneralCall, RepeatedLettersShiftsAndNStartTheRouting) {
  Station x;
  x.Selcal("P\r");
  const char n = x.Letter('N');
  // LTRS N three times and then E. A single FIGS before it makes the receiver read those codes as
  // figures, so no call is seen; FIGS followed by LTRS brings it back to letters.
  x.Line(GetParam().prefix + std::string{kLtrs, n, kLtrs, n, kLtrs, n} + x.Letter('E'));
  EXPECT_EQ(x.st().receive.printerOn, GetParam().starts);
}

INSTANTIATE_TEST_SUITE_P(Table, BaudotGeneralCall,
                         ::testing::Values(GeneralCallCase{"InLetters", "", true},
                                           GeneralCallCase{"InFigures", std::string(1, kFigs), false},
                                           GeneralCallCase{"InFiguresWithASecondShift", std::string{kFigs, kLtrs},
                                                           true}),
                         [](const auto& caseInfo) { return std::string(caseInfo.param.name); });

// ---- the not-at-keys answer ----

TEST(NotAtKeys, AnswersOncePerArrivalOfTheTrigger) {
  Station x("MODE=A\r\n");
  x.s.files.Put("AWAY.MSG", "OP NOT AT KEYS\r\n");
  term::AltKeyCommand(x.s.t, platform::scan::kAltN);
  // Taken after Alt-N so that only beeps from the answers are counted.
  const int beeps = x.Beeps();
  // Bytes that add nothing to the history after the trigger (dropped control codes) must
  // not answer again.
  x.Line(std::string("* CONNECTE\0\0\x1b\x09", 14) + "D");
  EXPECT_EQ(x.Beeps(), beeps + 2);
  EXPECT_EQ(x.st().sources.messageText, x.s.t.wallClock().TimeText() + " UTC    March 15, 1984\r");
  EXPECT_TRUE(x.st().sources.sendingFile);
  EXPECT_EQ(x.st().sources.sendFileName, "AWAY.MSG");
  // The first answer sends AWAY.MSG straight away, so nothing waits in the queue.
  EXPECT_EQ(x.st().sources.fileQueueCount, 0);
  EXPECT_TRUE(x.st().capture.captureOn);
  EXPECT_EQ(x.st().capture.captureFileName, "WHILE.OUT");

  // A new arrival answers again (AWAY.MSG is still being sent, so it waits in the queue).
  x.Line("* CONNECTE");
  // NUL bytes after a fresh trigger: that second arrival answers again.
  x.Line(std::string(3, '\0'));
  EXPECT_EQ(x.st().sources.fileQueueCount, 1);
  EXPECT_EQ(x.Beeps(), beeps + 4);
}

TEST(NotAtKeys, AwayMessageGoesOutBeforeTheDateLineAndNnnnClosesTheRecording) {
  Station x("MODE=A\r\n");
  x.s.files.Put("AWAY.MSG", "AWAY");
  term::AltKeyCommand(x.s.t, platform::scan::kAltN);
  x.Line("* CONNECTED\rPSE QSP\rNNNN\rLATER");
  EXPECT_FALSE(x.st().capture.captureOn);
  EXPECT_EQ(x.s.files.Get("WHILE.OUT"), "D\r\nPSE QSP\r\nNNNN\r\n");
  // Sixty feeds move the queued sources into the ring, which is then read from its read index up
  // to its write index.
  for (int i = 0; i < 60; ++i) term::FeedFromSources(term::Sender{x.s.t}, x.s.t.ring, x.s.t.sources);
  std::string ring;
  for (int i = x.st().ring.readIndex(); i != x.st().ring.writeIndex(); ++i)
    ring.push_back(static_cast<char>(x.st().ring.code(i)));
  EXPECT_EQ(ring.substr(0, 4), "AWAY");
  // Offset 12 skips AWAY and the clock time, which changes from run to run.
  EXPECT_EQ(ring.substr(12), " UTC    March 15, 1984\r\n");
}

TEST(NotAtKeys, AnOperatorsCaptureIsNeitherReplacedNorClosed) {
  Station x("MODE=A\r\n");
  // The queued keys answer the prompts of ToggleCapture.
  x.s.keys.Type("MINE.CAP\rN\r", x.s.time.MonotonicMs());
  term::ToggleCapture(x.s.io(), x.s.t.line, x.s.t.receive, x.s.t.selcal);
  term::AltKeyCommand(x.s.t, platform::scan::kAltN);
  x.Line("* CONNECTE NNNN more");
  EXPECT_TRUE(x.st().capture.captureOn);
  EXPECT_EQ(x.st().capture.captureFileName, "MINE.CAP");
  EXPECT_FALSE(x.s.files.Exists("WHILE.OUT"));
}

TEST(NotAtKeys, AnEndTextNeverClosesACaptureTheOperatorStartedAfterwards) {
  Station x("MODE=A\r\n");
  term::AltKeyCommand(x.s.t, platform::scan::kAltN);
  x.Line("* CONNECTE ");
  ASSERT_TRUE(x.st().capture.captureOn);
  // The operator ends the recording with RX FLE and starts a capture of his own.
  term::ToggleCapture(x.s.io(), x.s.t.line, x.s.t.receive, x.s.t.selcal);
  x.s.keys.Type("MINE.CAP\rN\r", x.s.time.MonotonicMs());
  term::ToggleCapture(x.s.io(), x.s.t.line, x.s.t.receive, x.s.t.selcal);
  x.Line("NNNN more");
  EXPECT_TRUE(x.st().capture.captureOn);
  // The whole text, NNNN included, lands in MINE.CAP, so the end text did not close it.
  EXPECT_EQ(x.s.files.Get("MINE.CAP"), "NNNN more");
}

TEST(NotAtKeys, WithSelcalOnOnlyTheSelcalTextsAreWatched) {
  Station x("MODE=A\r\n");
  term::AltKeyCommand(x.s.t, platform::scan::kAltN);
  // With SELCAL turned on after Alt-N, the trigger below starts neither a recording nor an answer.
  x.Selcal("P\r");
  x.Line("* CONNECTE more");
  EXPECT_FALSE(x.st().capture.captureOn);
  EXPECT_FALSE(x.st().sources.sendingMessage);
}
