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

namespace {

// The clock in universal time is moved by the zone once: not at all while it keeps universal
// time (the status line and LOG.ADI then show the same time), by the zone while it keeps
// local time; the operator's setting counts either way.
TEST(Clock, UtcSecondsMovesByTheZoneOnlyForLocalTime) {
  platform::SimTime time;
  time.SetZoneOffset(-5 * 3600);  // New York in winter
  platform::Clock clock(time);
  const std::int64_t utc = time.UtcSeconds();
  EXPECT_EQ(clock.UtcSeconds(), utc) << "local time, moved by the zone";
  clock.KeepUniversalTime(true);
  EXPECT_EQ(clock.UtcSeconds(), utc) << "universal time, taken as it is";
  clock.SetTime(12, 0, 0);
  const std::int64_t day = utc - utc % 86400;
  EXPECT_EQ(clock.UtcSeconds(), day + 12 * 3600) << "the time set on a universal clock is UTC";
  clock.KeepUniversalTime(false);
  clock.SetTime(12, 0, 0);
  EXPECT_EQ(clock.UtcSeconds() % 86400, 17 * 3600) << "noon in New York is 17:00 UTC";
}

}  // namespace
