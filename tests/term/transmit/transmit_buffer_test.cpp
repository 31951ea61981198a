// The transmit ring and its entry: what the window shows, where the cursor goes and what the
// ring holds after line ends, wraps and scrolls; repetition, the sources, a full ring, Alt-C.
#include <gtest/gtest.h>

#include "term/core/key_actions.h"
#include "term/core/main_loop.h"
#include "tx_station.h"

using tx_test::TxStation;

namespace {

// One table row: the keys typed, the expected ring contents, rows 13 and 14 of the window (the CR
// is shown as byte 0x17 and the LF as 0x14), and the cursor cell.
struct EntryCase {
  const char* name;
  const char* parms;
  std::string keys;
  std::string ring;
  std::string row13, row14;
  int cursorRow, cursorCol;
};

// 79 characters fill a row, so the 80th character starts the next row.
const std::string kX79(79, 'x');

// Traces: Enter puts CR,LF in the ring and moves to column 1 of the next row. Ctrl-T moves down
// but keeps the column (14,3). Ctrl-W returns to column 1 on the same row, so X overprints A. The
// MARS second Enter adds only an LF and moves to row 15. Under QB the bell after the apostrophe
// takes a blank column, so the cursor lands at column 3.
const EntryCase kEntryCases[] = {
    {"EnterIsCrAndLineFeed", "", "AB\r", "AB\r\n", "AB\x17", "", 14, 1},
    {"LineFeedOfAPairIsDropped", "", "AB\r\n", "AB\r\n", "AB\x17", "", 14, 1},
    {"CtrlTIsALineFeedAlone", "", "AB\x14", "AB\n", "AB\x14", "", 14, 3},
    {"EnterAfterCtrlTIsDropped", "", "AB\x14\r\n", "AB\n", "AB\x14", "", 14, 3},
    {"CtrlWIsACrAlone", "", "AB\x17", "AB\r", "AB\x17", "", 13, 1},
    {"EnterAfterCtrlWIsDropped", "", "AB\x17\r\n", "AB\r", "AB\x17", "", 13, 1},
    {"TextAfterCtrlWOverprints", "", "AB\x17X", "AB\rX", "XB\x17", "", 13, 2},
    {"LineFeedOverTextKeepsTheText", "", "AB\x17\x14", "AB\r\n", "AB\x17", "", 14, 1},
    {"BllfEnterOnAnEmptyLineIsALineFeed", "BLLF\r\n", "\r\n", "\n", "\x14", "", 14, 1},
    {"BllfEnterAfterTextIsCrLf", "BLLF\r\n", "A\r", "A\r\n", "A\x17", "", 14, 1},
    {"MarsSecondEnterIsALineFeed", "MARS\r\n", "A\r\r", "A\r\n\n", "A\x17", "\x14", 15, 1},
    {"QbBellFollowsApostrophe", "QB\r\n", "'\a", "'\a", "'", "", 13, 3},
    {"QbBellTypedLaterIsKept", "QB\r\n", "'x\a", "'\ax\a", "' x", "", 13, 5},
    {"EightiethCharacterStartsTheNextRow", "", kX79 + "y", kX79 + "y", kX79, "y", 14, 2},
    {"ControlCodesAreShownAsGlyphs", "", "\x01\x1b", "\x01\x1b", "\x01\x1b", "", 13, 3},
};

// Names a failing case by its name instead of its fields.
void PrintTo(const EntryCase& c, std::ostream* os) { *os << c.name; }

class Entry : public ::testing::TestWithParam<EntryCase> {};

TEST_P(Entry, WindowRingAndCursor) {
  const EntryCase& c = GetParam();
  TxStation s(c.parms);
  s.Type(c.keys);
  EXPECT_EQ(s.Ring(), c.ring);
  EXPECT_EQ(s.Row(13), c.row13);
  EXPECT_EQ(s.Row(14), c.row14);
  // CursorAt also checks the reverse attribute at the cursor cell; the stream prints the actual
  // row and column on failure.
  EXPECT_TRUE(s.CursorAt(c.cursorRow, c.cursorCol)) << s.st().transmit.txRow << "," << s.st().transmit.txCol;
}

INSTANTIATE_TEST_SUITE_P(Table, Entry, ::testing::ValuesIn(kEntryCases),
                         [](const auto& caseInfo) { return std::string(caseInfo.param.name); });

// The window top comes from the layout, not a fixed row 13. The 40th character wraps, leaving row
// top+1 with one character and the cursor at column 2.
TEST(EntryWindow, FortyColumnsHoldThirtyNineCharactersARow) {
  TxStation s("", 40);
  const int top = s.st().layout.txTop;
  s.Type(std::string(40, 'x'));
  EXPECT_EQ(s.Row(top), std::string(39, 'x'));
  EXPECT_EQ(s.Row(top + 1), "x");
  EXPECT_TRUE(s.CursorAt(top + 1, 2));
}

// Eleven lines from row 13 would need row 24, so the window scrolls by one: L0 is lost, L10 sits
// on row 22, and the status row is left alone.
TEST(EntryWindow, LineBelowRow23ScrollsTheWindow) {
  TxStation s;
  const std::string status = s.Row(12);
  for (int i = 0; i <= 10; ++i) s.Type("L" + std::to_string(i) + "\r");
  EXPECT_EQ(s.Row(12), status);
  EXPECT_EQ(s.Row(13), "L1\x17");
  EXPECT_EQ(s.Row(22), "L10\x17");
  EXPECT_EQ(s.Row(23), "");
  EXPECT_TRUE(s.CursorAt(23, 1));
}

// Starting on row 23, the wrap of the 80th character scrolls the 79 x's up to row 22.
TEST(EntryWindow, WrapOnRow23Scrolls) {
  TxStation s;
  s.st().transmit.txRow = 23;
  s.Type(kX79 + "yz");
  EXPECT_EQ(s.Row(22), kX79);
  EXPECT_EQ(s.Row(23), "yz");
  EXPECT_TRUE(s.CursorAt(23, 3));
}

// 55 x's give no beep, and the 56th, at column 57, beeps once. After 64 x's an automatic CR,LF is
// added and the cursor goes to row 14, column 1.
TEST(LineLength, WarnBeepAndAutomaticCr) {
  TxStation s("ATCR\r\n");
  const int before = s.screen().BeepCount();
  s.Type(std::string(55, 'x'));
  EXPECT_EQ(s.screen().BeepCount(), before);
  s.Type("x");  // the cursor reaches column 57
  EXPECT_EQ(s.screen().BeepCount(), before + 1);
  s.Type(std::string(8, 'x'));
  EXPECT_EQ(s.Ring(), std::string(64, 'x') + "\r\n");
  EXPECT_EQ(s.Row(13), std::string(64, 'x') + "\x17");
  EXPECT_TRUE(s.CursorAt(14, 1));
}

// Without ATCR, 66 characters stay on one line with no line end added.
TEST(LineLength, NoAutomaticCrWithoutAtcr) {
  TxStation s;
  s.Type(std::string(66, 'x'));
  EXPECT_EQ(s.Ring(), std::string(66, 'x'));
}

TEST(LineLength, ZeroLineLengthEndsEachLineOnce) {
  TxStation s("ATCR\r\nLLEN=0\r\n");
  s.Type("\r");  // the line end lands on the line-length column
  // Exactly two CR,LF pairs: the typed Enter and one automatic line end, not one after another.
  EXPECT_EQ(s.Ring(), "\r\n\r\n");
}

// ---- repetition, through the main loop ----

std::string RunKeys(TxStation& s, const std::string& keys, int passes = 20) {
  // Unlike Type, these keys go through the simulated keyboard and the inner passes, which is where
  // the repetition prefix is handled.
  s.keys.Type(keys, s.time.MonotonicMs());
  for (int i = 0; i < passes; ++i) term::InnerPass(s.t);
  return s.Ring();
}

TEST(Repetition, CountThenCharacterThenKeysTypedMeanwhile) {
  TxStation s;
  // 0xFF, a count of 5 and a character enter five dashes; the A and B typed meanwhile follow them.
  EXPECT_EQ(RunKeys(s, std::string("\xff\x05-AB")), "-----AB");
  EXPECT_FALSE(s.st().transmit.repeatPending);
}

TEST(Repetition, RepeatedCharacterHasNoSpecialMeaning) {
  TxStation s;
  // Each repeated backspace enters its own code and erases nothing already in the ring.
  EXPECT_EQ(RunKeys(s, std::string("AB\xff\x04\b")), std::string("AB\b\b\b\b"));
}

TEST(Repetition, CountZeroEntersNothing) {
  TxStation s;
  // The explicit length keeps the zero count, which would otherwise end the string. X is used up
  // as the character to repeat and enters nothing, leaving only Y.
  EXPECT_EQ(RunKeys(s, std::string("\xff\0XY", 4)), "Y");
  EXPECT_FALSE(s.st().transmit.repeatPending);
}

// ---- the sources ----

TEST(Sources, FileLineEndsGiveOnePairAndCtrlZEndsTheFile) {
  TxStation s;
  s.files.Put("MSG.TXT",
              "AB\r\nCD\x1a"
              "EF");
  // Channel 2 is where the file source reads.
  s.t.channel[2] = s.files.Open("MSG.TXT", platform::OpenMode::Input);
  s.st().sources.sendingFile = true;
  // The file's CR,LF enters as one pair, and Ctrl-Z ends the file, so EF is never read. The typed
  // xy follows, and the channel is closed afterwards.
  EXPECT_EQ(RunKeys(s, "xy", 12), "AB\r\nCDxy");
  EXPECT_FALSE(s.st().sources.sendingFile);
  EXPECT_EQ(s.t.channel[2], nullptr);
}

TEST(Sources, FileBeforeSendQueue) {
  TxStation s;
  s.files.Put("MSG.TXT", "AB");
  s.t.channel[2] = s.files.Open("MSG.TXT", platform::OpenMode::Input);
  s.st().sources.sendingFile = true;
  term::AppendToSendQueue(s.t.sources, "12");
  // The file is drained before the send queue, giving AB then 12.
  EXPECT_EQ(RunKeys(s, "", 8), "AB12");
  EXPECT_FALSE(s.st().sources.sendingMessage);
}

TEST(Sources, CtrlRRecallsTheStoredMessage) {
  TxStation s;
  s.st().transmit.storedMessage = "73";
  EXPECT_EQ(RunKeys(s, "\x12\x12"), "7373");
}

// Ctrl-R sets sendingMessage even when the stored message is empty; one feed pass then clears it
// and enters nothing.
TEST(Sources, CtrlRWithEmptyStoredMessageEntersNothing) {
  TxStation s;
  s.Type("\x12");
  EXPECT_TRUE(s.st().sources.sendingMessage);
  s.FeedFromSources();
  EXPECT_FALSE(s.st().sources.sendingMessage);
  EXPECT_EQ(s.Ring(), "");
}

// ---- a full ring ----

struct AlmostFull : TxStation {
  // 3997 codes waiting (read index 0), the cursor at a chosen column.
  explicit AlmostFull(const std::string& parms, int col) : TxStation(parms) {
    // 3997 codes waiting, three short of the ring size.
    st().ring.SetIndices(0, term::kTxRingSize - 3);
    st().transmit.txCol = static_cast<term::int16>(col);
  }
};

// The Enter's CR,LF brings the ring to 3999 and sets the full flag; the next key is held in the
// type-ahead.
TEST(RingFull, ReachingTheMarkSetsTheFlagAndTheEntryCompletes) {
  AlmostFull s("", 10);
  s.Type("\r");
  EXPECT_TRUE(s.st().ring.full());
  EXPECT_EQ(s.Ring().size(), 3999u);
  EXPECT_EQ(s.Ring().substr(3997), "\r\n");
  s.Type("A");  // held: the ring is full
  EXPECT_EQ(s.st().sources.typeAhead, "A");
}

// At column 64 the x and its automatic CR,LF still fit, bringing the ring to exactly kTxRingSize
// codes.
TEST(RingFull, AutomaticCrThatFitsIsEntered) {
  AlmostFull s("ATCR\r\n", 64);
  s.Type("x");
  EXPECT_EQ(s.Ring().size(), static_cast<size_t>(term::kTxRingSize));
  EXPECT_EQ(s.Ring().substr(3997), "x\r\n");
}

// Apostrophe, its bell and an automatic CR with its line feed would be four codes: with 3997
// waiting the ring would wrap onto the oldest code. The CR is left out instead.
TEST(RingFull, AutomaticCrThatWouldOverflowIsLeftOut) {
  AlmostFull s("ATCR\r\nQB\r\n", 63);
  s.Type("'");
  EXPECT_EQ(s.Ring().size(), 3999u);
  EXPECT_EQ(s.Ring().substr(3997), "'\a");
  // Column 65 is 63 plus the apostrophe and the column of its bell; no line end was added.
  EXPECT_TRUE(s.CursorAt(13, 65));
}

// ---- Alt-C ----

TEST(Clear, AltCEmptiesRingSourcesAndWindow) {
  TxStation s;
  s.Type("ABC\rDEF");
  s.files.Put("MSG.TXT", "AB");
  s.t.channel[2] = s.files.Open("MSG.TXT", platform::OpenMode::Input);
  s.st().sources.sendingFile = true;
  s.st().sources.fileQueueCount = 3;
  s.st().sources.typeAhead = "xy";
  term::AppendToSendQueue(s.t.sources, "zz");
  s.st().sources.txBufferSwapped = true;
  // Putting the write index at the full mark makes the ring full, so Alt-C must also clear the
  // full flag.
  s.st().ring.SetIndices(0, term::TransmitRing::kFullMark);  // full

  term::AltKeyCommand(s.t, platform::scan::kAltC);
  EXPECT_EQ(s.Row(24), "CLEAR TRANSMIT BUFFER");
  EXPECT_EQ(s.Ring(), "");
  EXPECT_EQ(s.st().ring.writeIndex(), 0);
  EXPECT_EQ(s.t.channel[2], nullptr);
  EXPECT_FALSE(s.st().sources.sendingFile || s.st().sources.sendingMessage || s.st().ring.full());
  EXPECT_EQ(s.st().sources.fileQueueCount, 0);
  EXPECT_EQ(s.st().sources.typeAhead + s.st().sources.messageText, "");
  // Parked text is not part of the ring, so Alt-C leaves it parked.
  EXPECT_TRUE(s.st().sources.txBufferSwapped);  // the parked text stays parked
  EXPECT_EQ(s.Row(13), "");
  EXPECT_EQ(s.Row(14), "");
  EXPECT_TRUE(s.CursorAt(13, 1));
  // After clearing, entry starts again at row 13, column 1.
  s.Type("G");
  EXPECT_EQ(s.Row(13), "G");
}

}  // namespace
