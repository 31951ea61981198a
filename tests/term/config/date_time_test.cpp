// Tests of the date-time templates, the packet date line and the time set-up dialogue.
#include "term/config/date_time.h"

#include <gtest/gtest.h>

#include <string>

#include "boot.h"
#include "sim_station.h"
#include "term/config/station_log.h"
#include "term/core/main_loop.h"

namespace {

using term::int16;

// True when some screen row contains `text`.
bool ScreenShows(const testing_support::SimStation& s, const std::string& text) {
  // Rows are numbered from 1 and all 25 are scanned. A substring match lets a check find a message
  // whatever prompt comes before it or answer comes after it, and Row has already cut the trailing
  // blanks.
  for (int r = 1; r <= 25; ++r)
    if (s.Row(r).find(text) != std::string::npos) return true;
  return false;
}

// ---- FillDateTimeTemplate ----

struct TemplateCase {
  // Names each instance, so a failure reads ZuluNextDay rather than an index.
  const char* name;
  const char* tmpl;
  // Zulu mode as the cases use it: 0 leaves the clock text as given, while -1 and -2 both add
  // zuluOffset hours (see NoShiftWhenZuluOff and ZuluFromFileShiftsToo).
  int16 zuluMode;
  int16 zuluOffset;
  // Date as MM-DD-YYYY and time as HH:MM:SS, the forms the station's wall clock gives.
  const char* date;
  const char* time;
  const char* expected;
};

class DateTimeTemplate : public ::testing::TestWithParam<TemplateCase> {};

// Each case gets a fresh station whose clock has its month tables filled before formatting. The
// time type is fixed at EST, so TMT comes out the same in every case and only the case's own
// fields vary.
TEST_P(DateTimeTemplate, FillsTokens) {
  const TemplateCase& c = GetParam();
  testing_support::SimStation s;
  term::FillMonthTables(s.t.clock);
  term::Terminal& st = s.t;
  st.clock.timeType = "EST";
  st.settings.dateTimeTemplate = c.tmpl;
  st.clock.zuluMode = c.zuluMode;
  st.clock.zuluOffset = c.zuluOffset;
  EXPECT_EQ(term::FillDateTimeTemplate(st.settings.dateTimeTemplate, st.clock, c.date, c.time), c.expected);
}

// The template the defaults restore. TMT is replaced by the clock's time type and MONTH by the
// full month name.
constexpr const char* kDefault = "HH:MM:SS TMT    MONTH DD, YYYY";
// DDHHMMZ is day, hour and minute run together with a literal Z: 15 March at 17:30:45, shifted by
// 5 hours, gives 152230Z.
constexpr const char* kZulu = "DDHHMMZ MON YY";
// Holds every numeric field at once, so a shift case shows year, two-digit year, month, day and
// time rolling over together.
constexpr const char* kAll = "YYYY YY MO MON DD HH:MM:SS";

// ZuluNextDay adds 8 hours to 17:30, giving 25:30, which wraps to 01:30 on the 16th (160130Z).
// 2100 counts as a common year and 2000 as a leap year, and negative offsets step back over month
// and year ends. Each token is filled only once (HH:HH gives 17:HH). MONTH is tried before MO and
// YYYY before YY (YYYYY gives 1984Y), and lower case is left alone.
INSTANTIATE_TEST_SUITE_P(
    Cases, DateTimeTemplate,
    ::testing::Values(
        TemplateCase{"Default", kDefault, 0, 0, "03-15-1984", "17:30:45", "17:30:45 EST    March 15, 1984"},
        TemplateCase{"Euro", "HH:MM:SS TMT    DD.MON.YYYY", 0, 0, "03-15-1984", "17:30:45",
                     "17:30:45 EST    15.Mar.1984"},
        TemplateCase{"ZuluSameDay", kZulu, -1, 5, "03-15-1984", "17:30:45", "152230Z Mar 84"},
        TemplateCase{"ZuluNextDay", kZulu, -1, 8, "03-15-1984", "17:30:45", "160130Z Mar 84"},
        TemplateCase{"ZuluFromFileShiftsToo", kZulu, -2, 8, "03-15-1984", "17:30:45", "160130Z Mar 84"},
        TemplateCase{"NoShiftWhenZuluOff", kZulu, 0, 5, "03-15-1984", "17:30:45", "151730Z Mar 84"},
        TemplateCase{"ShiftToMidnightPadsZeros", kAll, -1, 5, "03-15-1984", "19:05:00", "1984 84 03 Mar 16 00:05:00"},
        TemplateCase{"ZuluAcrossNewYear", kAll, -1, 5, "12-31-1984", "21:10:00", "1985 85 01 Jan 01 02:10:00"},
        TemplateCase{"ZuluAcrossCentury", kAll, -1, 5, "12-31-1999", "21:10:00", "2000 00 01 Jan 01 02:10:00"},
        TemplateCase{"EndFebLeapYear", kAll, -1, 4, "02-28-1984", "22:00:00", "1984 84 02 Feb 29 02:00:00"},
        TemplateCase{"EndFebCommonYear", kAll, -1, 4, "02-28-1983", "22:00:00", "1983 83 03 Mar 01 02:00:00"},
        TemplateCase{"EndFebYear2000", kAll, -1, 4, "02-28-2000", "22:00:00", "2000 00 02 Feb 29 02:00:00"},
        TemplateCase{"EndFebYear2100", kAll, -1, 4, "02-28-2100", "22:00:00", "2100 00 03 Mar 01 02:00:00"},
        TemplateCase{"EndOf30DayMonth", kAll, -1, 4, "04-30-1984", "22:00:00", "1984 84 05 May 01 02:00:00"},
        TemplateCase{"NegativeSameDay", kAll, -1, -5, "03-15-1984", "17:30:45", "1984 84 03 Mar 15 12:30:45"},
        TemplateCase{"NegativeBackOverNewYear", kAll, -1, -5, "01-01-1985", "02:10:00", "1984 84 12 Dec 31 21:10:00"},
        TemplateCase{"NegativeBackOverCentury", kAll, -1, -1, "01-01-2000", "00:00:00", "1999 99 12 Dec 31 23:00:00"},
        TemplateCase{"NegativeBackToLeapFeb", kAll, -1, -3, "03-01-1984", "01:00:00", "1984 84 02 Feb 29 22:00:00"},
        TemplateCase{"NegativeBackToCommonFeb", kAll, -1, -3, "03-01-1983", "01:00:00", "1983 83 02 Feb 28 22:00:00"},
        TemplateCase{"NegativeBackTo30DayMonth", kAll, -1, -1, "05-01-1984", "00:30:00", "1984 84 04 Apr 30 23:30:00"},
        TemplateCase{"NoTokensUnchanged", "CQ CQ DE W1AW", 0, 0, "03-15-1984", "17:30:45", "CQ CQ DE W1AW"},
        TemplateCase{"SecondOccurrenceKept", "HH:HH", 0, 0, "03-15-1984", "17:30:45", "17:HH"},
        TemplateCase{"MonthBeforeMonthNumber", "MO MONTH", 0, 0, "03-15-1984", "17:30:45", "03 March"},
        TemplateCase{"LongYearBeforeShort", "YYYYY", 0, 0, "03-15-1984", "17:30:45", "1984Y"},
        TemplateCase{"LowerCaseIsNotAToken", "hh:mm HH", 0, 0, "03-15-1984", "17:30:45", "hh:mm 17"}),
    [](const auto& caseInfo) { return std::string(caseInfo.param.name); });

// TMT and MONTH become text of another length (Z, September or nothing), and the tokens after them
// must still be found at their moved places.
TEST(DateTimeTemplateText, TimeTypeAndMonthNamesChangeLength) {
  testing_support::SimStation s;
  term::FillMonthTables(s.t.clock);
  term::Terminal& st = s.t;
  st.settings.dateTimeTemplate = "TMT|MONTH|SS";
  st.clock.timeType = "Z";
  EXPECT_EQ(term::FillDateTimeTemplate(st.settings.dateTimeTemplate, st.clock, "09-01-1984", "00:00:07"),
            "Z|September|07");
  // An empty time type removes TMT outright.
  st.clock.timeType = "";
  EXPECT_EQ(term::FillDateTimeTemplate(st.settings.dateTimeTemplate, st.clock, "05-01-1984", "00:00:07"), "|May|07");
}

// ---- FillPacketDateTemplate ----

struct PacketCase {
  const char* name;
  const char* tmpl;
  const char* expected;
};

class PacketDateTemplate : public ::testing::TestWithParam<PacketCase> {};

// Only the clock text is passed, with no clock state, so no month names, time type or zulu shift
// can enter the result.
TEST_P(PacketDateTemplate, CopiesClockCharacters) {
  const PacketCase& c = GetParam();
  EXPECT_EQ(term::FillPacketDateTemplate(c.tmpl, "07-04-1984", "09:05:03"), c.expected);
}

// MONTH and TMT are not tokens here: in MONTH only MO is filled, giving 07NTH, and TMT stays. As
// in the date-time template, a second HH is left as typed.
INSTANTIATE_TEST_SUITE_P(Cases, PacketDateTemplate,
                         ::testing::Values(PacketCase{"Default", "DAY YYMODDHHMMSS", "DAY 840704090503"},
                                           PacketCase{"LongYear", "YYYY/MO/DD HH:MM:SS", "1984/07/04 09:05:03"},
                                           PacketCase{"NoNamesOrTimeType", "MONTH TMT", "07NTH TMT"},
                                           PacketCase{"SecondOccurrenceKept", "HH HH", "09 HH"},
                                           PacketCase{"NoTokens", "DAYTIME", "DAYTIME"}),
                         [](const auto& caseInfo) { return std::string(caseInfo.param.name); });

// ---- FormatDateTime and SendPacketDate on the simulated station ----

TEST(FormatDateTime, AppendsFilledTemplateAndStartsSending) {
  testing_support::SimStation s;
  term::FillMonthTables(s.t.clock);
  s.t.clock.timeType = "EST";
  s.t.settings.dateTimeTemplate = kZulu;
  s.t.clock.zuluMode = -1;
  s.t.clock.zuluOffset = 8;
  s.t.sources.messageText = "DE W1AW   ";
  // The station's wall clock starts at 17:30:45 on 03-15-1984. Mode -1 with offset 8 turns that
  // into 160130Z, which is appended after the text already in the message together with a carriage
  // return, and the message is marked for sending.
  term::FormatDateTime(s.t.wallClock(), s.t.settings, s.t.clock, s.t.sources);
  EXPECT_EQ(s.t.sources.messageText, "DE W1AW   160130Z Mar 84\r");
  EXPECT_TRUE(s.t.sources.sendingMessage);
}

// Runs the simulated line until the loop-back has returned what was sent.
std::string ReadBack(testing_support::SimStation& s) {
  // Runs all 100 rounds of Advance(100) and Poll, draining COM1 after each, with no early stop. An
  // empty result therefore means nothing came back over the whole span.
  std::string got;
  for (int i = 0; i < 100; ++i) {
    s.time.Advance(100);
    s.machine.Poll();
    while (s.machine.com(1).BytesWaiting() > 0) got.push_back(static_cast<char>(s.machine.com(1).ReadByte()));
  }
  return got;
}

TEST(SendPacketDate, WritesLineWithCrLfToSerial) {
  testing_support::SimStation s;
  // SetLocal fixes the clock the template reads: 1984-07-04 09:05:03 fills YYMODDHHMMSS as
  // 840704090503.
  s.time.SetLocal(1984, 7, 4, 9, 5, 3);
  s.t.settings.packetDateTemplate = "DAY YYMODDHHMMSS";
  s.machine.com(1).Open(":110,N,8,1");
  // SendPacketDate writes only through the terminal's serial pointer; an open port alone is not
  // enough, as the next test shows.
  s.t.serial = &s.machine.com(1);
  term::SendPacketDate(s.io(), s.t.settings);
  EXPECT_EQ(ReadBack(s), "DAY 840704090503\r\n");
}

TEST(SendPacketDate, DoesNothingWithoutOpenLine) {
  testing_support::SimStation s;
  s.t.settings.packetDateTemplate = "DAY YYMODDHHMMSS";
  s.machine.com(1).Open(":110,N,8,1");
  term::SendPacketDate(s.io(), s.t.settings);  // serial not handed to the terminal
  EXPECT_EQ(ReadBack(s), "");
  // The second guard: the port is handed to the terminal but closed, and nothing may be queued on
  // it.
  s.machine.com(1).Close();
  s.t.serial = &s.machine.com(1);
  term::SendPacketDate(s.io(), s.t.settings);  // handed over but closed
  EXPECT_EQ(s.machine.com(1).OutputQueued(), 0u);
}

// ---- TimeSetUp ----

class TimeSetUpTest : public ::testing::Test {
 protected:
  // Each test in the fixture begins with the month tables filled, on a station whose wall clock
  // reads 17:30:45 on 03-15-1984.
  void SetUp() override { term::FillMonthTables(s.t.clock); }
  testing_support::SimStation s;
};

TEST_F(TimeSetUpTest, EnterAloneKeepsClockAndAsksNoZulu) {
  s.t.clock.zuluMode = -1;  // "ZULU" in the file
  s.t.clock.zuluOffset = 5;
  // Three Enters take the defaults of the type, time and date questions. The default type is UTC,
  // which brings the zulu offset to 0 and skips the zulu question.
  s.keys.Type("\r\r\r");
  term::TimeSetUp(s.t.m, s.t.settings, s.t.clock);  // a zulu question would find no keys and throw
  EXPECT_EQ(s.t.clock.timeType, "UTC");
  EXPECT_EQ(s.t.clock.zuluOffset, 0);
  EXPECT_EQ(s.t.wallClock().TimeText(), "17:30:45");
  EXPECT_EQ(s.t.wallClock().DateText(), "03-15-1984");
  // The dialogue fills rows 1 to 6 in order, each default line above its question.
  EXPECT_EQ(s.Row(1), "THE DEFAULT TIME TYPE IS 'UTC'");
  EXPECT_EQ(s.Row(2), "ENTER THE TIME TYPE ?");
  EXPECT_EQ(s.Row(3), "THE TIME IS SET TO 17:30:45 UTC");
  EXPECT_EQ(s.Row(4), "ENTER THE TIME ?");
  EXPECT_EQ(s.Row(5), "THE DATE IS SET TO 03-15-1984");
  EXPECT_EQ(s.Row(6), "ENTER THE DATE ?");
}

// TimeSetUp clears the screen even after text printed in colour (0, 7), and the last cell, row 25
// column 80, ends with MakeAttribute(7, 0).
TEST_F(TimeSetUpTest, ClearsScreenInWhiteOnBlack) {
  s.t.screen().SetColour(0, 7);
  s.t.screen().PrintLine("LEFT OVER");
  s.keys.Type("\r\r\r");
  term::TimeSetUp(s.t.m, s.t.settings, s.t.clock);
  EXPECT_FALSE(ScreenShows(s, "LEFT OVER"));
  EXPECT_EQ(s.t.screen().AttributeAt(25, 80), platform::TextScreen::MakeAttribute(7, 0));
}

struct TypeCase {
  const char* answer;
  const char* timeType;
};

class TimeTypeAnswer : public TimeSetUpTest, public ::testing::WithParamInterface<TypeCase> {};

// The typed type is upper-cased and cut to three characters (cest gives CES, g-1x gives G-1), and
// the time line then names the new type.
TEST_P(TimeTypeAnswer, UpperCasedAndCutToThree) {
  s.keys.Type(std::string(GetParam().answer) + "\r\r\r");
  term::TimeSetUp(s.t.m, s.t.settings, s.t.clock);
  EXPECT_EQ(s.t.clock.timeType, GetParam().timeType);
  EXPECT_TRUE(ScreenShows(s, std::string("THE TIME IS SET TO 17:30:45 ") + GetParam().timeType));
}

INSTANTIATE_TEST_SUITE_P(Answers, TimeTypeAnswer,
                         ::testing::Values(TypeCase{"est", "EST"}, TypeCase{"cest", "CES"}, TypeCase{"z", "Z"},
                                           TypeCase{"g-1x", "G-1"}, TypeCase{"utc", "UTC"}));

struct ClockAnswerCase {
  const char* time;
  const char* date;
  const char* timeText;
  const char* dateText;
};

class ClockAnswer : public TimeSetUpTest, public ::testing::WithParamInterface<ClockAnswerCase> {};

TEST_P(ClockAnswer, SetsPlatformClock) {
  const ClockAnswerCase& c = GetParam();
  s.keys.Type(std::string("\r") + c.time + "\r" + c.date + "\r");
  term::TimeSetUp(s.t.m, s.t.settings, s.t.clock);
  EXPECT_EQ(s.t.wallClock().TimeText(), c.timeText);
  EXPECT_EQ(s.t.wallClock().DateText(), c.dateText);
}

// Times take colons or dots and fill missing fields with zeros (23 gives 23:00:00, 9.5.7 gives
// 09:05:07). Dates take - or /, even mixed, and a two-digit 84 is read as 1984. An empty answer
// keeps the clock's value.
INSTANTIATE_TEST_SUITE_P(Answers, ClockAnswer,
                         ::testing::Values(ClockAnswerCase{"12:05:30", "07-04-1984", "12:05:30", "07-04-1984"},
                                           ClockAnswerCase{"9.5.7", "7/4/84", "09:05:07", "07-04-1984"},
                                           ClockAnswerCase{"23", "12-31-2001", "23:00:00", "12-31-2001"},
                                           ClockAnswerCase{"6:45", "2/29/1988", "06:45:00", "02-29-1988"},
                                           ClockAnswerCase{"", "1-2/1985", "17:30:45", "01-02-1985"},
                                           ClockAnswerCase{"0.0", "", "00:00:00", "03-15-1984"}));

struct RefusedCase {
  const char* name;
  const char* keys;  // type, time and date answers
  const char* shown;
  const char* timeText;
  const char* dateText;
};

class RefusedClockAnswer : public TimeSetUpTest, public ::testing::WithParamInterface<RefusedCase> {};

TEST_P(RefusedClockAnswer, ReportedAndAskedAgain) {
  const RefusedCase& c = GetParam();
  s.keys.Type(c.keys);
  term::TimeSetUp(s.t.m, s.t.settings, s.t.clock);
  EXPECT_TRUE(ScreenShows(s, c.shown));
  EXPECT_EQ(s.t.wallClock().TimeText(), c.timeText);
  EXPECT_EQ(s.t.wallClock().DateText(), c.dateText);
}

// A refused answer is echoed after INVALID TIME or INVALID DATE and the same question comes again,
// so each case types one answer more: in HourOutOfRange, 25:00 is refused and then 12:00 is taken.
// A two-digit 05 is refused, though 84 is taken in the accepted cases.
INSTANTIATE_TEST_SUITE_P(
    Answers, RefusedClockAnswer,
    ::testing::Values(
        RefusedCase{"HourOutOfRange", "\r25:00\r12:00\r\r", "INVALID TIME - 25:00", "12:00:00", "03-15-1984"},
        RefusedCase{"NotATime", "\rnoon\r\r\r", "INVALID TIME - noon", "17:30:45", "03-15-1984"},
        RefusedCase{"ThreeDigitField", "\r123:00\r\r\r", "INVALID TIME - 123:00", "17:30:45", "03-15-1984"},
        RefusedCase{"SeparatorWithoutMinutes", "\r12:\r\r\r", "INVALID TIME - 12:", "17:30:45", "03-15-1984"},
        RefusedCase{"NoSuchDate", "\r\r13-40-84\r1-2-85\r", "INVALID DATE - 13-40-84", "17:30:45", "01-02-1985"},
        RefusedCase{"NoLeapDay", "\r\r2-29-1983\r\r", "INVALID DATE - 2-29-1983", "17:30:45", "03-15-1984"},
        RefusedCase{"ThreeDigitYear", "\r\r1-2-198\r\r", "INVALID DATE - 1-2-198", "17:30:45", "03-15-1984"},
        RefusedCase{"TwoDigitYearIsNineteenHundreds", "\r\r1-2-05\r\r", "INVALID DATE - 1-2-05", "17:30:45",
                    "03-15-1984"}),
    [](const auto& caseInfo) { return std::string(caseInfo.param.name); });

// With mode -1 and a type that is not universal, the zulu question follows the date. 1.5 draws
// ?Redo from start and the question again; then -5 is stored and the mode stays -1.
TEST_F(TimeSetUpTest, ZuluQuestionWantsWholeHours) {
  s.t.clock.zuluMode = -1;
  s.keys.Type("est\r\r\r1.5\r-5\r");
  term::TimeSetUp(s.t.m, s.t.settings, s.t.clock);
  EXPECT_EQ(s.t.clock.zuluOffset, -5);
  EXPECT_EQ(s.t.clock.zuluMode, -1);
  EXPECT_TRUE(ScreenShows(s, "ENTER THE TIME DIFFERENCE FOR ZULU TIME? 1.5"));
  EXPECT_TRUE(ScreenShows(s, "?Redo from start"));
}

TEST_F(TimeSetUpTest, FileSettingsAskOnlyZuluAtEveryPass) {
  // TIME=EST and a bare ZULU entry.
  s.t.settings.askTime = false;
  s.t.clock.timeType = "EST";
  s.t.clock.zuluMode = -1;
  for (const char* answer : {"5", "7"}) {
    s.keys.Type(std::string(answer) + "\r");
    term::TimeSetUp(s.t.m, s.t.settings, s.t.clock);
    EXPECT_EQ(s.t.clock.zuluOffset, std::stoi(answer));
    EXPECT_EQ(s.keys.Pending(), 0u);
  }
  EXPECT_FALSE(ScreenShows(s, "ENTER THE TIME ?"));
}

TEST_F(TimeSetUpTest, OffsetFromFileKeptThenAskedAfterReset) {
  s.t.settings.askTime = false;
  s.t.clock.timeType = "EST";
  // Mode -2 marks an offset taken from the file. The first pass keeps 5 without asking and turns
  // the mode into -1, so the next pass asks and 3 replaces it.
  s.t.clock.zuluMode = -2;
  s.t.clock.zuluOffset = 5;
  term::TimeSetUp(s.t.m, s.t.settings, s.t.clock);  // no keys: any question would throw
  EXPECT_EQ(s.t.clock.zuluOffset, 5);
  EXPECT_EQ(s.t.clock.zuluMode, -1);

  s.keys.Type("3\r");
  term::TimeSetUp(s.t.m, s.t.settings, s.t.clock);
  EXPECT_EQ(s.t.clock.zuluOffset, 3);
}

TEST_F(TimeSetUpTest, ZuluOffLeavesOffsetAlone) {
  s.t.settings.askTime = false;
  s.t.clock.timeType = "EST";
  // Mode 0 asks nothing and leaves both the offset and the mode as they were.
  s.t.clock.zuluMode = 0;
  s.t.clock.zuluOffset = 4;
  term::TimeSetUp(s.t.m, s.t.settings, s.t.clock);
  EXPECT_EQ(s.t.clock.zuluOffset, 4);
  EXPECT_EQ(s.t.clock.zuluMode, 0);
}

TEST_F(TimeSetUpTest, UtcClearsOffsetFromFile) {
  s.t.settings.askTime = false;
  // A universal type clears even an offset taken from the file, and mode -2 still becomes -1.
  s.t.clock.timeType = "UTC";
  s.t.clock.zuluMode = -2;
  s.t.clock.zuluOffset = 5;
  term::TimeSetUp(s.t.m, s.t.settings, s.t.clock);
  EXPECT_EQ(s.t.clock.zuluOffset, 0);
  EXPECT_EQ(s.t.clock.zuluMode, -1);
}

struct FebruaryCase {
  int year;
  int16 length;
};

class FebruaryLength : public TimeSetUpTest, public ::testing::WithParamInterface<FebruaryCase> {};

TEST_P(FebruaryLength, FollowsPlatformYear) {
  s.t.settings.askTime = false;
  s.t.clock.timeType = "UTC";
  // With askTime off and type UTC nothing is asked, and monthLength[1], February, is set from the
  // platform's year: 1900 gets 28 and 2000 gets 29.
  s.time.SetLocal(GetParam().year, 6, 1, 12, 0, 0);
  term::TimeSetUp(s.t.m, s.t.settings, s.t.clock);
  EXPECT_EQ(s.t.clock.monthLength[1], GetParam().length);
}

INSTANTIATE_TEST_SUITE_P(Years, FebruaryLength,
                         ::testing::Values(FebruaryCase{1984, 29}, FebruaryCase{1983, 28}, FebruaryCase{2000, 29},
                                           FebruaryCase{1900, 28}));

// A date typed at the question decides February instead of the clock's year: 6-1-1983 gives 28
// while the clock starts in 1984.
TEST_F(TimeSetUpTest, FebruaryFollowsDateJustEntered) {
  s.keys.Type("\r\r6-1-1983\r");
  term::TimeSetUp(s.t.m, s.t.settings, s.t.clock);
  EXPECT_EQ(s.t.clock.monthLength[1], 28);
}

}  // namespace

// ---- universal or local time ----

// A station in New York in winter: local 17:30:45 is 22:30:45 UTC.
struct ZoneCase {
  const char* parms;  // PARMS.RTY; without TIME the time type is typed at the question
  const char* typed;  // the answers to the time questions
  const char* shown;  // the status line's clock and time type
};

class ClockZone : public ::testing::TestWithParam<ZoneCase> {};

// The status line, the filled template and the log entry must agree on one clock. A universal type
// (UTC, GMT, Z, or ZULU cut to ZUL) shows 22:30:45, and EST shows the local 17:30:45. Cases
// without TIME in the file take the type from the typed answers.
TEST_P(ClockZone, StatusLineTemplateAndLogAgreeWithTheTimeType) {
  const ZoneCase& c = GetParam();
  testing_support::SimStation s;
  s.time.SetZoneOffset(-5 * 3600);
  s.files.Put("PARMS.RTY", c.parms);
  testing_support::Boot(s, c.typed);
  term::OuterPass(s.t);
  // Booting takes a few simulated seconds: hours and minutes are compared.
  const std::string shown = c.shown;
  const std::string hhmm = shown.substr(0, 5);
  const std::string status = s.Row(s.t.layout.statusRow);
  // Keeps characters 0 to 4 (HH:MM) and those from 8 on (the blank and the type) of the status
  // row, dropping the seconds at 6 and 7.
  EXPECT_EQ(status.substr(0, 5) + status.substr(8, shown.size() - 8), hhmm + shown.substr(8)) << status;

  s.t.settings.dateTimeTemplate = "HH:MM TMT";
  term::FormatDateTime(s.t.wallClock(), s.t.settings, s.t.clock, s.t.sources);
  EXPECT_EQ(s.t.sources.messageText, hhmm + shown.substr(8) + "\r");

  s.keys.Type("K1ABC\rTNX\r", s.time.MonotonicMs());
  term::LogContact(s.io());
  // A log line starts with the date, two blanks and HH:MM in the chosen type, 17 characters in
  // all.
  EXPECT_EQ(s.files.Get("LOG.RTY").substr(0, 17), "03-15-1984  " + hhmm);
}

INSTANTIATE_TEST_SUITE_P(
    Types, ClockZone,
    ::testing::Values(ZoneCase{"TIME=UTC\r\n", "", "22:30:45 UTC"}, ZoneCase{"TIME=GMT\r\n", "", "22:30:45 GMT"},
                      ZoneCase{"TIME=Z\r\n", "", "22:30:45 Z"}, ZoneCase{"TIME=ZULU\r\n", "", "22:30:45 ZUL"},
                      ZoneCase{"TIME=EST\r\n", "", "17:30:45 EST"}, ZoneCase{"", "\r\r\r", "22:30:45 UTC"},
                      ZoneCase{"", "zulu\r\r\r", "22:30:45 ZUL"}, ZoneCase{"", "gmt\r\r\r", "22:30:45 GMT"},
                      ZoneCase{"", "est\r\r\r", "17:30:45 EST"}),
    [](const auto& c) { return "Case" + std::to_string(c.index); });

// With the zone at -5 hours, the time question after UTC shows the universal 22:30:45. The answer
// 23:00 then sets the platform clock's own text to 23:00:00.
TEST(ClockZone, TheTimeQuestionShowsAndSetsTheTimeOfTheTypeJustGiven) {
  testing_support::SimStation s;
  term::FillMonthTables(s.t.clock);
  s.time.SetZoneOffset(-5 * 3600);
  s.keys.Type("UTC\r23:00\r\r");
  term::TimeSetUp(s.t.m, s.t.settings, s.t.clock);
  EXPECT_TRUE(ScreenShows(s, "THE TIME IS SET TO 22:30:45 UTC"));
  EXPECT_EQ(s.t.wallClock().TimeText(), "23:00:00");
}

// Accepted in any case: UTC, GMT, Z, ZULU and ZUL. Near misses such as UT1, ZZ and UTCX, and an
// empty name, are refused.
TEST(ClockZone, NamesOfUniversalTime) {
  for (const char* name : {"UTC", "utc", "GMT", "Gmt", "Z", "z", "ZULU", "zulu", "ZUL"})
    EXPECT_TRUE(term::NamesUniversalTime(name)) << name;
  for (const char* name : {"EST", "CET", "", "UT1", "ZZ", "UTCX"}) EXPECT_FALSE(term::NamesUniversalTime(name)) << name;
}

TEST_F(TimeSetUpTest, EscAtTheTimeQuestionsKeepsTheDefaultsAndTheZuluDifference) {
  s.t.clock.zuluMode = -1;
  s.t.clock.zuluOffset = 4;
  // Esc answers each of the three questions with its default: the type stays UTC, and the 12:00
  // typed before the second Esc is dropped.
  s.keys.Type(
      "\x1b"
      "12:00\x1b"
      "\x1b");
  term::TimeSetUp(s.t.m, s.t.settings, s.t.clock);
  EXPECT_EQ(s.t.clock.timeType, "UTC");
  EXPECT_EQ(s.t.wallClock().TimeText(), "17:30:45");
  EXPECT_EQ(s.t.clock.zuluOffset, 0);  // UTC has no difference

  testing_support::SimStation est;
  term::FillMonthTables(est.t.clock);
  est.t.clock.zuluMode = -1;
  est.t.clock.zuluOffset = 4;
  // EST, then Enter at the time and date questions, then 7 and Esc at the zulu question. The Esc
  // keeps the earlier offset 4 instead of 7.
  est.keys.Type("EST\r\r\r7\x1b");
  term::TimeSetUp(est.t.m, est.t.settings, est.t.clock);
  EXPECT_EQ(est.t.clock.zuluOffset, 4);
}
