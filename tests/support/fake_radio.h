// A radio for the terminal's tests: its dial is what the test sets, and it counts the reads.
#pragma once

#include <optional>
#include <string>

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
};

}  // namespace testing_support
