// Brings a simulated station from the banner to the working screen.
#pragma once

#include <string>

#include "sim_station.h"
#include "term/core/startup.h"

namespace testing_support {

// Runs the start-up sequence and the outer cycle. A key ends the banner wait at once; the
// time questions are answered with Enter once the parameter-file pause is over.
inline void Boot(SimStation& s, const std::string& timeAnswers = "\r\r\r") {
  s.keys.Type(" ", 0);
  s.keys.Type(timeAnswers, s.time.MonotonicMs() + 6000);
  term::StartUp(s.t);
  term::OuterCycle(s.t);
}

}  // namespace testing_support
