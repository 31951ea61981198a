// Screen operations of the working screen: prompt preparation, scrolling, the key line.
#include <gtest/gtest.h>

#include "boot.h"
#include "term/core/screen_layout.h"

using testing_support::Boot;
using testing_support::SimStation;

TEST(PreparePrompt, AtFortyColumnsBlanksBothStatusRowsButTheLastCell) {
  SimStation s(40);
  Boot(s);
  auto& scr = s.machine.screen();
  // Mark both rows, then prepare the prompt.
  for (int r : {12, 13}) {
    scr.Locate(r, 1);
    scr.SetColour(1, 2);
    scr.Print(std::string(r == 12 ? 40 : 39, 'X'));
  }
  scr.Locate(13, 40);
  scr.PutGlyph('Z');
  // The prompt starts at column 1 of the status row.
  term::PreparePrompt(s.t.screen(), s.t.layout);
  EXPECT_EQ(s.Row(12), "");
  EXPECT_EQ(scr.RowText(13).substr(0, 39), std::string(39, ' '));
  EXPECT_EQ(scr.At(13, 40).ch, 'Z');
  EXPECT_EQ(scr.CursorRow(), 12);
  EXPECT_EQ(scr.CursorCol(), 1);
}

TEST(ScrollWindowUp, MovesOnlyTheBandAndFillsWithTheAttribute) {
  SimStation s;
  Boot(s);
  auto& scr = s.machine.screen();
  scr.Locate(1, 1);
  scr.Print("top");
  scr.Locate(2, 1);
  scr.Print("second");
  scr.Locate(12, 1);
  const std::string status = scr.RowText(12);
  // Only rows 1 to 11 move. The row freed at the bottom of the band is filled with attribute 0x1E,
  // and row 12 below the band keeps its text.
  term::ScrollWindowUp(s.t.screen(), 1, 11, 80, 0x1E);
  EXPECT_EQ(s.Row(1), "second");
  EXPECT_EQ(scr.AttributeAt(11, 80), 0x1E);
  EXPECT_EQ(scr.RowText(12), status);
}

TEST(DrawKeyLine, RestoresCursorAndTakesColourFromTheCellUnderIt) {
  SimStation s;
  Boot(s);
  auto& scr = s.machine.screen();
  scr.Locate(5, 5);
  scr.SetColour(14, 1);
  scr.PutGlyph('A');
  scr.Locate(5, 5);
  scr.SetColour(7, 0);
  // The cell at 5,5 holds colours 14 on 1, while the current colour is 7 on 0. Afterwards the
  // cursor is back at 5,5 and the colours come from the cell.
  term::DrawKeyLine(s.t.screen(), s.t.layout, s.t.status);
  EXPECT_EQ(scr.CursorRow(), 5);
  EXPECT_EQ(scr.CursorCol(), 5);
  EXPECT_EQ(scr.fg(), 14);
  EXPECT_EQ(scr.bg(), 1);
}
