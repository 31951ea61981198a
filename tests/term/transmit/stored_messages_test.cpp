// Files queued for sending (TX FLE with STOP, CQ, Alt-n, the queue of six), the station
// identification, QSO ID, and the stored message.
#include "term/transmit/stored_messages.h"

#include <gtest/gtest.h>

#include "term/core/key_actions.h"
#include "term/core/main_loop.h"
#include "term/core/operator_input.h"
#include "tx_station.h"

using tx_test::TxStation;

namespace {

// Runs inner passes (in Receive, so the ring keeps what was entered) and returns the ring.
std::string RunPasses(TxStation& s, int passes = 60) {
  for (int i = 0; i < passes; ++i) term::InnerPass(s.t);
  return s.Ring();
}

// Answers the next question with `line` (Enter added).
void Answer(TxStation& s, const std::string& line) { s.keys.Type(line + "\r", s.time.MonotonicMs()); }

const std::string kIdMark(1, static_cast<char>(term::kIdMark));

}  // namespace

// ---- the file queue ----

TEST(FileQueue, FilesGoOutOneAfterTheOtherAndTheStatusLineNamesTheOneBeingSent) {
  TxStation s;
  const std::string cq = "CQ CQ CQ DE K1ABC K1ABC K1ABC\r\n";
  s.files.Put("CQ.RTY", cq);
  s.files.Put("RYS.RTY",
              "RYRY\x1a"
              "NOT SENT");
  s.QueueFile("CQ.RTY");
  s.QueueFile("RYS.RTY");
  EXPECT_TRUE(s.st().sources.sendingFile);
  EXPECT_EQ(s.st().sources.fileQueueCount, 1);
  term::OuterPass(s.t);
  EXPECT_EQ(s.machine.screen().RowText(12).substr(60, 9), "TX-CQ.RTY");
  EXPECT_EQ(RunPasses(s), cq + "RYRY");
  EXPECT_FALSE(s.st().sources.sendingFile);
  EXPECT_EQ(s.st().sources.fileQueueCount, 0);
}

TEST(FileQueue, AMissingFileIsReportedAndTheNextStartsAtOnce) {
  TxStation s;
  s.files.Put("FIRST.TXT", "AB");
  s.files.Put("THIRD.TXT", "CD");
  s.QueueFile("FIRST.TXT");
  s.QueueFile("MISSING.TXT");
  s.QueueFile("THIRD.TXT");
  EXPECT_EQ(RunPasses(s), "ABCD");
  EXPECT_EQ(s.Row(24), "FILE NOT FOUND");
}

TEST(FileQueue, SixNamesWaitAndMoreAreIgnoredWithoutAPrompt) {
  TxStation s;
  s.files.Put("LONG.TXT", std::string(50, 'L'));
  for (int i = 1; i <= 6; ++i) s.files.Put("F" + std::to_string(i), std::to_string(i));
  s.QueueFile("LONG.TXT");
  for (int i = 1; i <= 6; ++i) s.QueueFile("F" + std::to_string(i));
  EXPECT_EQ(s.st().sources.fileQueueCount, 6);
  s.QueueFile("F1");
  s.AskAndQueueFile();  // would wait for an answer if it asked
  EXPECT_EQ(s.st().sources.fileQueueCount, 6);
  EXPECT_EQ(RunPasses(s, 120), std::string(50, 'L') + "123456");
}

TEST(FileQueue, EmptyNamesQueueNothing) {
  TxStation s;
  s.QueueFile("");
  Answer(s, "");
  s.AskAndQueueFile();
  EXPECT_EQ(s.st().sources.fileQueueCount, 0);
  EXPECT_FALSE(s.st().sources.sendingFile);
  EXPECT_EQ(s.Row(24), "");
}

TEST(TxFle, AsksForTheNameOnTheStatusLineAndQueuesIt) {
  TxStation s;
  EXPECT_THROW(s.AskAndQueueFile(), term::InputEnded);
  EXPECT_EQ(s.Row(12), "ENTER FILENAME FOR TRANSMITTING ?");
  s.files.Put("QSL.TXT", "TNX");
  Answer(s, "QSL.TXT");
  s.AskAndQueueFile();
  EXPECT_EQ(RunPasses(s), "TNX");
}

TEST(TxFle, StopAbandonsTheFileAndStartsTheNext) {
  TxStation s;
  s.files.Put("LONG.TXT", "ABCDEFGHIJ");
  s.files.Put("NEXT.TXT", "12");
  s.QueueFile("LONG.TXT");
  s.QueueFile("NEXT.TXT");
  RunPasses(s, 3);
  Answer(s, "STOP");
  s.AskAndQueueFile();
  EXPECT_EQ(s.st().sources.sendFileName, "NEXT.TXT");
  EXPECT_EQ(RunPasses(s), "ABC12");
}

TEST(TxFle, StopWhileNothingIsSentDoesNothingAndMixedCaseIsAName) {
  TxStation s;
  Answer(s, "stop");
  s.AskAndQueueFile();
  EXPECT_FALSE(s.st().sources.sendingFile);
  EXPECT_EQ(s.Row(24), "");
  Answer(s, "Stop");
  s.AskAndQueueFile();
  EXPECT_EQ(s.Row(24), "FILE NOT FOUND");  // "Stop" was taken as a file name
}

// ---- identification ----

struct IdCase {
  const char* name;
  const char* parms;
  const char* ttyId;  // nullptr: no TTYID.RTY
  const char* otherCall;
  std::string ring;
};

void PrintTo(const IdCase& c, std::ostream* os) { *os << c.name; }

// A TTYID.RTY of 100 kB without a line end.
const std::string kEndlessId(100000, 'X');

const IdCase kIdCases[] = {
    {"FirstLineWithMarkAndCr", "", "DE K1ABC\r\nSECOND LINE\r\n", "", " DE K1ABC" + kIdMark + "\r\n"},
    {"CallOfTheOtherStationFirst", "", "DE K1ABC", "W1AW", "W1AW DE K1ABC" + kIdMark + "\r\n"},
    {"WithoutTtyIdOnlyTheCall", "", nullptr, "W1AW", "W1AW\r\n"},
    {"ZuluLayoutAddsTheDateTime", "TIME=EST\r\nZULU=5\r\n", "DE K1ABC", "",
     " DE K1ABC" + kIdMark + "   152230Z Mar 84\r\n"},
};

class TtyId : public ::testing::TestWithParam<IdCase> {};

TEST_P(TtyId, EntersCallIdentificationAndLineEnd) {
  const IdCase& c = GetParam();
  TxStation s(TxStation::Unbooted{});
  if (c.ttyId) s.files.Put("TTYID.RTY", c.ttyId);
  s.Start(c.parms);
  s.st().transmit.otherCall = c.otherCall;
  term::SendTtyId(s.t.wallClock(), s.t.settings, s.t.clock, s.t.transmit, s.t.sources);
  EXPECT_EQ(RunPasses(s), c.ring);
}

INSTANTIATE_TEST_SUITE_P(Table, TtyId, ::testing::ValuesIn(kIdCases),
                         [](const auto& caseInfo) { return std::string(caseInfo.param.name); });

// Without a line end the file was read whole and queued whole at every TTY ID.
TEST(TtyIdFile, WithoutALineEndOnlyOneLineLengthIsKept) {
  TxStation s(TxStation::Unbooted{});
  s.files.Put("TTYID.RTY", kEndlessId);
  s.Start("");
  EXPECT_EQ(s.st().transmit.ttyIdText, " " + kEndlessId.substr(0, term::kMaxTtyIdLength) + kIdMark);
}

TEST(TtyIdDuringAFile, WaitsUntilEveryQueuedFileIsSent) {
  TxStation s(TxStation::Unbooted{});
  s.files.Put("TTYID.RTY", "DE K1ABC");
  s.Start("");
  s.files.Put("A.TXT", "AAA");
  s.files.Put("B.TXT", "BBB");
  s.QueueFile("A.TXT");
  s.QueueFile("B.TXT");
  RunPasses(s, 1);
  term::SendTtyId(s.t.wallClock(), s.t.settings, s.t.clock, s.t.transmit, s.t.sources);
  EXPECT_EQ(RunPasses(s), "AAABBB DE K1ABC" + kIdMark + "\r\n");
}

TEST(QsoId, TheWholeLineBecomesTheOtherCallAndNothingIsSent) {
  TxStation s;
  const int beeps = s.machine.screen().BeepCount();
  Answer(s, "w1aw, op Joe");
  term::AskOtherCall(s.t.m, s.t.layout, s.t.status, s.t.transmit);
  EXPECT_EQ(s.st().transmit.otherCall, "w1aw, op Joe");
  EXPECT_EQ(s.machine.screen().BeepCount(), beeps + 1);
  EXPECT_EQ(s.Ring(), "");
  EXPECT_EQ(s.machine.screen().RowText(12).substr(14, 10), "03-15-1984");  // status line back
}

// ---- the stored message ----

TEST(StoredMessage, CtrlSStoresTheLineAndCtrlRRecallsItAnyNumberOfTimes) {
  TxStation s;
  s.keys.Type(
      "\x13"
      "QTH BOSTON, MA\r"
      "\x12"
      "X"
      "\x12",
      s.time.MonotonicMs());
  EXPECT_EQ(RunPasses(s), "QTH BOSTON, MAXQTH BOSTON, MA");
  EXPECT_EQ(s.st().transmit.storedMessage, "QTH BOSTON, MA");
}

TEST(StoredMessage, CtrlSInAFileAsksTooAndAnEmptyAnswerEmptiesIt) {
  TxStation s;
  s.st().transmit.storedMessage = "OLD";
  s.files.Put("ASK.TXT",
              "A\x13"
              "B\x12"
              "C");
  s.QueueFile("ASK.TXT");
  // Typed when the question is on the screen (the loop passes take no time).
  s.keys.Type("\r", s.time.MonotonicMs() + 1000);
  EXPECT_EQ(RunPasses(s), "ABC");
  EXPECT_EQ(s.st().transmit.storedMessage, "");
}

// ---- text files with Linux line ends ----

// Each way the operator sends a stored text file, started as its key starts it.
struct SendWay {
  const char* name;
  const char* file;
  void (*start)(TxStation& s);
};

void PrintTo(const SendWay& w, std::ostream* os) { *os << w.name; }

const SendWay kSendWays[] = {
    {"TxCq", "CQ.RTY", [](TxStation& s) { s.t.keyBinding[4](s.t); }},
    {"TxRys", "RYS.RTY", [](TxStation& s) { s.t.keyBinding[6](s.t); }},
    {"AltOne", "MSG1.TXT", [](TxStation& s) { term::AltKeyCommand(s.t, platform::scan::kAlt1); }},
    {"TxFle", "ANY.TXT",
     [](TxStation& s) {
       Answer(s, "ANY.TXT");
       s.t.keyBinding[3](s.t);
     }},
    {"AwayMessage", "AWAY.MSG", [](TxStation& s) { term::SendAwayMessage(s.io(), s.t.sources); }},
};

class LinuxTextFile : public ::testing::TestWithParam<SendWay> {};

// What the file puts in the ring, and what the far end of the line receives, in ASCII.
std::pair<std::string, std::string> SendFile(const SendWay& way, const std::string& text) {
  TxStation s("FILE1=MSG1.TXT\r\nMODE=A\r\n");
  term::ToggleKeyLayer(s.t);  // the second layer: TX FLE, TX CQ, TX RYS
  s.files.Put(way.file, text);
  way.start(s);
  const std::string ring = RunPasses(s, 200);
  return {ring, s.SendAll()};
}

TEST_P(LinuxTextFile, BareLineFeedsGoOutAsTheCrLfOfADosFile) {
  const SendWay& way = GetParam();
  const std::string dos = "CQ CQ DE K1ABC\r\n\r\nPSE K\r\n";
  const std::string lf = "CQ CQ DE K1ABC\n\nPSE K\n";
  const auto [dosRing, dosLine] = SendFile(way, dos);
  const auto [lfRing, lfLine] = SendFile(way, lf);
  EXPECT_EQ(dosRing, dos);
  EXPECT_EQ(lfRing, dosRing);
  EXPECT_EQ(lfLine, dosLine);
  // Every line feed on the line comes after a carriage return.
  ASSERT_NE(lfLine.find("PSE K"), std::string::npos);
  for (std::size_t at = lfLine.find('\n'); at != std::string::npos; at = lfLine.find('\n', at + 1))
    EXPECT_TRUE(at > 0 && lfLine[at - 1] == '\r') << testing::PrintToString(lfLine);
}

INSTANTIATE_TEST_SUITE_P(Table, LinuxTextFile, ::testing::ValuesIn(kSendWays),
                         [](const auto& c) { return std::string(c.param.name); });

TEST(LinuxTextFile, ALineFeedAfterACarriageReturnIsStillDroppedAndAParkedBufferComesBackAsItWas) {
  TxStation s;
  // A line feed alone in the ring (entered from the send queue) is parked as it is and
  // must come back as a line feed, not as a line end.
  term::AppendToSendQueue(s.t.sources, "AB\nCD");
  RunPasses(s);
  ASSERT_EQ(s.Ring(), "AB\nCD");
  term::AltKeyCommand(s.t, platform::scan::kAltT);
  ASSERT_EQ(s.Ring(), "");
  term::AltKeyCommand(s.t, platform::scan::kAltT);
  EXPECT_EQ(RunPasses(s), "AB\nCD");
}

TEST(LinuxTextFile, TtyIdTakesTheFirstLineWhateverItsLineEnd) {
  for (const char* ttyId : {"DE K1ABC\r\nMORE\r\n", "DE K1ABC\nMORE\n"}) {
    TxStation s(TxStation::Unbooted{});
    s.files.Put("TTYID.RTY", ttyId);
    s.Start("");
    term::SendTtyId(s.t.wallClock(), s.t.settings, s.t.clock, s.t.transmit, s.t.sources);
    EXPECT_EQ(RunPasses(s), " DE K1ABC" + kIdMark + "\r\n") << ttyId;
  }
}
