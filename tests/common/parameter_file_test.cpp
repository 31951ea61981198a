// Tests of the parameter file's entry reader, entry parts and number rules.
#include "common/parameter_file.h"

#include <gtest/gtest.h>

#include <cctype>
#include <cmath>
#include <string>
#include <vector>

namespace {

using common::EntryReader;
using common::StringSource;

// Every entry of a text, empty ones included, as the reading loop sees them.
std::vector<std::string> Entries(const std::string& text) {
  StringSource src(text);
  EntryReader reader(src);
  std::vector<std::string> out;
  // Every Next gives one entry, so blank lines and comment lines show up as empty strings.
  while (!reader.AtEnd()) {
    out.push_back(reader.Next());
    if (out.size() > 10000) break;  // a reader that stops consuming would loop forever
  }
  return out;
}

using V = std::vector<std::string>;

struct EntryCase {
  const char* name;
  std::string text;
  V expected;
};

class EntryReaderCases : public ::testing::TestWithParam<EntryCase> {};

TEST_P(EntryReaderCases, SplitsAsTheFileRulesSay) {
  EXPECT_EQ(Entries(GetParam().text), GetParam().expected) << GetParam().name;
}

// An entry ends at a comma or at a line end, which is CR, LF or CR LF. Blanks and tabs before an
// entry and blanks after it go. Quotes keep commas, line ends and blanks, and text after a closing
// quote starts the next entry. A '#' or ';' first on a line, after blanks, makes the line a
// comment that gives one empty entry. Byte 26 ends the file, even inside an entry.
INSTANTIATE_TEST_SUITE_P(
    EntryReader, EntryReaderCases,
    ::testing::Values(EntryCase{"one entry a line", "COLO\r\nECHO\r\n", V{"COLO", "ECHO"}},
                      EntryCase{"commas split a line", "colo, echo\r\n", V{"colo", "echo"}},
                      EntryCase{"last line without line end", "COLO\r\nECHO", V{"COLO", "ECHO"}},
                      EntryCase{"leading blanks and tabs skipped", " \t ECHO\r\n", V{"ECHO"}},
                      EntryCase{"trailing blanks removed", "QB   \r\n", V{"QB"}},
                      EntryCase{"blank line and blank-only line are empty", "\r\n   \r\nECHO\r\n", V{"", "", "ECHO"}},
                      EntryCase{"empty between commas", "A,,B\r\n", V{"A", "", "B"}},
                      EntryCase{"unquoted comma cuts a template", "DTTM=HH:MM:SS TMT    MONTH DD, YYYY\r\n",
                                V{"DTTM=HH:MM:SS TMT    MONTH DD", "YYYY"}},
                      EntryCase{"quoted entry keeps commas and blanks",
                                "\"DTTM=HH:MM:SS TMT    MONTH DD, YYYY\"\r\nECHO\r\n",
                                V{"DTTM=HH:MM:SS TMT    MONTH DD, YYYY", "ECHO"}},
                      EntryCase{"quoted entry keeps line ends", "\"A,\r\nB\"\r\nC\r\n", V{"A,\r\nB", "C"}},
                      EntryCase{"quoted entry keeps trailing blanks", "\"QB \"\r\n", V{"QB "}},
                      EntryCase{"blanks then comma after closing quote", "\"A\"   ,B\r\n", V{"A", "B"}},
                      EntryCase{"text after closing quote is the next entry", "\"A\"B\r\n", V{"A", "B"}},
                      EntryCase{"unclosed quote runs to the end", "\"A,B\r\nC", V{"A,B\r\nC"}},
                      EntryCase{"LF inside an entry ends it", "AB\nCD\r\n", V{"AB", "CD"}},
                      EntryCase{"CR right after a LF dropped too", "AB\n\rCD\r\nE\r\n", V{"ABCD", "E"}},
                      EntryCase{"LF alone ends a line", "COLO\nECHO\n", V{"COLO", "ECHO"}},
                      EntryCase{"LF-only blank line is empty", "A\n\nB\n", V{"A", "", "B"}},
                      EntryCase{"LF then CR then LF ends after the second LF", "A\n\r\nB", V{"A", "B"}},
                      EntryCase{"LF after a closing quote ends the line", "\"A,B\"\nC\n", V{"A,B", "C"}},
                      EntryCase{"LF after a closing quote and blanks", "\"A\"  \nC", V{"A", "C"}},
                      EntryCase{"hash comment skipped", "# a note, with a comma\r\nECHO\r\n", V{"", "ECHO"}},
                      EntryCase{"semicolon comment skipped", "; LPT2\r\nECHO\r\n", V{"", "ECHO"}},
                      EntryCase{"comment with LF line end", "# note\nECHO\n", V{"", "ECHO"}},
                      EntryCase{"comment after blanks", "  \t# note\r\nECHO", V{"", "ECHO"}},
                      EntryCase{"quote inside a comment", "# say \"A,B\r\nECHO\r\n", V{"", "ECHO"}},
                      EntryCase{"comment as the last line", "ECHO\r\n# end", V{"ECHO", ""}},
                      EntryCase{"comment after a blank line", "\r\n;x\r\nQB\r\n", V{"", "", "QB"}},
                      EntryCase{"comment lines in a row", "#1\n#2\r\n;3\rQB", V{"", "", "", "QB"}},
                      EntryCase{"hash after a comma is an entry", "A,#B\r\n", V{"A", "#B"}},
                      EntryCase{"hash inside an entry stays", "ECHO # not a note\r\n", V{"ECHO # not a note"}},
                      EntryCase{"quoted hash is an entry", "\"#B\"\r\n", V{"#B"}},
                      EntryCase{"CR alone ends a line", "A\rB\r", V{"A", "B"}},
                      EntryCase{"byte 26 ends the file",
                                "A\r\n\x1A"
                                "B\r\n",
                                V{"A"}},
                      EntryCase{"byte 26 inside an entry ends it",
                                "AB\x1A"
                                "CD",
                                V{"AB"}},
                      EntryCase{"trailing blanks at the end produce one empty entry", "A\r\n  ", V{"A", ""}},
                      EntryCase{"lone quote", "\"", V{""}}),
    [](const auto& test) {
      // Test names may hold only letters, digits and underscores, so every other character of the
      // case name becomes '_'.
      std::string n = test.param.name;
      for (char& c : n) {
        if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
      }
      return n;
    });

TEST(EntryReader, LongEntryIsCutAfter255Characters) {
  const std::string head(255, 'X');
  // The first 255 characters are one entry, and "YZ" is read as a new entry before the line end.
  EXPECT_EQ(Entries(head + "YZ\r\nA\r\n"), (V{head, "YZ", "A"}));
  // Exactly 255 characters is not too long: the line end belongs to it.
  EXPECT_EQ(Entries(head + "\r\nA\r\n"), (V{head, "A"}));
  // A quoted entry is cut the same way; the closing quote after 255 characters still closes it.
  EXPECT_EQ(Entries("\"" + head + "\",A\r\n"), (V{head, "A"}));
  // Here the cut comes before the closing quote, so the rest, "Q\"", is read as plain text and
  // keeps its quote.
  EXPECT_EQ(Entries("\"" + head + "Q\"\r\n"), (V{head, "Q\""}));
}

// A file saved by an editor that writes LF alone reads as the same file with CR LF.
TEST(EntryReader, LfOnlyFilesReadAsCrLfFiles) {
  const char* files[] = {
      "COM2\r\nBAUD5=75\r\nRTS=10, DTR=11\r\nTIME=UTC\r\n\r\nFILE1=CQ2.RTY\r\n",
      "\"DTTM=HH:MM:SS TMT    MONTH DD, YYYY\"\r\nLPT2\r\n",
      "# settings\r\nCOLOR\r\n  ; ECHO\r\nTXFORE=3\r\nQB",
      "\r\n\r\nA,,B\r\n   \r\nC   \r\n",
  };
  // Each file is copied into a string so that every CR can be taken out of it below.
  for (const std::string crlf : files) {
    std::string lf;
    for (char c : crlf)
      if (c != '\r') lf.push_back(c);
    EXPECT_EQ(Entries(lf), Entries(crlf)) << crlf;
  }
}

// After an entry cut at 255 characters no line has started: a "#" there is an entry.
TEST(EntryReader, AHashAfterACutEntryIsNoComment) {
  const std::string head(255, 'X');
  // The cut entry is followed by "#Y", but no line starts there, so "#Y" is read as an entry and
  // not as a comment.
  EXPECT_EQ(Entries(head + "#Y\r\nA\r\n"), (V{head, "#Y", "A"}));
}

TEST(EntryReader, LongLinesOfBlanksEnd) {
  // Many bytes that produce nothing must still be consumed.
  EXPECT_EQ(Entries(std::string(1000, ' ')), (V{""}));
  // Every LF ends a line, so 600 of them give 600 empty entries, while 300 pairs of LF CR give
  // one.
  EXPECT_EQ(Entries(std::string(600, '\n')), V(600, ""));
  std::string lfCr;
  for (int i = 0; i < 300; ++i) lfCr += "\n\r";
  EXPECT_EQ(Entries(lfCr), (V{""}));
  // A comment reaches to its line end, so its commas split nothing. Ten bare commas give ten
  // entries.
  EXPECT_EQ(Entries("#" + std::string(1000, ',')), (V{""}));
  EXPECT_EQ(Entries(std::string(10, ',')).size(), 10u);
}

// Only a to z change; byte 0xE4 and the braces stay as they are.
TEST(UpperCase, ChangesOnlyLettersAToZ) { EXPECT_EQ(common::UpperCase("dttm=hh:mm z\xe4{}"), "DTTM=HH:MM Z\xe4{}"); }

struct PartsCase {
  const char* entry;
  const char* keyword;
  bool hasValue;
  const char* value;
  const char* index;
};

// The keyword is at most the first four characters ("ASCII" gives "ASCI", "RTS=5" gives "RTS=").
// The index is what lies between those four and the first '=' ("TXFORE" gives "RE", "FILE10" gives
// "10"). The value is everything after the first '=', and HasValue is false when that is empty or
// there is no '='.
TEST(EntryParts, KeywordValueAndIndex) {
  const PartsCase cases[] = {
      {"BAUD=75", "BAUD", true, "75", ""},
      {"BAUD3=75", "BAUD", true, "75", "3"},
      {"ASCII=300", "ASCI", true, "300", "I"},
      {"RTS=5", "RTS=", true, "5", ""},
      {"TXFORE=3", "TXFO", true, "3", "RE"},
      {"DTTM=A=B", "DTTM", true, "A=B", ""},
      {"MODE=", "MODE", false, "", ""},
      {"MODE", "MODE", false, "", ""},
      {"QB", "QB", false, "", ""},
      {"FILE10=CQ2.RTY", "FILE", true, "CQ2.RTY", "10"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(common::KeywordPart(c.entry), c.keyword) << c.entry;
    EXPECT_EQ(common::HasValue(c.entry), c.hasValue) << c.entry;
    EXPECT_EQ(common::ValueText(c.entry), c.value) << c.entry;
    EXPECT_EQ(common::IndexText(c.entry), c.index) << c.entry;
  }
}

struct NumberCase {
  const char* text;
  double value;
  bool tooBig;
};

// Blanks, tabs and line ends inside the text are skipped. Reading stops at the first character
// that cannot go on, D works as E, and a bare E or E- is ignored. &H is hex and &O or a bare &
// octal, taken as 16 bits with a sign: &HFFFF gives -1, and more than 16 bits is too big. An
// exponent past the double range is too big on the high side and gives 0 on the low side.
TEST(ReadNumber, ReadsAsBasicVal) {
  const NumberCase cases[] = {
      {"75", 75, false},         {"45.5", 45.5, false},
      {"1.8432", 1.8432, false}, {"-12", -12, false},
      {"+7", 7, false},          {" 1 2\t3\n4 ", 1234, false},
      {".5", 0.5, false},        {"5.", 5, false},
      {"1E3", 1000, false},      {"1.5e-1", 0.15, false},
      {"2D2", 200, false},       {"2E+2", 200, false},
      {"3E", 3, false},          {"3E-", 3, false},
      {"12AB", 12, false},       {"1.2.3", 1.2, false},
      {"--5", 0, false},         {"", 0, false},
      {"ABC", 0, false},         {".", 0, false},
      {"E5", 0, false},          {"&H2F8", 760, false},
      {"&h10", 16, false},       {"&HFFFF", -1, false},
      {"&H8000", -32768, false}, {"&H7FFF", 32767, false},
      {"&H0000FFFF", -1, false}, {"&H10000", 0, true},
      {"&H", 0, false},          {"&HG", 0, false},
      {"&O17", 15, false},       {"&17", 15, false},
      {"&18", 1, false},         {"&177777", -1, false},
      {"&200000", 0, true},      {"& H 1 0", 16, false},
      {"-&H10", 0, false},       {"1E400", 0, true},
      {"1E-400", 0, false},      {"0.0000001E-330", 0, false},
  };
  for (const auto& c : cases) {
    // The flag starts as the opposite of the expected answer, so the test only passes if
    // ReadNumber sets it.
    bool big = !c.tooBig;
    double v = common::ReadNumber(c.text, &big);
    EXPECT_EQ(big, c.tooBig) << c.text;
    if (!c.tooBig) {
      EXPECT_DOUBLE_EQ(v, c.value) << c.text;
    }
  }
}

TEST(ReadNumber, ManyDigitsAndLongExponents) {
  // Leading zeros, whether in digits or in the exponent, change nothing. 401 nines times 1E-10 is
  // still far past the double range, while a value far below it reads as 0 without the flag.
  EXPECT_DOUBLE_EQ(common::ReadNumber(std::string(300, '0') + "42"), 42.0);
  EXPECT_DOUBLE_EQ(common::ReadNumber("1E0000000000000000000001"), 10.0);
  bool big = false;
  common::ReadNumber("9" + std::string(400, '9') + "E-10", &big);
  EXPECT_TRUE(big);
  EXPECT_DOUBLE_EQ(common::ReadNumber("0." + std::string(400, '0') + "1E-300", &big), 0.0);
  EXPECT_FALSE(big);
}

struct RoundCase {
  double value;
  bool fits;
  int expected;
};

TEST(RoundNumber, HalvesAwayFromZeroWithin16Bits) {
  // Halves go away from zero (45.5 gives 46, -2.5 gives -3). Results must lie in -32768..32767, so
  // 32767.49 fits but 32767.5 would round to 32768 and does not. Infinity and NaN never fit.
  const RoundCase cases[] = {
      {45.5, true, 46},         {45.45, true, 45},      {-2.5, true, -3},        {2.4999, true, 2},
      {-0.4, true, 0},          {32767.0, true, 32767}, {32767.49, true, 32767}, {32767.5, false, 0},
      {-32768.0, true, -32768}, {-32768.5, false, 0},   {1e10, false, 0},        {INFINITY, false, 0},
      {NAN, false, 0},
  };
  for (const auto& c : cases) {
    // The 1234 shows whether a failed rounding leaves out untouched.
    std::int16_t out = 1234;
    EXPECT_EQ(common::RoundNumber(c.value, out), c.fits) << c.value;
    EXPECT_EQ(out, c.fits ? c.expected : 1234) << c.value;
  }
}

}  // namespace
