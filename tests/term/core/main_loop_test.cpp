// The main loop: status line, message expiry, function-key events, idle waiting.
#include <gtest/gtest.h>

#include "boot.h"
#include "term/core/main_loop.h"
#include "term/core/screen_layout.h"

using testing_support::Boot;
using testing_support::SimStation;

namespace {

// Turns a clock time into seconds since midnight, the unit idTimerStart is kept in; for example,
// 17:00:00 gives 17*3600 = 61200.
double Seconds(int h, int m, int s) { return h * 3600.0 + m * 60.0 + s; }

}  // namespace

TEST(StatusLine, ShowsClockTimeTypeDateAndIdTimer) {
  SimStation s;
  Boot(s, "est\r\r\r");
  // The timer started at 17:00:00 and the clock reads 18:02:09, so the elapsed time is 1:02:09.
  // Each field takes two cells, which gives " 1: 2: 9".
  s.t.clock.idTimerStart = Seconds(17, 0, 0);
  s.time.SetLocal(1984, 3, 15, 18, 2, 9);
  term::OuterPass(s.t);
  const std::string row = s.machine.screen().RowText(12);
  EXPECT_EQ(row.substr(0, 12), "18:02:09 EST");
  EXPECT_EQ(row.substr(14, 10), "03-15-1984");
  EXPECT_EQ(row.substr(29, 8), " 1: 2: 9");
}

TEST(StatusLine, IdTimerKeepsCountingPastMidnight) {
  SimStation s;
  Boot(s);
  // The timer started at 23:59:00 and the clock now reads 00:01:00 on the next day, so the
  // expected elapsed time is 2 minutes and not a negative span.
  s.t.clock.idTimerStart = Seconds(23, 59, 0);
  s.time.SetLocal(1984, 3, 16, 0, 1, 0);
  term::OuterPass(s.t);
  EXPECT_EQ(s.machine.screen().RowText(12).substr(29, 8), " 0: 2: 0");
}

TEST(StatusLine, NewDateRedrawsTheLine) {
  SimStation s;
  Boot(s);
  // The date differs from the one on the status line, so the pass records it in shownDate and
  // rewrites the date field.
  s.time.SetLocal(1984, 3, 16, 0, 0, 1);
  term::OuterPass(s.t);
  EXPECT_EQ(s.t.status.shownDate, "03-16-1984");
  EXPECT_EQ(s.machine.screen().RowText(12).substr(14, 10), "03-16-1984");
}

struct ExpiryCase {
  int columns;
};

class MessageRow : public ::testing::TestWithParam<int> {};

TEST_P(MessageRow, MessageGoesAtItsExpirySecondAndLabelsReturn) {
  const int columns = GetParam();
  SimStation s(columns);
  Boot(s);
  s.time.SetLocal(1984, 3, 15, 12, 0, 57);
  s.t.status.statusMessage = "FILE NOT FOUND";
  term::ShowStatusMessage(s.t.screen(), s.t.layout, s.t.status, s.t.wallClock(), s.t.status.statusMessage);
  // The message appears at second 57 and lasts five seconds: (57 + 5) mod 60 = 2, so it goes when
  // the seconds field reads 2.
  EXPECT_EQ(s.t.status.messageExpirySecond, 2);
  EXPECT_EQ(s.Row(24), "FILE NOT FOUND");
  // A label change while the message shows (PRT) reaches a 40-column key line only later.
  s.machine.keyboard().PushFunctionKey(6);
  // F6 turns printer echo on. At 40 columns, row 24 holds both the message and part of the key
  // line, so the new label must wait for the message to go.
  term::OuterPass(s.t);
  EXPECT_TRUE(s.t.receive.printerOn);
  if (columns == 40) {
    EXPECT_EQ(s.Row(24), "FILE NOT FOUND");
  }
  // The seconds field now reads 2, the expiry second, so the pass clears the message.
  s.time.SetLocal(1984, 3, 15, 12, 1, 2);
  term::OuterPass(s.t);
  EXPECT_FALSE(s.t.status.statusMessageShown);
  if (columns == 40) {
    // At 40 columns the key line spans rows 24 and 25, with five labels on each row, so F6 leads
    // row 25. At 80 columns each label takes 8 cells, so F6 starts at offset (6-1)*8 = 40.
    EXPECT_EQ(s.machine.screen().RowText(24).substr(0, 7), "1KEYS  ");
    EXPECT_EQ(s.machine.screen().RowText(25).substr(0, 7), "6PRT ON");
  } else {
    EXPECT_EQ(s.Row(24), "");
    EXPECT_EQ(s.machine.screen().RowText(25).substr(40, 7), "6PRT ON");
  }
}

INSTANTIATE_TEST_SUITE_P(Widths, MessageRow, ::testing::Values(80, 40));

TEST(MessageRow, SecondMessageRestartsTheFiveSeconds) {
  SimStation s;
  Boot(s);
  s.time.SetLocal(1984, 3, 15, 12, 0, 10);
  s.t.status.statusMessage = "FIRST";
  term::ShowStatusMessage(s.t.screen(), s.t.layout, s.t.status, s.t.wallClock(), s.t.status.statusMessage);
  // FIRST, shown at second 10, would have expired at 15. SECOND, shown at 13, moves the expiry to
  // 18, so the message is still up at 15 and gone at 18.
  s.time.SetLocal(1984, 3, 15, 12, 0, 13);
  s.t.status.statusMessage = "SECOND";
  term::ShowStatusMessage(s.t.screen(), s.t.layout, s.t.status, s.t.wallClock(), s.t.status.statusMessage);
  s.time.SetLocal(1984, 3, 15, 12, 0, 15);
  term::OuterPass(s.t);
  EXPECT_TRUE(s.t.status.statusMessageShown);
  EXPECT_EQ(s.Row(24), "SECOND");
  s.time.SetLocal(1984, 3, 15, 12, 0, 18);
  term::OuterPass(s.t);
  EXPECT_FALSE(s.t.status.statusMessageShown);
}

TEST(FunctionKeys, F1SwitchesLayersAndRebindsKeys) {
  SimStation s;
  Boot(s);
  s.machine.keyboard().PushFunctionKey(1);
  term::OuterPass(s.t);
  EXPECT_TRUE(s.t.status.keyLayer);
  // Label n starts at offset (n-1)*8 on the 80-column key line, so F3 starts at 16 and F7 starts
  // at 48.
  EXPECT_EQ(s.machine.screen().RowText(25).substr(16, 7), "3TX FLE");
  // F7 now pauses instead of stepping the speed.
  s.machine.keyboard().PushFunctionKey(7);
  term::OuterPass(s.t);
  EXPECT_TRUE(s.t.transmit.paused);
  EXPECT_EQ(s.t.line.speedIndex, 0);
  EXPECT_EQ(s.machine.screen().RowText(25).substr(48, 7), "7PSE ON");
  s.machine.keyboard().PushFunctionKey(1);
  term::OuterPass(s.t);
  EXPECT_FALSE(s.t.status.keyLayer);
  EXPECT_EQ(s.machine.screen().RowText(25).substr(16, 7), "3RX FLE");
}

TEST(FunctionKeys, ResetPressedTwiceBeforeThePassDoesNothing) {
  SimStation s;
  Boot(s);
  s.machine.keyboard().PushFunctionKey(1);
  s.machine.keyboard().PushFunctionKey(5);
  // F1 selects the layer where F5 resets. Two F5 presses in one pass cancel each other, so
  // InnerPass returns true; one more press leaves the request set, and InnerPass returns false.
  s.machine.keyboard().PushFunctionKey(5);
  EXPECT_TRUE(term::InnerPass(s.t));
  s.machine.keyboard().PushFunctionKey(5);
  EXPECT_FALSE(term::InnerPass(s.t));
}

TEST(FunctionKeys, NeverReachTheTypedStream) {
  SimStation s;
  Boot(s);
  s.machine.keyboard().PushFunctionKey(9);  // NEW LN
  // Both the function key and the extended Up key are consumed without adding anything to
  // typeAhead.
  s.machine.keyboard().PushKey(platform::KeyPress::Extended(platform::scan::kUp));
  term::InnerPass(s.t);
  term::InnerPass(s.t);
  EXPECT_EQ(s.t.sources.typeAhead, "");
  EXPECT_FALSE(s.t.receive.newLineRequested);  // requested by F9 and written by the pass
}

TEST(MainLoop, IdlePassesWaitInsteadOfSpinning) {
  SimStation s;
  Boot(s);
  const auto before = s.time.MonotonicMs();
  // Each idle inner pass waits on the simulated clock, so ten passes add up to at least 100 ms.
  term::OuterPass(s.t);
  // Ten idle inner passes each wait for activity; the simulated clock moves with them.
  EXPECT_GE(s.time.MonotonicMs() - before, 100);
}
