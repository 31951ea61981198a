// Tests of the receive decoder: byte sequences to characters, shift markers in the history,
// the SELCAL and not-at-keys watch, and reading from the line.
#include "term/line/receive_decoder.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "sim_station.h"
#include "term/core/errors.h"
#include "term/core/main_loop.h"
#include "term/line/code_tables.h"
#include "term/line/serial_line.h"

namespace term {
namespace {

using namespace std::string_literals;

struct ByteCase {
  const char* name;
  int baudotMode;
  bool unshiftOnSpace;
  ShiftState startShift;
  std::vector<int> bytes;
  std::string shown;
  ShiftState endShift;
};

// The records the decoder reads and writes.
struct DecoderParts {
  Settings settings;
  LineState line;
  ReceiveState receive;
  SelcalState selcal;
};

std::optional<char> Decode(DecoderParts& st, std::uint8_t byte) {
  return DecodeByte(st.receive, st.settings.codes, st.line.baudotMode != 0, st.selcal.selcalOn || st.selcal.notAtKeys,
                    byte);
}

HistoryWatch Watch(const DecoderParts& st) {
  return WatchHistory(st.receive.rxHistory, st.selcal, st.settings, st.line.baudotMode != 0);
}

constexpr auto L = ShiftState::LTRS;
constexpr auto F = ShiftState::FIGS;

TEST(DecodeByte, ByteSequencesGiveCharacters) {
  const ByteCase cases[] = {
      {"figures then space keeps figures", 1, false, L, {27, 1, 4, 1}, "3 3", F},
      {"unshift on space", 1, true, L, {27, 1, 4, 1}, "3 E", L},
      {"code 3 by case", 1, false, L, {3, 27, 3}, "A-", F},
      {"figures code 5 is the bell", 1, false, L, {27, 5}, "\a", F},
      {"blank shows nothing", 1, false, L, {0, 1}, "E", L},
      {"letters shift in letters", 1, false, L, {31, 1}, "E", L},
      {"repeated figures shift", 1, false, L, {27, 27, 1}, "3", F},
      {"back to letters", 1, false, F, {1, 31, 1}, "3E", L},
      {"line ends in figures", 1, false, F, {8, 2}, "\r\n", F},
      {"space unshifts from figures", 1, true, F, {4}, " ", L},
      {"bits above the five data bits", 1, false, L, {0x21, 0xE3, 0x9B, 0x61}, "EA3", F},
      {"masked byte that is a letters shift", 1, false, F, {0x3F, 0x81}, "E", L},
      {"ascii drops bit 7", 0, false, L, {0xC1, 0x41}, "AA", L},
      {"ascii kept control codes", 0, false, L, {7, 8, 10, 13}, "\a\b\n\r", L},
      {"ascii dropped control codes", 0, false, L, {0, 9, 12, 27, 31, 0x9B}, "", L},
      {"ascii printable edges", 0, false, F, {32, 126, 127, 0xFF}, " ~\x7f\x7f", F},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    DecoderParts st;
    FillCodeTables(st.settings.codes);
    st.line.baudotMode = static_cast<int16>(c.baudotMode);
    st.receive.unshiftOnSpace = c.unshiftOnSpace;
    st.receive.rxShift = c.startShift;
    std::string shown;
    for (int b : c.bytes) {
      if (auto ch = Decode(st, static_cast<std::uint8_t>(b))) shown += *ch;
    }
    EXPECT_EQ(shown, c.shown);
    EXPECT_EQ(st.receive.rxShift, c.endShift);
    EXPECT_EQ(st.receive.rxHistory, "");  // nothing watched, nothing kept
  }
}

TEST(DecodeByte, LooksUpTheTablesAsTheyStand) {
  DecoderParts st;
  FillCodeTables(st.settings.codes);
  ApplyEuroTables(st.settings.codes);
  st.settings.codes.BaudotLetters[1] = 'e';
  EXPECT_EQ(Decode(st, 1), 'e');
  EXPECT_EQ(Decode(st, 27), std::nullopt);
  EXPECT_EQ(Decode(st, 5), '\'');
}

struct MarkerCase {
  const char* name;
  bool selcalOn, notAtKeys;
  std::vector<int> bytes;
  std::string history;
};

TEST(DecodeByte, WatchedHistoryGetsBlankAndRepeatedShiftMarkers) {
  const MarkerCase cases[] = {
      {"second figures shift is recorded", true, false, {27, 27}, "\x18"},
      {"letters shift while in letters", true, false, {31, 1, 31}, "\x19\x19"},
      {"blank", false, true, {0, 4, 0}, "\0\0"s},
      {"real shifts leave nothing", true, true, {27, 31, 27}, ""},
      {"no watch, no markers", false, false, {0, 31, 27, 27}, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    DecoderParts st;
    FillCodeTables(st.settings.codes);
    st.selcal.selcalOn = c.selcalOn;
    st.selcal.notAtKeys = c.notAtKeys;
    for (int b : c.bytes) Decode(st, static_cast<std::uint8_t>(b));
    EXPECT_EQ(st.receive.rxHistory, c.history);
  }
}

TEST(DecodeByte, AsciiNeverTouchesHistoryOrShift) {
  DecoderParts st;
  FillCodeTables(st.settings.codes);
  st.line.baudotMode = 0;
  st.selcal.selcalOn = true;
  st.receive.rxShift = ShiftState::FIGS;
  for (int b : {0, 27, 31, int{'A'}}) Decode(st, static_cast<std::uint8_t>(b));
  EXPECT_EQ(st.receive.rxHistory, "");
  EXPECT_EQ(st.receive.rxShift, ShiftState::FIGS);
}

TEST(History, EndsWith) {
  EXPECT_TRUE(HistoryEndsWith("CQ QST", "QST"));
  EXPECT_TRUE(HistoryEndsWith("QST", "QST"));
  EXPECT_FALSE(HistoryEndsWith("QST ", "QST"));
  EXPECT_FALSE(HistoryEndsWith("ST", "QST"));  // shorter than the text
  EXPECT_FALSE(HistoryEndsWith("", "N"));
  EXPECT_FALSE(HistoryEndsWith("NNNN", ""));  // an unset text never fires
  EXPECT_TRUE(HistoryEndsWith("x\0N"s, "\0N"s));
}

TEST(History, AppendKeepsTheLastTen) {
  DecoderParts st;
  for (char c : std::string("ABCDEFGHIJ")) AppendHistory(st.receive, c);
  EXPECT_EQ(st.receive.rxHistory, "ABCDEFGHIJ");
  AppendHistory(st.receive, 'K');
  EXPECT_EQ(st.receive.rxHistory, "BCDEFGHIJK");
  st.receive.rxHistory = "12345678901234";  // longer than ten, however it got there
  AppendHistory(st.receive, 'x');
  EXPECT_EQ(st.receive.rxHistory, "678901234x");
}

struct WatchCase {
  const char* name;
  bool selcalOn, notAtKeys;
  int baudotMode;
  std::string history;
  HistoryWatch expected;
};

TEST(WatchHistory, ComparesTheTextsOfTheWatchesInForce) {
  const std::string generalCall = "\x19N\x19N\x19N";
  const WatchCase cases[] = {
      {"nothing watched", false, false, 1, "NNNN", HistoryWatch::None},
      {"baudot general call", true, false, 1, "RY" + generalCall, HistoryWatch::SelcalStart},
      {"baudot own call", true, false, 1, "DE ABCD", HistoryWatch::SelcalStart},
      {"ascii general call", true, false, 0, "CQ QST", HistoryWatch::SelcalStart},
      {"ascii own call", true, false, 0, "XYZ", HistoryWatch::SelcalStart},
      {"ascii call text in baudot mode", true, false, 1, "CQ QST", HistoryWatch::None},
      {"baudot call text in ascii mode", true, false, 0, generalCall, HistoryWatch::None},
      {"selcal end", true, false, 1, "AR NNNN", HistoryWatch::SelcalEnd},
      {"second end text", true, false, 0, "AR SK", HistoryWatch::SelcalEnd},
      {"no text yet", true, false, 1, "NNN", HistoryWatch::None},
      {"not-at-keys trigger", false, true, 1, "* CONNECTE", HistoryWatch::AnswerNotAtKeys},
      {"trigger cut short", false, true, 1, "CONNECTE", HistoryWatch::None},
      {"not-at-keys end", false, true, 0, "NNNN", HistoryWatch::SelcalEnd},
      {"both on: trigger not watched", true, true, 1, "* CONNECTE", HistoryWatch::None},
      {"both on: selcal start", true, true, 0, "QST", HistoryWatch::SelcalStart},
      {"both on: end", true, true, 1, "NNNN", HistoryWatch::SelcalEnd},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    DecoderParts st;
    st.settings.baudotSelcal = "ABCD";
    st.settings.baudotGeneralCall = generalCall;
    st.settings.asciiSelcal = "XYZ";
    st.settings.asciiGeneralCall = "QST";
    st.settings.selcalEnd = "NNNN";
    st.settings.generalEnd = "SK";
    st.settings.notAtKeysTrigger = "* CONNECTE";
    st.selcal.selcalOn = c.selcalOn;
    st.selcal.notAtKeys = c.notAtKeys;
    st.line.baudotMode = static_cast<int16>(c.baudotMode);
    st.receive.rxHistory = c.history;
    EXPECT_EQ(Watch(st), c.expected);
  }
}

// The Baudot general call arrives as LTRS N three times while already in letters: each LTRS
// leaves its marker, each N is added by the display.
TEST(WatchHistory, BaudotGeneralCallNeedsRepeatedLettersShifts) {
  for (ShiftState start : {ShiftState::LTRS, ShiftState::FIGS}) {
    DecoderParts st;
    FillCodeTables(st.settings.codes);
    st.selcal.selcalOn = true;
    st.settings.baudotGeneralCall = "\x19N\x19N\x19N";
    st.receive.rxShift = start;
    for (int i = 0; i < 3; ++i) {
      Decode(st, 31);
      if (auto c = Decode(st, 12)) AppendHistory(st.receive, *c);
    }
    EXPECT_EQ(Watch(st) == HistoryWatch::SelcalStart, start == ShiftState::LTRS);
  }
}

// A station with COM1 open in Baudot mode; bytes are put straight into the receive queue.
class DecodeReceivedOnLine : public ::testing::Test {
 protected:
  void SetUp() override {
    auto& st = s.t;
    FillCodeTables(st.settings.codes);
    st.settings.speeds[1].count = 1;
    st.settings.speeds[1].rate[1] = 46;
    st.settings.speeds[1].label[1] = "45.5  ";
    st.settings.comBase = s.machine.bios().com1Base;
    DeriveLineControl(st.settings, st.line);
    OpenSerialLine(s.io(), s.t.settings, s.t.line, s.t.receive, s.t.transmit);
    InstallMainErrorHandler(s.t.errors);
  }
  platform::SerialDriver& driver() { return s.machine.com(1); }

  testing_support::SimStation s;
};

TEST_F(DecodeReceivedOnLine, TakesOneByteAndHandsItsCharacterOver) {
  for (int b : {27, 1, 31, 24}) driver().Receive(static_cast<std::uint8_t>(b));
  ReceiveNextByte(s.t);  // FIGS
  EXPECT_EQ(s.t.receive.rxShift, ShiftState::FIGS);
  EXPECT_EQ(driver().BytesWaiting(), 3u);
  EXPECT_EQ(ReceiveNextByte(s.t), '3');
  ReceiveNextByte(s.t);  // LTRS
  EXPECT_EQ(ReceiveNextByte(s.t), 'O');
  EXPECT_EQ(driver().BytesWaiting(), 0u);
}

TEST_F(DecodeReceivedOnLine, ReadsAgainAfterAnOverflowReport) {
  driver().Receive(3);
  for (std::size_t i = 1; i < platform::SerialDriver::kReceiveQueueSize; ++i) driver().Receive(1);
  driver().Receive(3);  // lost: the queue is full
  ASSERT_EQ(driver().OverflowCount(), 1u);
  EXPECT_EQ(ReceiveNextByte(s.t), 'A');
  EXPECT_EQ(driver().BytesWaiting(), platform::SerialDriver::kReceiveQueueSize - 1);
}

}  // namespace
}  // namespace term
