// The sample parameter file shipped in examples/: its lines end in CR LF, every entry in it
// is accepted (an invalid one would stop for "PRESS ENTER TO CONTINUE", and no key is typed
// here), and each entry has the effect the sample is meant to show.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <ostream>
#include <string>

#include "boot.h"
#include "sim_station.h"
#include "term/config/parameter_keywords.h"
#include "term/core/errors.h"
#include "term/line/code_tables.h"

namespace {

using term::Settings;

// Tests that the sample parameter file from the examples folder is stored with CR LF line ends, is
// read without an invalid entry, and sets each value it is meant to show. The file is loaded into
// a simulated station that has been brought to the point where parameters are read, with no key
// typed ahead. A parameterized suite checks one named group of settings per case, and each case
// builds and reads its own station. The last test strips every carriage return and boots that copy
// and the original side by side, then compares the results.
std::string SampleText() {
  // The folder comes from the build: __FILE__ is relative when ccache rewrites paths.
  const auto path = std::filesystem::path(TTY_EXAMPLES_DIR) / "PARMS.RTY";
  // Binary mode keeps every CR and LF byte, so the line-ending test sees exactly what is stored.
  std::ifstream in(path, std::ios::binary);
  // A failed open only records a failure and returns an empty string, which the ending test then
  // stops on.
  EXPECT_TRUE(in.good()) << "cannot open " << path;
  // istreambuf_iterator copies raw bytes and skips no whitespace, so CR and LF come through
  // unchanged.
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// A station at the point of start-up where the parameter file is read, with the sample as
// PARMS.RTY and no key typed ahead.
struct SampleStation {
  testing_support::SimStation s;

  SampleStation() {
    testing_support::ReadyToReadParameters(s);
    s.files.Put("PARMS.RTY", SampleText());
  }
};

TEST(SampleParms, LinesEndWithCarriageReturnAndLineFeed) {
  const std::string text = SampleText();
  ASSERT_FALSE(text.empty());
  // The last two bytes must be CR LF, so the final line is ended too.
  EXPECT_EQ(text.substr(text.size() - 2), "\r\n");
  for (std::size_t i = 0; i < text.size(); ++i) {
    // Together these two checks make every line break exactly CR LF: an LF must follow a CR, and a
    // CR must be followed by an LF. The bounds tests keep both lookups inside the string.
    if (text[i] == '\n') {
      EXPECT_TRUE(i > 0 && text[i - 1] == '\r') << "bare line feed at byte " << i;
    }
    if (text[i] == '\r') {
      EXPECT_TRUE(i + 1 < text.size() && text[i + 1] == '\n') << "bare carriage return at byte " << i;
    }
  }
}

TEST(SampleParms, ReadsWithoutAnInvalidEntry) {
  SampleStation st;
  // An invalid entry asks for Enter; with no key typed the question ends the input.
  EXPECT_NO_THROW(term::readParameterFile(st.s.io(), st.s.t.settings, st.s.t.run));
  // All 25 screen rows are scanned, since the test does not fix which row the message would appear
  // on.
  for (int r = 1; r <= 25; ++r) EXPECT_NE(st.s.Row(r), "INVALID PARMS.RTY ENTRY") << "row " << r;
  // The read must also leave no file error recorded.
  EXPECT_FALSE(st.s.t.errors.fileErrorFlag);
}

// what names the case for the test name and for printing, and check holds the expectations run
// against the settings after the read.
struct SettingCase {
  const char* what;
  std::function<void(const Settings&)> check;
};

// Lets gtest print a case by its name instead of dumping the bytes of the std::function.
void PrintTo(const SettingCase& c, std::ostream* os) { *os << c.what; }

class SampleSettings : public ::testing::TestWithParam<SettingCase> {};

TEST_P(SampleSettings, TakeEffect) {
  SampleStation st;
  // The read is not wrapped here, because ReadsWithoutAnInvalidEntry already covers throwing.
  term::readParameterFile(st.s.io(), st.s.t.settings, st.s.t.run);
  GetParam().check(st.s.t.settings);
}

// The last argument turns each case's what into its test name, so every what must be unique and a
// valid identifier.
INSTANTIATE_TEST_SUITE_P(
    SampleParms, SampleSettings,
    ::testing::Values(SettingCase{"TimeTypeWithoutQuestions",
                                  [](auto& s) {
                                    EXPECT_EQ(s.timeType, "UTC");
                                    EXPECT_FALSE(s.askTime);
                                  }},
                      SettingCase{"ModemControlLines",
                                  [](auto& s) {
                                    EXPECT_EQ(s.rtsSetting, 1);
                                    EXPECT_EQ(s.dtrSetting, 1);
                                  }},
                      SettingCase{"UartCrystal", [](auto& s) { EXPECT_DOUBLE_EQ(s.uartClock, 115200.0); }},
                      SettingCase{"BaudotSpeedAppended",
                                  [](auto& s) {
                                    // Rate and label slots are used from 1 up to count. With a
                                    // count of 5, the appended speed is rate[5], and its label is
                                    // the number padded to six characters: "75" plus four blanks.
                                    const auto& baudot = s.speeds[1];
                                    ASSERT_EQ(baudot.count, 5);
                                    EXPECT_EQ(baudot.rate[1], 46);
                                    EXPECT_EQ(baudot.rate[5], 75);
                                    EXPECT_EQ(baudot.label[5], "75    ");
                                  }},
                      SettingCase{"AsciiSpeedAppended",
                                  [](auto& s) {
                                    // Index 0 holds the ASCII speeds. With a count of 7, the
                                    // appended 2400 lands in slot 7, right after 1200 in slot 6.
                                    const auto& ascii = s.speeds[0];
                                    ASSERT_EQ(ascii.count, 7);
                                    EXPECT_EQ(ascii.rate[6], 1200);
                                    EXPECT_EQ(ascii.rate[7], 2400);
                                    EXPECT_EQ(ascii.label[7], "2400  ");
                                  }},
                      SettingCase{"ColourSetThenTransmitForeground",
                                  [](auto& s) {
                                    EXPECT_EQ(s.txFg, 15);
                                    EXPECT_EQ(s.txBg, 1);
                                    EXPECT_EQ(s.rxFg, 14);
                                  }},
                      SettingCase{"ReceiveWindowRows", [](auto& s) { EXPECT_EQ(s.rxLines, 11); }},
                      SettingCase{"TransmitOptions",
                                  [](auto& s) {
                                    EXPECT_TRUE(s.unshiftOnSpace);
                                    EXPECT_TRUE(s.diddle);
                                    EXPECT_TRUE(s.autoCr);
                                    EXPECT_FALSE(s.echoTransmit);
                                    EXPECT_EQ(s.warnColumn, 57);
                                    EXPECT_EQ(s.lineLength, 65);
                                  }},
                      SettingCase{"SelcalTexts",
                                  [](auto& s) {
                                    EXPECT_EQ(s.asciiSelcal, "N0CALL");
                                    EXPECT_EQ(s.baudotSelcal, "N0CALL");
                                    EXPECT_EQ(s.asciiGeneralCall, "QST");
                                    EXPECT_EQ(s.selcalEnd, "NNNN");
                                    EXPECT_EQ(s.generalEnd, "NNNN");
                                    EXPECT_EQ(s.notAtKeysTrigger, "* CONNECTE");
                                  }},
                      SettingCase{"QuotedTemplateKeepsItsComma",
                                  [](auto& s) { EXPECT_EQ(s.dateTimeTemplate, "HH:MM:SS TMT    MONTH DD, YYYY"); }},
                      SettingCase{"PacketDateTemplate",
                                  [](auto& s) { EXPECT_EQ(s.packetDateTemplate, "DAY YYMODDHHMMSS"); }},
                      SettingCase{"MessageFiles",
                                  [](auto& s) {
                                    EXPECT_EQ(s.messageFileName[1], "CQ.RTY");
                                    EXPECT_EQ(s.messageFileName[2], "RYS.RTY");
                                    EXPECT_EQ(s.messageFileName[3], "AWAY.MSG");
                                    // A message slot the file does not name stays empty.
                                    EXPECT_EQ(s.messageFileName[4], "");
                                  }}),
    [](const ::testing::TestParamInfo<SettingCase>& caseInfo) { return std::string(caseInfo.param.what); });

}  // namespace

// The sample as a Linux editor saves it (tr -d '\r'): every entry reads as in the CR LF file.
TEST(SampleParms, LineFeedOnlyCopyGivesTheSameStation) {
  std::string lf;
  // Removes every CR and leaves bare LF line ends, as the comment above this test describes.
  for (char c : SampleText())
    if (c != '\r') lf.push_back(c);
  testing_support::SimStation dos, lfStation;
  dos.files.Put("PARMS.RTY", SampleText());
  lfStation.files.Put("PARMS.RTY", lf);
  // Boot runs the whole start-up, unlike SampleStation, which stops where the parameters are read.
  testing_support::Boot(dos);
  testing_support::Boot(lfStation);
  EXPECT_TRUE(lfStation.t.settings == dos.t.settings);
  EXPECT_EQ(lfStation.t.settings.messageFileName, dos.t.settings.messageFileName);
  // unshiftOnSpace is kept in receive, outside settings, so the == on settings does not cover it.
  EXPECT_EQ(lfStation.t.receive.unshiftOnSpace, dos.t.receive.unshiftOnSpace);
  for (int r = 1; r <= 25; ++r) EXPECT_NE(lfStation.Row(r), "INVALID PARMS.RTY ENTRY") << "row " << r;
  EXPECT_EQ(lfStation.Row(25), dos.Row(25));  // the key line, UOS label included
}
