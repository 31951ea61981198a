// StationClock: the last reading of the clock, the IdTimer, the time type and zulu
// difference, and the month tables of the date-time templates.
#pragma once

#include <array>
#include <string>

#include "term/config/settings.h"

namespace term {

struct StationClock {
  // Seconds since midnight at the last ReadClock, and its fields.
  double now = 0;
  int16 clockHour = 0, clockMinute = 0, clockSecond = 0;
  // `now` when the station last identified (start of the main loop, or an IdMark sent).
  double idTimerStart = 0;
  std::string timeType;
  int16 zuluMode = 0;
  int16 zuluOffset = 0;
  std::array<std::string, 12> monthName{};
  std::array<int16, 12> monthLength{};
};

}  // namespace term
