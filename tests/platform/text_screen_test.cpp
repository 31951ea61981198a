// The text screen: attributes, wrapping, scrolling and the BIOS scroll service.
#include <gtest/gtest.h>

#include "platform/text_screen.h"

using platform::TextScreen;

TEST(TextScreen, AttributeFromColourPair) {
  struct Case {
    int fg, bg;
    std::uint8_t attr;
  };
  // Background goes to the high nibble and foreground to the low; a foreground of 16 or more sets
  // bit 7, so 16+4 on 2 gives 0x80|0x20|0x04 = 0xA4, and 31 on 15 gives 0xFF.
  for (const Case& c :
       {Case{7, 0, 0x07}, Case{0, 7, 0x70}, Case{14, 1, 0x1E}, Case{16 + 4, 2, 0xA4}, Case{31, 15, 0xFF}}) {
    EXPECT_EQ(TextScreen::MakeAttribute(c.fg, c.bg), c.attr) << c.fg << "," << c.bg;
  }
}

TEST(TextScreen, PrintWrapsAtTheLastColumnAndScrollsAboveTheBottomRow) {
  TextScreen s(40);
  s.Locate(25, 1);
  s.Print("KEYS");
  // 'a' fills column 40 of row 24, then 'b' wraps; since row 25 is kept, the rows above it scroll
  // up one instead.
  s.Locate(24, 40);
  s.Print("ab");
  EXPECT_EQ(s.RowText(23).substr(39, 1), "a");  // scrolled up one row
  EXPECT_EQ(s.RowText(24).substr(0, 1), "b");
  EXPECT_EQ(s.RowText(25).substr(0, 4), "KEYS");  // row 25 stays
}

TEST(TextScreen, ControlCodesShowAsGlyphsExceptLineEndsAndBell) {
  TextScreen s(80);
  // The bell takes no cell, so 'x' lands in column 3, and the carriage return moves the cursor to
  // row 2.
  s.Print(std::string("\x14\x17\x07x\r", 5));
  EXPECT_EQ(s.At(1, 1).ch, 20);
  EXPECT_EQ(s.At(1, 2).ch, 23);
  EXPECT_EQ(s.At(1, 3).ch, 'x');
  EXPECT_EQ(s.BeepCount(), 1);
  EXPECT_EQ(s.CursorRow(), 2);
  // Codes 20 and 23 map both ways to the pilcrow and the up-down arrow with base.
  EXPECT_EQ(platform::Cp437ToUnicode(20), U'\u00B6');
  EXPECT_EQ(platform::Cp437ToUnicode(23), U'\u21A8');
  EXPECT_EQ(platform::UnicodeToCp437(U'\u00B6'), 20);
}

TEST(TextScreen, ScrollBandLeavesOtherRowsAndColumns) {
  TextScreen s(80);
  for (int r = 1; r <= 5; ++r) {
    s.Locate(r, 1);
    s.Print(std::string(80, static_cast<char>('0' + r)));
  }
  s.ScrollUp(1, 0, 3, 39, 0x1F);  // rows 2..4, columns 1..40
  EXPECT_EQ(s.RowText(1), std::string(80, '1'));
  // Within columns 1-40 each row of the band takes the text of the row below, and row 4 is blanked
  // with attribute 0x1F; columns 41-80 and rows 1 and 5 keep their text.
  EXPECT_EQ(s.RowText(2), std::string(40, '3') + std::string(40, '2'));
  EXPECT_EQ(s.RowText(4).substr(0, 40), std::string(40, ' '));
  EXPECT_EQ(s.AttributeAt(4, 40), 0x1F);
  EXPECT_EQ(s.RowText(4).substr(40), std::string(40, '4'));
  EXPECT_EQ(s.RowText(5), std::string(80, '5'));
}

TEST(Cp437ToAscii, EveryGlyphHasAPrintableStandInThatKeepsItsSense) {
  // Each of the 256 codes maps into printable ASCII 32..126, and printable ASCII maps to itself.
  for (int b = 0; b < 256; ++b) {
    const char a = platform::Cp437ToAscii(static_cast<std::uint8_t>(b));
    EXPECT_TRUE(a >= 32 && a < 127) << b;
    if (b >= 32 && b < 127) {
      EXPECT_EQ(a, static_cast<char>(b)) << b;
    }
  }
  struct Case {
    int code;
    char ascii;
  };
  // The marks of the windows, accented letters, lines and blocks.
  for (const Case& c :
       {Case{20, 'v'}, Case{23, '<'}, Case{0x80, 'C'}, Case{0x82, 'e'}, Case{0x9A, 'U'}, Case{0xA4, 'n'},
        Case{0xC4, '-'}, Case{0xB3, '|'}, Case{0xCD, '='}, Case{0xDA, '+'}, Case{0xDB, '#'}, Case{0xFF, ' '}})
    EXPECT_EQ(platform::Cp437ToAscii(static_cast<std::uint8_t>(c.code)), c.ascii) << c.code;
}
