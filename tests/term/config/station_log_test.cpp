// The station log: the Alt-L questions, the layout of LOG.RTY lines, appending, failures.
#include <gtest/gtest.h>

#include "adif_reader.h"
#include "boot.h"
#include "platform/dos_error.h"
#include "term/config/station_log.h"
#include "term/core/operator_input.h"

using testing_support::AdifFields;
using testing_support::Boot;
using testing_support::ReadAdif;
using testing_support::SimStation;

namespace {

struct LogCase {
  const char* name;
  std::string typed;  // both answers, each ended by Enter
  std::string rest;   // the line after the date and time
};

void PrintTo(const LogCase& c, std::ostream* os) { *os << c.name; }

const LogCase kLogCases[] = {
    {"CallAndComment", "N0CALL\r599 NICE QSO\r", "  N0CALL      599 NICE QSO\r\n"},
    {"EmptyAnswers", "\r\r", std::string(14, ' ') + "\r\n"},
    {"LongCallIsCut", "DL1ABC/MM/P\r\r", "  DL1ABC/MM/  \r\n"},
    {"LowerCaseStaysAndOuterBlanksGo", "  w1aw  \r  qsl via buro \r", "  w1aw        qsl via buro\r\n"},
    {"CommaOnlyInQuotesElseAskedAgain", "K1ABC\rRST 599, 73\r\"RST 599, 73\"\r", "  K1ABC       RST 599, 73\r\n"},
};

class LogRecord : public ::testing::TestWithParam<LogCase> {};

}  // namespace

TEST_P(LogRecord, OneLineAppendedPerContact) {
  SimStation s;
  Boot(s);
  s.files.Put("LOG.RTY", "earlier line\r\n");
  s.keys.Type(GetParam().typed, s.time.MonotonicMs());
  const std::string stamp = s.t.wallClock().DateText() + "  " + s.t.wallClock().TimeText();
  term::LogContact(s.t.io());
  EXPECT_EQ(s.files.Get("LOG.RTY"), "earlier line\r\n" + stamp + GetParam().rest);
  EXPECT_EQ(s.t.channel[5], nullptr);
  EXPECT_EQ(s.machine.screen().RowText(12).substr(14, 10), "03-15-1984");  // status line back
}

INSTANTIATE_TEST_SUITE_P(Table, LogRecord, ::testing::ValuesIn(kLogCases),
                         [](const auto& caseInfo) { return std::string(caseInfo.param.name); });

TEST(StationLog, AsksBothQuestionsOnTheStatusLine) {
  SimStation s;
  Boot(s);
  EXPECT_THROW(term::LogContact(s.t.io()), term::InputEnded);
  EXPECT_EQ(s.Row(12), "ENTER CALLSIGN OF STATION WORKED ?");
  s.keys.Type("K1ABC\r", s.time.MonotonicMs());
  EXPECT_THROW(term::LogContact(s.t.io()), term::InputEnded);
  EXPECT_EQ(s.Row(12), "ENTER COMMENTS AND/OR OTHER DATA ?");
}

TEST(StationLog, FirstEntryCreatesTheFileAndTheClockIsReadWhenWriting) {
  SimStation s;
  Boot(s);
  // The comment is typed a minute after the question came up.
  s.keys.Type("K1ABC\r", s.time.MonotonicMs());
  s.keys.Type("TNX\r", s.time.MonotonicMs() + 60000);
  const std::string asked = s.t.wallClock().TimeText();
  term::LogContact(s.t.io());
  const std::string written = s.t.wallClock().TimeText();
  EXPECT_NE(written.substr(0, 5), asked.substr(0, 5));
  EXPECT_EQ(s.files.Get("LOG.RTY"), "03-15-1984  " + written + "  K1ABC       TNX\r\n");
}

TEST(StationLog, AFileThatCannotBeOpenedIsReportedAndNothingIsWritten) {
  SimStation s;
  Boot(s);
  s.files.FailWrites(platform::kPathFileAccessError);  // as a folder named LOG.RTY would
  s.keys.Type("K1ABC\r\r", s.time.MonotonicMs());
  term::LogContact(s.t.io());
  EXPECT_FALSE(s.files.Exists("LOG.RTY"));
  EXPECT_EQ(s.Row(24), "PATH/FILE ACCESS ERROR");
  EXPECT_TRUE(s.t.errors.fileErrorFlag);
}

// LOG.ADI beside LOG.RTY: a header when the file is new, one record per contact, the time in
// UTC whatever zone the clock shows, the radio's dial when it is known.
TEST(StationLog, EachContactAlsoGoesToTheAdifLogInUtc) {
  SimStation s;
  s.time.SetZoneOffset(-5 * 3600);  // the clock shows New York time: 17:30 is 22:30 UTC
  Boot(s, "est\r\r\r");             // a local time type: the clock stays on local time
  s.keys.Type("w1aw\r599 NICE QSO\r", s.time.MonotonicMs());
  const std::string local = s.t.wallClock().TimeText();  // 17:30:mm
  ASSERT_EQ(local.substr(0, 3), "17:");
  const std::string utc = "22" + local.substr(3, 2) + local.substr(6, 2);
  term::LogContact(s.t.io());
  s.keys.Type("K1ABC\r\"RST 579, 73\"\r", s.time.MonotonicMs());
  term::LogContact(s.t.io(), 14085500.0);
  const std::string adi = s.files.Get("LOG.ADI");
  const auto file = ReadAdif(adi);
  ASSERT_TRUE(file.hasHeader);
  EXPECT_EQ(file.header.at("ADIF_VER").substr(0, 4), "3.1.");
  EXPECT_EQ(file.header.at("PROGRAMID"), "ttyterm");
  EXPECT_FALSE(file.header.at("PROGRAMVERSION").empty());
  EXPECT_EQ(file.header.at("CREATED_TIMESTAMP"), "19840315 " + utc);
  ASSERT_EQ(file.records.size(), 2u) << adi;
  EXPECT_EQ(file.records[0], (AdifFields{{"QSO_DATE", "19840315"},
                                         {"TIME_ON", utc},
                                         {"CALL", "W1AW"},
                                         {"MODE", "RTTY"},
                                         {"COMMENT", "599 NICE QSO"}}));
  EXPECT_EQ(file.records[1].at("FREQ"), "14.0855");
  EXPECT_EQ(file.records[1].at("BAND"), "20m");
  EXPECT_EQ(file.records[1].at("COMMENT"), "RST 579, 73");
  // LOG.RTY keeps the clock's own time.
  EXPECT_EQ(s.files.Get("LOG.RTY").substr(0, 20), "03-15-1984  " + local);
}

TEST(StationLog, TheOperatorsClockSettingMovesTheAdifTimeToo) {
  SimStation s;
  Boot(s);
  s.files.Put("LOG.ADI", "kept header\n<EOH>\n");
  s.t.wallClock().SetDate(12, 31, 2026);
  s.t.wallClock().SetTime(23, 59, 58);
  s.keys.Type("K1ABC\r\r", s.time.MonotonicMs());
  term::LogContact(s.t.io());
  const auto file = ReadAdif(s.files.Get("LOG.ADI"));
  EXPECT_EQ(file.header.size(), 0u);  // an existing file gets no second header
  ASSERT_EQ(file.records.size(), 1u);
  EXPECT_EQ(file.records[0].at("QSO_DATE"), "20261231");
  EXPECT_EQ(file.records[0].at("TIME_ON").substr(0, 4), "2359");
}
