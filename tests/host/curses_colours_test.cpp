// Tests for the translation of IBM attribute bytes to terminal colours.
#include "host/curses_colours.h"

#include <gtest/gtest.h>

#include <ostream>

namespace host {

void PrintTo(const CellLook& l, std::ostream* os) {
  *os << "fg " << l.fg << " bg " << l.bg << (l.bold ? " bold" : "") << (l.blink ? " blink" : "");
}

namespace {

// Terminal (ANSI) colour numbers.
enum : int { kBlack, kRed, kGreen, kYellow, kBlue, kMagenta, kCyan, kWhite };

struct Case {
  std::uint8_t attr;
  bool sixteen;
  CellLook expected;
};

TEST(LookOfAttribute, MapsIbmColourOrderToTerminalOrder) {
  const Case cases[] = {
      {0x07, true, {kWhite, kBlack, false, false}},  // light grey on black
      {0x01, true, {kBlue, kBlack, false, false}},   // IBM 1 is blue, terminal 1 is red
      {0x04, true, {kRed, kBlack, false, false}},
      {0x03, true, {kCyan, kBlack, false, false}},
      {0x06, true, {kYellow, kBlack, false, false}},     // brown
      {0x1F, true, {kWhite + 8, kBlue, false, false}},   // bright white on blue
      {0x4E, true, {kYellow + 8, kRed, false, false}},   // yellow on red
      {0x08, true, {kBlack + 8, kBlack, false, false}},  // dark grey
      {0x2D, true, {kMagenta + 8, kGreen, false, false}},
      {0x65, true, {kMagenta, kYellow, false, false}},
      {0x87, true, {kWhite, kBlack, false, true}},  // blinking
      {0xF9, true, {kBlue + 8, kWhite, false, true}},
      {0x1F, false, {kWhite, kBlue, true, false}},  // 8 colours: bright is bold
      {0x0C, false, {kRed, kBlack, true, false}},
      {0x70, false, {kBlack, kWhite, false, false}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(LookOfAttribute(c.attr, c.sixteen), c.expected)
        << "attribute " << std::hex << int{c.attr} << (c.sixteen ? " on 16 colours" : " on 8 colours");
  }
}

}  // namespace
}  // namespace host
