// The DOS clock over a simulated time source.
#include <gtest/gtest.h>

#include "platform/clock.h"
#include "platform/dos_error.h"

TEST(Clock, TextsAndSettingMoveOnlyTheOffset) {
  platform::SimTime time;
  platform::Clock clock(time);
  EXPECT_EQ(clock.DateText(), "03-15-1984");
  EXPECT_EQ(clock.TimeText(), "17:30:45");
  clock.SetTime(23, 59, 58);
  clock.SetDate(12, 31, 1999);
  time.Advance(3000);
  EXPECT_EQ(clock.DateText(), "01-01-2000");
  EXPECT_EQ(clock.TimeText(), "00:00:01");
  EXPECT_EQ(time.LocalSeconds() % 60, 48);  // the source itself never moved
}

TEST(Clock, RefusesTimesAndDatesThatDoNotExist) {
  platform::SimTime time;
  platform::Clock clock(time);
  struct T {
    int h, m, s;
  };
  for (T t : {T{25, 0, 0}, T{-1, 0, 0}, T{12, 60, 0}, T{12, 0, 60}}) {
    EXPECT_THROW(clock.SetTime(t.h, t.m, t.s), platform::DosError);
  }
  struct D {
    int m, d, y;
  };
  for (D d : {D{13, 40, 1984}, D{2, 29, 1983}, D{4, 31, 1984}, D{1, 1, 1979}, D{0, 1, 1984}}) {
    EXPECT_THROW(clock.SetDate(d.m, d.d, d.y), platform::DosError);
  }
  clock.SetDate(2, 29, 2000);
  EXPECT_EQ(clock.DateText(), "02-29-2000");
  EXPECT_EQ(clock.TimeText(), "17:30:45");
}
