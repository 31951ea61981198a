// ADIF output checked by an ADIF 3 reader of the tests' own: the header, each record's fields
// and their data types, and LOG.RTY lines read back for conversion.
#include "common/adif.h"

#include <gtest/gtest.h>

#include "adif_reader.h"
#include "platform/clock.h"

namespace {

using testing_support::AdifFields;
using testing_support::ReadAdif;

// Seconds since 1970 UTC of a date and time.
std::int64_t Utc(int y, int mo, int d, int h, int mi, int s) {
  // The day count from DaysFromCivil times 86400, plus the seconds into the day; for 09:45:07 that
  // adds 9*3600 + 45*60 + 7 = 35107 seconds.
  return platform::DaysFromCivil(y, mo, d) * 86400 + h * 3600 + mi * 60 + s;
}

// The header gets the first contact's time, so its CREATED_TIMESTAMP reads back as that same
// moment. Only the second record is compared field by field: its empty comment must leave COMMENT
// out.
TEST(AdifFile, HeaderThenRecordsReadBackAsWritten) {
  const common::Contact first{Utc(2026, 12, 13, 9, 45, 7), "W1AW", "599 NICE QSO", std::nullopt};
  const common::Contact second{Utc(2026, 12, 13, 10, 2, 0), "K1ABC", "", 14085000.0};
  const std::string text = common::AdifHeader("ttyterm", "0.1.0", Utc(2026, 12, 13, 9, 45, 7)) +
                           common::AdifRecord(first) + common::AdifRecord(second);
  const auto file = ReadAdif(text);
  ASSERT_TRUE(file.hasHeader);
  // The whole header is compared as one set of fields. ADIF_VER is the writer's own, not one of
  // the arguments.
  EXPECT_EQ(file.header, (AdifFields{{"ADIF_VER", "3.1.4"},
                                     {"CREATED_TIMESTAMP", "20261213 094507"},
                                     {"PROGRAMID", "ttyterm"},
                                     {"PROGRAMVERSION", "0.1.0"}}));
  ASSERT_EQ(file.records.size(), 2u);
  // The dial of 14085000 Hz is written in MHz as 14.085, and that frequency puts the contact in
  // the 20m band.
  EXPECT_EQ(file.records[1], (AdifFields{{"QSO_DATE", "20261213"},
                                         {"TIME_ON", "100200"},
                                         {"CALL", "K1ABC"},
                                         {"MODE", "RTTY"},
                                         {"FREQ", "14.085"},
                                         {"BAND", "20m"}}));
}

// One contact to write, and exactly the fields an ADIF reader must find in its record.
struct RecordCase {
  const char* name;
  common::Contact contact;
  AdifFields fields;
};

// Lets gtest print a failing case by its name rather than as the struct's raw bytes.
void PrintTo(const RecordCase& c, std::ostream* os) { *os << c.name; }

// Each case pins one rule. A lowercase call comes out uppercase. An empty call or comment leaves
// its field out. A dial of 7043250 Hz becomes 7.04325 and 40m. A dial of 27.255 MHz gets FREQ but
// no BAND. Each byte a String cannot hold, the tab included, becomes '?', while the counted length
// keeps "<EOR>" inside the comment.
const RecordCase kRecordCases[] = {
    {"CallAndCommentInUtc",
     {Utc(1984, 3, 15, 17, 30, 45), "w1aw", "599 NICE QSO", std::nullopt},
     {{"QSO_DATE", "19840315"},
      {"TIME_ON", "173045"},
      {"CALL", "W1AW"},
      {"MODE", "RTTY"},
      {"COMMENT", "599 NICE QSO"}}},
    {"EmptyAnswersLeaveTheirFieldsOut",
     {Utc(2024, 2, 29, 23, 59, 59), "", "", std::nullopt},
     {{"QSO_DATE", "20240229"}, {"TIME_ON", "235959"}, {"MODE", "RTTY"}}},
    {"DialGivesFrequencyAndBand",
     {Utc(2026, 1, 1, 0, 0, 0), "DL1ABC/P", "RST 599, 73", 7043250.0},
     {{"QSO_DATE", "20260101"},
      {"TIME_ON", "000000"},
      {"CALL", "DL1ABC/P"},
      {"MODE", "RTTY"},
      {"FREQ", "7.04325"},
      {"BAND", "40m"},
      {"COMMENT", "RST 599, 73"}}},
    {"DialOutsideTheBandsGivesNoBand",
     {Utc(2026, 1, 1, 12, 0, 0), "K1ABC", "", 27255000.0},
     {{"QSO_DATE", "20260101"}, {"TIME_ON", "120000"}, {"CALL", "K1ABC"}, {"MODE", "RTTY"}, {"FREQ", "27.255"}}},
    // Tags in the text and characters a String cannot hold: the length counts keep the fields apart.
    {"MarkupAndNonAsciiInTheComment",
     {Utc(2026, 6, 30, 8, 5, 9), "N0CALL", "<EOR> \x81\xfe ok\t", std::nullopt},
     {{"QSO_DATE", "20260630"},
      {"TIME_ON", "080509"},
      {"CALL", "N0CALL"},
      {"MODE", "RTTY"},
      {"COMMENT", "<EOR> ?? ok?"}}},
};

class AdifRecordFields : public ::testing::TestWithParam<RecordCase> {};

// A record alone must end its line, parse without a header and give exactly one record.
TEST_P(AdifRecordFields, AsAnAdifReaderSeesThem) {
  const std::string record = common::AdifRecord(GetParam().contact);
  EXPECT_EQ(record.back(), '\n');
  const auto file = ReadAdif(record);
  EXPECT_FALSE(file.hasHeader);
  ASSERT_EQ(file.records.size(), 1u) << record;
  EXPECT_EQ(file.records[0], GetParam().fields) << record;
}

// The case name becomes the test's name, so it must stay a valid gtest identifier.
INSTANTIATE_TEST_SUITE_P(Table, AdifRecordFields, ::testing::ValuesIn(kRecordCases),
                         [](const auto& p) { return std::string(p.param.name); });

// The reader is strict where the rules are: a miscounted length, a missing <EOH> or <EOR>, a
// date or time that does not exist, a frequency outside its band.
TEST(AdifReader, RefusesWhatBreaksTheRules) {
  // Each text breaks one rule. <CALL:9> counts "W1AW <EOR", so the record's end tag is swallowed.
  // The header text has no <EOH>, and the next has no <EOR>. 2023 is no leap year, and hour 24
  // does not exist. 14.085 MHz lies outside 40m. CALL appears twice in one record.
  const char* const kBroken[] = {
      "<CALL:9>W1AW <EOR>",
      "header <ADIF_VER:5>3.1.4 <EOR>",
      "<CALL:4>W1AW",
      "<QSO_DATE:8>20230229 <EOR>",
      "<TIME_ON:6>246000 <EOR>",
      "<FREQ:6>14.085 <BAND:3>40m <EOR>",
      "<CALL:4>W1AW <CALL:4>W1AW <EOR>",
  };
  for (const char* text : kBroken) EXPECT_THROW(ReadAdif(text), std::runtime_error) << text;
  // Field names and <eor> are read in any case, typed lengths such as ":S" and ":D" are accepted,
  // and 2024-02-29 exists.
  EXPECT_NO_THROW(ReadAdif("<call:4:S>W1AW <qso_date:8:D>20240229 <eor>"));
}

// One LOG.RTY line, the local zone's offset from UTC in seconds, and the contact it must give
// back, or nullopt when the line is no record.
struct LineCase {
  const char* name;
  std::string line;
  std::int64_t zoneSeconds;
  std::optional<common::Contact> contact;
};

void PrintTo(const LineCase& c, std::ostream* os) { *os << c.name; }

// The columns are fixed: the date as MM-DD-YYYY, two blanks, the time, two blanks, then the call
// in twelve places. With a zone of -18000 s, 20:30:00 local becomes 01:30:00 UTC on the next day,
// here also the next year. A single blank after the date makes the line no record.
const LineCase kLineCases[] = {
    {"AsTheTerminalWritesIt", "03-15-1984  17:30:45  N0CALL      599 NICE QSO\r\n", 0,
     common::Contact{Utc(1984, 3, 15, 17, 30, 45), "N0CALL", "599 NICE QSO", std::nullopt}},
    {"LongCallFillsItsPlaces", "12-31-2026  23:59:59  DL1ABC/MM/  qsl via buro\n", 0,
     common::Contact{Utc(2026, 12, 31, 23, 59, 59), "DL1ABC/MM/", "qsl via buro", std::nullopt}},
    {"EmptyAnswersWithTheBlanksCutByAnEditor", "02-29-2024  00:00:00", 0,
     common::Contact{Utc(2024, 2, 29, 0, 0, 0), "", "", std::nullopt}},
    {"LocalTimeBehindUtcMovesToTheNextDay", "12-31-2026  20:30:00  K1ABC       TNX", -5 * 3600,
     common::Contact{Utc(2027, 1, 1, 1, 30, 0), "K1ABC", "TNX", std::nullopt}},
    {"NotARecord", "Station log of N0CALL\r\n", 0, std::nullopt},
    {"NoSuchDay", "02-30-2026  10:00:00  K1ABC", 0, std::nullopt},
    {"NoSuchHour", "02-28-2026  24:00:00  K1ABC", 0, std::nullopt},
    {"NoBlanksAfterTheDate", "02-28-2026 10:00:00  K1ABC", 0, std::nullopt},
};

class LogRecordLine : public ::testing::TestWithParam<LineCase> {};

// A log line carries no dial, so every contact read back must have dialHz empty.
TEST_P(LogRecordLine, ReadsBackTheContact) {
  const auto got = common::ReadLogRecord(GetParam().line, GetParam().zoneSeconds);
  const auto& want = GetParam().contact;
  ASSERT_EQ(got.has_value(), want.has_value());
  if (!want) return;
  EXPECT_EQ(got->utcSeconds, want->utcSeconds);
  EXPECT_EQ(got->call, want->call);
  EXPECT_EQ(got->comment, want->comment);
  EXPECT_FALSE(got->dialHz);
}

INSTANTIATE_TEST_SUITE_P(Table, LogRecordLine, ::testing::ValuesIn(kLineCases),
                         [](const auto& p) { return std::string(p.param.name); });

}  // namespace

namespace {

TEST(LogToAdif, EveryRecordLineBecomesARecordAndOtherLinesAreNamed) {
  const std::string log =
      "03-15-1984  17:30:45  N0CALL      599 NICE QSO\r\n"
      "\r\n"
      "written by hand\r\n"
      "03-16-1984  08:00:00  W1AW        \r\n"
      "03-16-1984  08:10:00  K1ABC       no line end";
  std::vector<int> skipped;
  const auto file = ReadAdif(common::LogToAdif(log, "ttyproc", "0.1.0", Utc(2026, 12, 13, 0, 0, 0), skipped));
  EXPECT_EQ(file.header.at("PROGRAMID"), "ttyproc");
  ASSERT_EQ(file.records.size(), 3u);
  EXPECT_EQ(file.records[0].at("COMMENT"), "599 NICE QSO");
  EXPECT_EQ(file.records[1],
            (AdifFields{{"QSO_DATE", "19840316"}, {"TIME_ON", "080000"}, {"CALL", "W1AW"}, {"MODE", "RTTY"}}));
  EXPECT_EQ(file.records[2].at("CALL"), "K1ABC");
  EXPECT_EQ(skipped, std::vector<int>{3});
}

// Taken a piece at a time: a line past the bound is named once, as it passes it, whatever the
// pieces; the lines around it are read as ever.
TEST(LogToAdif, OverLongLineIsNamedOnceAcrossPiecesAndDropped) {
  common::LogToAdifConverter converter;
  const std::string longLine(common::LogToAdifConverter::kLongestLogLine + 1, 'x');
  std::vector<int> tooLong;
  std::string records;
  const std::vector<std::string> pieces = {"03-15-1984  17:30:45  N0CALL      \r\n" + longLine.substr(0, 600),
                                           longLine.substr(600), std::string(5000, '\0'),
                                           "\n03-16-1984  08:00:00  W1AW"};
  for (const std::string& p : pieces) {
    const common::AdifPiece piece = converter.Take(p);
    tooLong.insert(tooLong.end(), piece.tooLong.begin(), piece.tooLong.end());
    EXPECT_TRUE(piece.skipped.empty());
    records += piece.records;
  }
  EXPECT_EQ(tooLong, std::vector<int>{2});
  records += converter.Finish().records;
  EXPECT_NE(records.find("<CALL:6>N0CALL"), std::string::npos) << records;
  EXPECT_NE(records.find("<CALL:4>W1AW"), std::string::npos) << records;
  // A line exactly at the bound is still read.
  common::LogToAdifConverter atBound;
  // The bound is inclusive: a line of exactly kLongestLogLine characters is not reported as too
  // long.
  EXPECT_EQ(atBound.Take(std::string(common::LogToAdifConverter::kLongestLogLine, ' ') + "\n").tooLong.size(), 0u);
}

}  // namespace

// What the worked-before look-up reads: this program's own records and a logger's export
// (field names in any case, typed lengths, HHMM times, BAND without FREQ), nothing from
// records without a call or a valid time, and no reading past a length that runs out.
TEST(AdifContacts, ReadBackFromOwnAndForeignFiles) {
  // On reading back, the call is uppercased, and the band is worked out from FREQ (14.0855 MHz)
  // and given in uppercase.
  common::Contact own{1765635720, "k1abc", "599", 14085500.0};  // 2025-12-13 14:22 UTC
  const std::string ours = common::AdifHeader("ttyterm", "0.1.0", own.utcSeconds) + common::AdifRecord(own);
  const std::vector<common::LoggedContact> mine = common::ReadAdif(ours);
  ASSERT_EQ(mine.size(), 1u);
  EXPECT_EQ(mine[0].call, "K1ABC");
  EXPECT_EQ(mine[0].utcSeconds, own.utcSeconds);
  EXPECT_EQ(mine[0].band, "20M");  // from FREQ

  // Of six records only two survive. The month 13 date drops one record, and the missing call
  // drops another. The typed-length "a<b" comment keeps its record. The last record's COMMENT:90
  // runs past the end of the text, so that record is dropped.
  const std::string foreign =
      "<adif_ver:5>3.1.4 <eoh>\n"
      "<call:6:S>dl1xyz <qso_date:8:D>20261213 <time_on:4>1422 <band:3>40m <eor>\n"
      "<CALL:5>W1AW <QSO_DATE:8>20261332 <TIME_ON:6>142200 <EOR>\n"  // no 32nd of a 13th month
      "<QSO_DATE:8>20261213 <TIME_ON:4>1500 <EOR>\n"                 // no call
      "<CALL:4>9A1A <QSO_DATE:8>20261214 <TIME_ON:6>235959 <COMMENT:3>a<b <EOR>\n"
      "<CALL:5>VK2AB <QSO_DATE:8>20261215 <TIME_ON:4>0000 <COMMENT:90>cut";
  const std::vector<common::LoggedContact> theirs = common::ReadAdif(foreign);
  ASSERT_EQ(theirs.size(), 2u);
  EXPECT_EQ(theirs[0].call, "DL1XYZ");
  EXPECT_EQ(theirs[0].band, "40M");
  // The HHMM time 1422 reads as 14:22:00. The 9A1A record's 23:59:59 is 86399 seconds into its
  // day.
  EXPECT_EQ(theirs[0].utcSeconds, platform::DaysFromCivil(2026, 12, 13) * 86400 + 14 * 3600 + 22 * 60);
  EXPECT_EQ(theirs[1].call, "9A1A");
  EXPECT_EQ(theirs[1].utcSeconds, platform::DaysFromCivil(2026, 12, 14) * 86400 + 86399);
  // Empty text, and text with no fields at all, both give no contacts and raise no error.
  EXPECT_TRUE(common::ReadAdif("").empty());
  EXPECT_TRUE(common::ReadAdif("no fields at all\n").empty());
}
