// Tests of the ITA2 text conversion: shifts inserted and followed, the US figures, line ends.
#include <gtest/gtest.h>

#include "modem/ita2.h"

namespace modem::ita2 {
namespace {

// Feeds the text through one Encoder, one character at a time, so its shift state carries from
// character to character; the skipped count is read once, after the last character, and only when
// a pointer is given.
std::vector<std::uint8_t> Encode(const std::string& text, int* skipped = nullptr) {
  Encoder e;
  std::vector<std::uint8_t> codes;
  for (char c : text) e.Add(c, codes);
  if (skipped) *skipped = e.skipped();
  return codes;
}

// One Decoder reads the whole sequence, so a shift code changes how every later code reads; each
// Add's result is appended, and a shift code may add nothing.
std::string Decode(const std::vector<std::uint8_t>& codes, bool usos = false) {
  Decoder d(usos);
  std::string text;
  for (std::uint8_t c : codes) text += d.Add(c);
  return text;
}

TEST(Ita2, ShiftsInsertedWhereTheCaseChanges) {
  // "a1 2b\n": LTRS A FIGS 1 SPACE FIGS(again after space) 2 LTRS B CR LF
  EXPECT_EQ(Encode("a1 2b\n"), (std::vector<std::uint8_t>{kBaudotLtrs, 0x03, kBaudotFigs, 0x17, kBaudotSpace,
                                                          kBaudotFigs, 0x13, kBaudotLtrs, 0x19, kBaudotCr, kBaudotLf}));
}

TEST(Ita2, UsFiguresCase) {
  struct Case {
    char c;
    std::uint8_t code;
  };
  // Each character, encoded alone, is expected as FIGS followed by its figures-case code.
  for (const Case& k : {Case{'\a', 0x05}, Case{'\'', 0x0B}, Case{'$', 0x09}, Case{'!', 0x0D}, Case{'&', 0x1A},
                        Case{'#', 0x14}, Case{'"', 0x11}, Case{';', 0x1E}}) {
    EXPECT_EQ(Encode(std::string(1, k.c)), (std::vector<std::uint8_t>{kBaudotFigs, k.code})) << int(k.c);
  }
}

TEST(Ita2, RoundTripOfEveryCharacter) {
  const std::string text = "THE QUICK BROWN FOX JUMPS OVER THE LAZY DOG\n0123456789 -?:$!&#'()\".,;/\a\n";
  std::string expected = text;
  std::string crlf;
  // The expected text turns each "\n" into "\r\n", since a line end is sent as CR LF.
  for (char c : expected) crlf += c == '\n' ? std::string("\r\n") : std::string(1, c);
  EXPECT_EQ(Decode(Encode(text)), crlf);
}

TEST(Ita2, CharactersWithoutACodeAreCounted) {
  int skipped = 0;
  EXPECT_EQ(Decode(Encode("A*B%C\r\n", &skipped)), "ABC\r\n");
  // The '*' and the '%' have no code, so two characters are counted.
  EXPECT_EQ(skipped, 2);
}

TEST(Ita2, UnshiftOnSpace) {
  // With usos off, the 0x17 after the space stays in figures and reads "1"; with usos on, the
  // space unshifts to letters and it reads "Q".
  const std::vector<std::uint8_t> codes = {kBaudotFigs, 0x17, kBaudotSpace, 0x17};  // 1 space, then Q or 1
  EXPECT_EQ(Decode(codes, false), "1 1");
  EXPECT_EQ(Decode(codes, true), "1 Q");
}

}  // namespace
}  // namespace modem::ita2
