// A radio for the terminal's tests: its dial is what the test sets, it counts the reads and
// keeps the dial settings asked for (none taken when `tunable` is off).
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "platform/radio_info.h"

namespace testing_support {

class FakeRadio : public platform::RadioInfo {
 public:
  std::optional<double> dialHz;
  std::string mode = "USB";
  int reads = 0;
  std::optional<double> DialHz() override {
    ++reads;
    return dialHz;
  }
  std::string Mode() override { return mode; }
  bool tunable = true;
  std::vector<double> dialSettings;
  bool SetDialHz(double hz) override {
    if (tunable) dialSettings.push_back(hz);
    return tunable;
  }
};

}  // namespace testing_support
