// The program run: what started it and whether a restart is asked for.
#pragma once

#include <string>

namespace term {

struct RunControl {
  // The command tail (with DOS's leading blank); not empty: a reset is a full restart.
  std::string commandTail;
  std::string parameterFileName;
  bool resetRequested = false;
};

}  // namespace term
