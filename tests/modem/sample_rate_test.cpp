// The sample rates the modem takes: anything a sound card or recording may have, nothing that
// would take the filters' set-up for ever, nothing too low to carry the tones.
#include "modem/sample_rate.h"

#include <gtest/gtest.h>

#include <limits>
#include <string>

namespace {

TEST(SampleRate, RangeAndTones) {
  modem::Tones usual;            // 2125 / 2295 Hz
  modem::Tones low{1275, 170};   // 1275 / 1445 Hz
  modem::Tones wide{2125, 850};  // 2125 / 2975 Hz
  struct Case {
    double rate;
    modem::Tones tones;
    const char* refusal;  // part of the reason, or null when taken
  };
  const Case cases[] = {
      {48000, usual, nullptr},
      {8000, usual, nullptr},
      {384000, usual, nullptr},
      {4000, low, nullptr},
      {192000, wide, nullptr},
      {4000, usual, "too low for tones up to 2295 Hz"},
      {6000, wide, "too low for tones up to 2975 Hz"},
      // However high the rate, the receiver works at 8 kHz.
      {48000, modem::Tones{3800, 170}, "tones up to 3970 Hz are above the receiver's band"},
      {192000, modem::Tones{3100, 850}, "tones up to 3950 Hz are above the receiver's band"},
      {8000, modem::Tones{3800, 170}, "tones up to 3970 Hz are above the receiver's band"},
      {44100, modem::Tones{3600, 170}, nullptr},
      {3999, low, "takes 4000 to 384000 Hz"},
      {384001, usual, "takes 4000 to 384000 Hz"},
      {100e6, usual, "sample rate 100000000 Hz"},
      {2147483647, usual, "takes 4000 to 384000 Hz"},
      {0, usual, "takes 4000"},
      {-8000, usual, "takes 4000"},
      {std::numeric_limits<double>::quiet_NaN(), usual, "takes 4000"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.rate);
    const std::string why = modem::CheckSampleRate(c.rate, c.tones, "x.wav");
    if (!c.refusal) {
      EXPECT_EQ(why, "");
      continue;
    }
    EXPECT_NE(why.find(c.refusal), std::string::npos) << why;
    EXPECT_EQ(why.rfind("x.wav: ", 0), 0u) << why;
  }
}

}  // namespace
