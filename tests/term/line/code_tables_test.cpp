// Tests of the Baudot code tables: decoding by case, encoding with case flags, EURO changes.
#include "term/line/code_tables.h"

#include <gtest/gtest.h>

#include <cstddef>

namespace term {
namespace {

// Each test gets a fresh fixture whose tables are filled before the test body runs, so EURO or
// hand-made changes in one test never reach another.
class CodeTables : public ::testing::Test {
 protected:
  void SetUp() override { FillCodeTables(st); }
  // Letters and Figures index by a 5-bit code from 0 to 31, and Send by a 7-bit ASCII value from 0
  // to 127.
  int Letters(int code) const { return st.BaudotLetters[static_cast<std::size_t>(code)]; }
  int Figures(int code) const { return st.BaudotFigures[static_cast<std::size_t>(code)]; }
  int Send(int ascii) const { return st.AsciiToBaudot[static_cast<std::size_t>(ascii)]; }
  ::term::CodeTables st;
};

struct DecodeCase {
  int code;
  int letters;
  int figures;
};

TEST_F(CodeTables, DecodesEachCodeByCase) {
  // A code that reads the same in both cases is not shift-dependent; for example, code 2 gives 10
  // (LF) in both cases, and code 4 gives a space.
  const DecodeCase cases[] = {
      {0, 0, 0},      {1, 'E', '3'},   {2, 10, 10},    {3, 'A', '-'},  {4, ' ', ' '},  {5, 'S', 7},    {8, 13, 13},
      {9, 'D', '$'},  {11, 'J', '\''}, {17, 'Z', '"'}, {22, 'P', '0'}, {23, 'Q', '1'}, {24, 'O', '9'}, {25, 'B', '?'},
      {26, 'G', '&'}, {27, 24, 24},    {28, 'M', '.'}, {30, 'V', ';'}, {31, 25, 25},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.code);
    EXPECT_EQ(Letters(c.code), c.letters);
    EXPECT_EQ(Figures(c.code), c.figures);
  }
}

struct EncodeCase {
  int ascii;
  int entry;
};

TEST_F(CodeTables, EncodesCharactersWithTheCaseTheyNeed) {
  // Each entry holds a case flag in bits 0xC0 and the code in bits 0x1F; for example, 0x97 is
  // figures flag 0x80 with code 23, which decodes to '1'. Flag 0xC0 means either case will do, and
  // 0xC0 with code 0 means there is no equivalent.
  const EncodeCase cases[] = {
      {'A', 0x43}, {'a', 0x43}, {'E', 0x41},  {'e', 0x41}, {'Z', 0x51}, {'z', 0x51},  // letters
      {' ', 0x44},                                                                    // space forces letters
      {'@', 0x85}, {7, 0x85},                                                         // both the bell
      {'*', 0xC8}, {13, 0xC8},  {'=', 0xC2},  {10, 0xC2},                             // line ends
      {'+', 0x5F}, {'<', 0x5F}, {']', 0x5F},  {25, 0x5F},                             // LTRS
      {'>', 0x9B}, {'[', 0x9B}, {24, 0x9B},                                           // FIGS
      {'%', 0xC0}, {'{', 0xC0}, {'\\', 0xC0}, {'~', 0xC0}, {127, 0xC0}, {0, 0xC0},    // no equivalent
      {'1', 0x97}, {'9', 0x98}, {'?', 0x99},  {'"', 0x91},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.ascii);
    EXPECT_EQ(Send(c.ascii), c.entry);
  }
}

// Whatever a character encodes to must decode back to it in the case its flag names.
TEST_F(CodeTables, EveryPrintableEncodingDecodesBack) {
  for (int a = '!'; a < 127; ++a) {
    const int entry = Send(a);
    const int flag = entry & 0xC0, code = entry & 0x1F;
    // Skipped: unmapped characters (code 0), the shift codes 27 and 31 (which decode to 24 and 25
    // rather than the sent character), and '@', '*' and '=' (which are sent as bell, CR and LF).
    if (code == 0 || code == 27 || code == 31 || a == '@' || a == '*' || a == '=') continue;
    SCOPED_TRACE(a);
    // A flag of 0xC0 falls to Letters, which is correct because those codes read the same in both
    // cases.
    const int back = flag == CASE_FIGURES ? Figures(code) : Letters(code);
    // Lower-case letters are sent as upper-case, so the expected value is folded; for example, 'e'
    // is sent as 0x41 and Letters(1) gives 'E'.
    EXPECT_EQ(back, a >= 'a' && a <= 'z' ? a - ('a' - 'A') : a);
  }
}

TEST_F(CodeTables, InvariantsHold) {
  for (int code = 0; code < 32; ++code) {
    EXPECT_GE(Letters(code), 0);
    EXPECT_LE(Letters(code), 127);
    EXPECT_GE(Figures(code), 0);
    EXPECT_LE(Figures(code), 127);
  }
  for (int a = 0; a < 128; ++a) {
    SCOPED_TRACE(a);
    // Bit 0x20 is always clear, so a masked code never goes past 31, and every entry carries at
    // least one case flag.
    EXPECT_EQ(Send(a) & 0x20, 0);
    EXPECT_NE(Send(a) & 0xC0, 0);
    EXPECT_EQ(Send(a) & ~0xFF, 0);
  }
}

TEST_F(CodeTables, FillingAgainRestoresOverriddenEntries) {
  st.BaudotLetters[3] = '!';
  st.AsciiToBaudot[' '] = 0xC4;
  ApplyEuroTables(st);
  // Refilling must overwrite every entry, including the EURO changes, and not just the ones that
  // were never touched.
  FillCodeTables(st);
  EXPECT_EQ(Letters(3), 'A');
  EXPECT_EQ(Figures(5), 7);
  EXPECT_EQ(Send(' '), 0x44);
  EXPECT_EQ(Send('"'), 0x91);
}

TEST_F(CodeTables, EuroChangesFiguresAndTheirEncodings) {
  ApplyEuroTables(st);
  // EURO moves only figures: the letters stay the same, and codes 1 and 25 keep their standard
  // figures.
  const DecodeCase figures[] = {
      {5, 'S', '\''}, {9, 'D', '#'},  {11, 'J', 7},   {13, 'F', '['}, {17, 'Z', '+'},
      {20, 'H', '!'}, {26, 'G', ']'}, {30, 'V', '='}, {1, 'E', '3'},  {25, 'B', '?'},
  };
  for (const auto& c : figures) {
    SCOPED_TRACE(c.code);
    EXPECT_EQ(Letters(c.code), c.letters);
    EXPECT_EQ(Figures(c.code), c.figures);
  }
  const EncodeCase sends[] = {
      {'"', 0xC0},  {'$', 0xC0}, {'&', 0xC0}, {';', 0xC0}, {7, 0x8B},   {'!', 0x94}, {'#', 0x89},
      {'\'', 0x85}, {'+', 0x91}, {'=', 0x9E}, {'[', 0x8D}, {']', 0x9A}, {'A', 0x43}, {'@', 0x85},
  };
  for (const auto& c : sends) {
    SCOPED_TRACE(c.ascii);
    EXPECT_EQ(Send(c.ascii), c.entry);
  }
}

// With EURO, each changed character still decodes back from the code it is sent as.
TEST_F(CodeTables, EuroEncodingsDecodeBack) {
  ApplyEuroTables(st);
  // The braced list has to hold one element type to be deduced, so the character literals are
  // written as int to match the 7.
  for (int a : {7, int{'!'}, int{'#'}, int{'\''}, int{'+'}, int{'='}, int{'['}, int{']'}}) {
    SCOPED_TRACE(a);
    const int entry = Send(a);
    ASSERT_EQ(entry & 0xC0, CASE_FIGURES);
    EXPECT_EQ(Figures(entry & 0x1F), a);
  }
}

}  // namespace
}  // namespace term
