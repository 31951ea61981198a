// The error handlers: retry, report with fileErrorFlag, disk full, fatal.
#include <gtest/gtest.h>

#include "boot.h"
#include "term/core/errors.h"

using testing_support::Boot;
using testing_support::SimStation;

// One row per DOS error code: whether Attempt ran the step a second time, whether fileErrorFlag
// ends set, the text expected on row 24 (null means statusMessageShown must stay false), and
// whether Attempt throws FatalError instead of returning.
struct ErrorCase {
  int code;
  bool retried;
  bool flag;
  const char* message;  // null: none shown
  bool fatal;
};

class MainErrorHandler : public ::testing::TestWithParam<ErrorCase> {};

TEST_P(MainErrorHandler, ClassifiesTheFailure) {
  const auto& c = GetParam();
  SimStation s;
  Boot(s);
  // Capture starts on and the flag starts clear, so the last check can see which codes turn
  // capture off and the flag check sees only what the handler set.
  s.t.capture.captureOn = true;
  s.t.errors.fileErrorFlag = false;
  int runs = 0;
  // The step fails only on its first run, so a retry succeeds; runs counts how many times Attempt
  // called it, 2 for a retried code and 1 otherwise.
  auto step = [&] {
    if (++runs == 1) throw platform::DosError(c.code);
  };
  if (c.fatal) {
    EXPECT_THROW(term::Attempt(s.io(), step), term::FatalError);
    return;
  }
  // The beep count is taken before the attempt, so each shown message must add exactly one beep.
  const int beeps = s.machine.screen().BeepCount();
  term::Attempt(s.io(), step);
  EXPECT_EQ(runs, c.retried ? 2 : 1);
  EXPECT_EQ(s.t.errors.fileErrorFlag, c.flag);
  if (c.message) {
    EXPECT_EQ(s.Row(24), c.message);
    EXPECT_EQ(s.machine.screen().BeepCount(), beeps + 1);
  } else {
    EXPECT_FALSE(s.t.status.statusMessageShown);
  }
  // Capture is expected to stay on for every code except platform::kDiskFull.
  EXPECT_EQ(s.t.capture.captureOn, c.code != platform::kDiskFull);
}

// Codes 57 and 69 are retried, and 69 also shows kReceiveOverrun; 53, 55 and 64 set the flag and
// show a message; 61 shows a message without retry or flag; 24 and 68 end the program.
INSTANTIATE_TEST_SUITE_P(Codes, MainErrorHandler,
                         ::testing::Values(ErrorCase{57, true, false, nullptr, false},
                                           ErrorCase{69, true, false, term::kReceiveOverrun, false},
                                           ErrorCase{53, false, true, "FILE NOT FOUND", false},
                                           ErrorCase{55, false, true, "FILE ALREADY OPEN", false},
                                           ErrorCase{64, false, true, "BAD FILE NAME", false},
                                           ErrorCase{61, false, false, "DISK FULL", false},
                                           ErrorCase{24, false, false, nullptr, true},
                                           ErrorCase{68, false, false, nullptr, true}));

// The station is not booted; with the start-up handler a failure records the flag and
// lastErrorCode, shows nothing, and Attempt returns so the next statement runs.
TEST(StartupErrorHandler, SetsTheFlagSilentlyAndGoesOn) {
  SimStation s;
  term::InstallStartupErrorHandler(s.t.errors);
  bool after = false;
  term::Attempt(s.io(), [] { throw platform::DosError(platform::kDeviceTimeout); });
  after = true;
  EXPECT_TRUE(after);
  EXPECT_TRUE(s.t.errors.fileErrorFlag);
  EXPECT_EQ(s.t.errors.lastErrorCode, platform::kDeviceTimeout);
  EXPECT_FALSE(s.t.status.statusMessageShown);
}

TEST(FatalError, NamesTheFailureInWords) {
  SimStation s;
  Boot(s);
  try {
    term::Attempt(s.io(), [] { throw platform::DosError(platform::kDeviceUnavailable); });
    // Reached only if Attempt returned instead of throwing.
    FAIL() << "no fatal error";
  } catch (const term::FatalError& e) {
    EXPECT_NE(std::string(e.what()).find("Device Unavailable"), std::string::npos);
  }
}

TEST(MainErrorHandler, AStepThatNeverStopsFailingEndsTheProgramInsteadOfRetryingForEver) {
  SimStation s;
  Boot(s);
  int runs = 0;
  EXPECT_THROW(term::Attempt(s.io(),
                             [&] {
                               ++runs;
                               throw platform::DosError(platform::kDeviceIoError);
                             }),
               term::FatalError);
  // The first call plus kMaxRetries retries, each failing, before FatalError is thrown.
  EXPECT_EQ(runs, term::kMaxRetries + 1);
}
