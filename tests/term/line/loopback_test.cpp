// The loop-back terminal unit: what the terminal sends comes back decoded, at line pace.
#include <gtest/gtest.h>

#include "boot.h"
#include "term/core/main_loop.h"

using testing_support::Boot;
using testing_support::SimStation;

TEST(LoopBackLine, BaudotCodesComeBackDecodedAtFrameTiming) {
  SimStation s;
  s.files.Put("PARMS.RTY", "TIME=UTC\r\n");
  Boot(s);
  // FIGS 1 2 LTRS R Y: five characters of 7.5 bits at 115200/2504 baud, 163 ms each.
  const std::string codes = {27, 23, 19, 31, 10, 21};
  const auto start = s.time.MonotonicMs();
  s.t.serial->Write(codes);
  std::string shown;
  std::int64_t doneAt = 0;
  while (s.time.MonotonicMs() - start < 3000) {
    term::OuterPass(s.t);
    shown = s.Row(2);  // the switch to Receive at start-up left a new line
    if (shown == "12RY" && !doneAt) doneAt = s.time.MonotonicMs() - start;
  }
  EXPECT_EQ(shown, "12RY");
  // Six frames back to back take 6 x 163 ms; the loop sees the last one within a pass.
  EXPECT_GE(doneAt, 6 * 163);
  EXPECT_LT(doneAt, 6 * 163 + 500);
}

TEST(LoopBackLine, AsciiTextWithLineEndsComesBack) {
  SimStation s;
  s.files.Put("PARMS.RTY", "TIME=UTC\r\nMODE=A\r\n");
  Boot(s);
  s.t.serial->Write("CQ DE\r\nW1AW\r\n");
  for (int i = 0; i < 40; ++i) term::OuterPass(s.t);
  EXPECT_EQ(s.Row(2), "CQ DE");
  EXPECT_EQ(s.Row(3), "W1AW");
}
