// Backspace over waiting text (line ends, wraps, scrolled rows, overprints, packet mode) and
// parking the ring in TXBUFFER.RTY with Alt-T and bringing it back.
#include <gtest/gtest.h>

#include "platform/dos_error.h"
#include "term/core/key_actions.h"
#include "tx_station.h"

using tx_test::Bytes;
using tx_test::TxStation;

namespace {

const std::string kX79(79, 'x');

TEST(Backspace, AfterEnterRemovesLineFeedThenCr) {
  TxStation s;
  s.Type("AB\r\b");
  EXPECT_EQ(s.Ring(), "AB\r");
  EXPECT_TRUE(s.CursorAt(13, 1));
  EXPECT_EQ(s.Row(13), "AB\x17");  // the cursor sits on the A, which stays shown
  s.Type("\r");                    // dropped: a CR is the last code
  EXPECT_EQ(s.Ring(), "AB\r");
  s.Type("\b");
  EXPECT_EQ(s.Ring(), "AB");
  EXPECT_EQ(s.Row(13), "AB");
  EXPECT_TRUE(s.CursorAt(13, 3));
  s.Type("C\r");
  EXPECT_EQ(s.Ring(), "ABC\r\n");
}

TEST(Backspace, CtrlTLineFeedGoesBackUpToItsColumn) {
  TxStation s;
  s.Type("AB\x14\b");
  EXPECT_EQ(s.Ring(), "AB");
  EXPECT_TRUE(s.CursorAt(13, 3));
  s.Type("C");
  EXPECT_EQ(s.Row(13), "ABC");
  EXPECT_EQ(s.Row(14), "");
}

TEST(Backspace, AcrossAWrappedRow) {
  TxStation s;
  s.Type(kX79 + "yz\b\b");
  EXPECT_TRUE(s.CursorAt(14, 1));
  EXPECT_EQ(s.Row(14), "");
  s.Type("\b");
  EXPECT_TRUE(s.CursorAt(13, 79));
  EXPECT_EQ(s.Row(13), std::string(78, 'x'));
  EXPECT_EQ(s.Ring(), std::string(78, 'x'));
}

// A window of two rows (RXLN=20): the first row has scrolled out, backspace brings it back.
TEST(Backspace, BringsBackARowThatScrolledOut) {
  TxStation s("RXLN=20\r\n");
  ASSERT_EQ(s.st().layout.txTop, 22);
  const std::string first = "The quick brown fox jumps over the lazy dog, then types seventy-nine lett";
  const std::string firstRow = first + std::string(79 - first.size(), '.');
  s.Type(firstRow + std::string(79, 'o') + "z");
  EXPECT_EQ(s.Row(22), std::string(79, 'o'));
  s.Type(std::string(81, '\b'));  // z, the whole second row, and the last of the first row
  EXPECT_TRUE(s.CursorAt(22, 79));
  EXPECT_EQ(s.Row(22), firstRow.substr(0, 78));
  EXPECT_EQ(s.Ring(), firstRow.substr(0, 78));
}

TEST(Backspace, RemovingALoneCrRestoresWhatItOverprinted) {
  TxStation s;
  s.Type("HELLO\x17J\b");
  // The cell under the cursor (the E) is blanked with the J; the redraw brings it back.
  EXPECT_EQ(s.Row(13), "  LLO\x17");
  EXPECT_TRUE(s.CursorAt(13, 1));
  s.Type("\b");
  EXPECT_EQ(s.Row(13), "HELLO");
  EXPECT_TRUE(s.CursorAt(13, 6));
  EXPECT_EQ(s.st().transmit.lastEnteredCode, 'O');
}

// Enter at the top row of a two-row window scrolled the line up and out; removing the line
// feed there keeps the cursor on the top row, and removing the CR draws the line again.
TEST(Backspace, LineEndOnTheTopRowRedrawsTheLine) {
  TxStation s("RXLN=20\r\n");
  s.Type("ONE\rTWO\r");
  EXPECT_EQ(s.Row(22), "TWO\x17");
  s.Type(std::string(4, '\b'));  // line feed, CR, O, W
  EXPECT_EQ(s.Row(22), "T");
  s.Type(std::string(2, '\b'));  // T, then the line feed of the first Enter
  EXPECT_TRUE(s.CursorAt(22, 1));
  s.Type("\b");  // the CR: ONE comes back
  EXPECT_EQ(s.Row(22), "ONE");
  EXPECT_TRUE(s.CursorAt(22, 4));
  EXPECT_EQ(s.Ring(), "ONE");
}

TEST(Backspace, NeverRemovesWhatWasSent) {
  TxStation s;
  s.Type("AB");
  ASSERT_TRUE(s.SendNext());
  s.Type("\b\b\b");
  EXPECT_EQ(s.Ring(), "");
  EXPECT_EQ(s.Row(13), "A");
  EXPECT_TRUE(s.CursorAt(13, 2));
  EXPECT_EQ(s.st().transmit.lastEnteredCode, 'A');  // the code before the write index, although sent
}

TEST(Backspace, PacketModeSendsItAtOnceWhenNothingWaits) {
  TxStation s("MODE=A\r\n");
  s.st().settings.packetMode = true;
  s.Type("AB");
  s.SendAll();
  s.Type("\b");
  EXPECT_EQ(s.Ring(), "");
  std::string got;
  s.Wait(got, 500);
  EXPECT_EQ(got, "\b");
  EXPECT_EQ(s.Row(13), "A");
  EXPECT_TRUE(s.CursorAt(13, 2));
}

TEST(Backspace, FromAFileErasesTheByteBefore) {
  TxStation s;
  s.files.Put("MSG.TXT", "CQ DX\b\bTEST");
  s.t.channel[2] = s.files.Open("MSG.TXT", platform::OpenMode::Input);
  s.st().sources.sendingFile = true;
  for (int i = 0; i < 15; ++i) s.FeedFromSources();
  EXPECT_EQ(s.Ring(), "CQ TEST");
  EXPECT_EQ(s.Row(13), "CQ TEST");
}

// ---- Alt-T ----

void AltT(TxStation& s) { term::AltKeyCommand(s.t, platform::scan::kAltT); }

TEST(Parking, ParksWaitingCodesAndBringsThemBack) {
  TxStation s;
  s.Type("CQ\rDE\x17\x14\xfe");
  ASSERT_TRUE(s.SendNext());  // C is sent: it is not parked
  AltT(s);
  EXPECT_EQ(s.Row(24), "SWAP TRANSMIT BUFFER");
  EXPECT_EQ(s.files.Get("TXBUFFER.RTY"), std::string("Q\r\nDE\r\n\xfe"));
  EXPECT_TRUE(s.st().sources.txBufferSwapped);
  EXPECT_EQ(s.Ring(), "");
  EXPECT_EQ(s.Row(13), "");
  EXPECT_TRUE(s.CursorAt(13, 1));

  s.Type("RST");  // typed meanwhile: cleared when the parked text comes back
  AltT(s);
  EXPECT_FALSE(s.st().sources.txBufferSwapped);
  EXPECT_TRUE(s.st().sources.sendingFile);
  EXPECT_EQ(s.st().sources.sendFileName, "TXBUFFER.RTY");
  for (int i = 0; i < 12; ++i) s.FeedFromSources();
  EXPECT_FALSE(s.st().sources.sendingFile);
  EXPECT_EQ(s.Ring(), std::string("Q\r\nDE\r\n\xfe"));
  EXPECT_EQ(s.Row(13), "Q\x17");
  EXPECT_EQ(s.Row(14), "DE\x17");
}

TEST(Parking, EmptyRingParksAnEmptyFile) {
  TxStation s;
  AltT(s);
  EXPECT_TRUE(s.files.Exists("TXBUFFER.RTY"));
  EXPECT_EQ(s.files.Get("TXBUFFER.RTY"), "");
  EXPECT_TRUE(s.st().sources.txBufferSwapped);
  AltT(s);
  s.FeedFromSources();
  EXPECT_FALSE(s.st().sources.sendingFile);
  EXPECT_FALSE(s.st().sources.txBufferSwapped);
  EXPECT_EQ(s.Ring(), "");
}

TEST(Parking, MissingFileOnReturnIsReported) {
  TxStation s;
  s.Type("AB");
  AltT(s);
  s.files.Remove("TXBUFFER.RTY");
  AltT(s);
  EXPECT_EQ(s.Row(24), "FILE NOT FOUND");
  EXPECT_FALSE(s.st().sources.sendingFile);
  EXPECT_FALSE(s.st().sources.txBufferSwapped);
  EXPECT_EQ(s.Ring(), "");
}

TEST(Parking, StopsTheFileBeingSent) {
  TxStation s;
  s.files.Put("MSG.TXT", "ABCDEF");
  s.t.channel[2] = s.files.Open("MSG.TXT", platform::OpenMode::Input);
  s.st().sources.sendingFile = true;
  s.st().sources.fileQueueCount = 2;
  s.FeedFromSources();
  s.FeedFromSources();
  AltT(s);
  EXPECT_EQ(s.files.Get("TXBUFFER.RTY"), "AB");
  EXPECT_FALSE(s.st().sources.sendingFile);
  EXPECT_EQ(s.st().sources.fileQueueCount, 0);
}

// A second park while the parked text is coming back replaces the file with what waits now.
TEST(Parking, SecondParkReplacesTheFile) {
  TxStation s;
  s.Type("ABC");
  AltT(s);
  AltT(s);
  s.FeedFromSources();
  AltT(s);
  EXPECT_EQ(s.files.Get("TXBUFFER.RTY"), "A");
  EXPECT_TRUE(s.st().sources.txBufferSwapped);
}

// The text must survive a file that cannot be made: it stays waiting and unparked.
struct ParkFailure {
  const char* name;
  void (*breakDisk)(platform::MemoryFileSystem&);
  const char* message;
};

void PrintTo(const ParkFailure& c, std::ostream* os) { *os << c.name; }

class ParkingFails : public ::testing::TestWithParam<ParkFailure> {};

TEST_P(ParkingFails, KeepsTheTextWaitingAndTheMarkerOff) {
  TxStation s;
  s.Type("CQ CQ\r");
  GetParam().breakDisk(s.files);
  AltT(s);
  EXPECT_EQ(s.Row(24), GetParam().message);
  EXPECT_EQ(s.Ring(), "CQ CQ\r\n");
  EXPECT_FALSE(s.st().sources.txBufferSwapped);
  EXPECT_EQ(s.Row(13), "CQ CQ\x17");
  EXPECT_TRUE(s.CursorAt(14, 1));
  EXPECT_EQ(s.t.channel[2], nullptr);
  term::ToggleLineMode(s.t);
  EXPECT_EQ(s.SendAll(), Bytes({31, 14, 23, 4, 14, 23, 8, 8, 2, 31}));
}

INSTANTIATE_TEST_SUITE_P(
    Table, ParkingFails,
    ::testing::Values(
        ParkFailure{"CannotCreate", [](platform::MemoryFileSystem& f) { f.FailWrites(platform::kBadFileName); },
                    "BAD FILE NAME"},
        ParkFailure{"DiskFullHalfWay", [](platform::MemoryFileSystem& f) { f.SetCapacity(f.Used() + 3); }, "DISK FULL"},
        // What the host refuses for reasons DOS had no number for: a folder of that name, a
        // read-only folder or file. The program goes on.
        ParkFailure{"HostRefusesTheName",
                    [](platform::MemoryFileSystem& f) { f.FailWrites(platform::kPathFileAccessError); },
                    "PATH/FILE ACCESS ERROR"},
        ParkFailure{"NoPermission", [](platform::MemoryFileSystem& f) { f.FailWrites(platform::kPermissionDenied); },
                    "PERMISSION DENIED"}),
    [](const auto& caseInfo) { return std::string(caseInfo.param.name); });

}  // namespace
