// Bands for the log: edges belong to their band, the gaps between bands to none.
#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <vector>

#include "common/band.h"

namespace {

// Each case is a frequency in hertz and the band name expected for it, where an empty name means
// no band: 1800000 and 2000000 are both 160m, while 1799999 and 2000001 fall outside it.
TEST(Band, EdgesAndGaps) {
  struct Case {
    double hz;
    std::string band;
  };
  // Fractions count: 13999999.6 is in 20m while 13999999.4 is not. Also 54000000 is still 6m but
  // 54000001 is already 5m, and zero, negative and far too high frequencies give no band.
  const std::vector<Case> cases = {
      {135700, "2190m"}, {1799999, ""},     {1800000, "160m"},   {2000000, "160m"},    {2000001, ""},
      {3499999, ""},     {3500000, "80m"},  {3585000, "80m"},    {4000000, "80m"},     {5357000, "60m"},
      {7000000, "40m"},  {7300000, "40m"},  {7300001, ""},       {10142000, "30m"},    {10150000, "30m"},
      {10150001, ""},    {13999999.4, ""},  {13999999.6, "20m"}, {14080000, "20m"},    {14350000, "20m"},
      {14350001, ""},    {18100000, "17m"}, {21080000, "15m"},   {24920000, "12m"},    {28080000, "10m"},
      {29700000, "10m"}, {29700001, ""},    {50000000, "6m"},    {54000000, "6m"},     {54000001, "5m"},
      {70000000, "4m"},  {144000000, "2m"}, {432100000, "70cm"}, {1296000000, "23cm"}, {0, ""},
      {-14080000, ""},   {1e15, ""},
  };
  for (const Case& c : cases) {
    // The label ties each failure to its frequency, since every case reports from the same line.
    SCOPED_TRACE(std::to_string(c.hz));
    EXPECT_EQ(common::BandOf(c.hz), c.band);
  }
}

// A NaN compares false with every edge, so it must still come out as no band.
TEST(Band, NotANumberIsNoBand) { EXPECT_EQ(common::BandOf(std::numeric_limits<double>::quiet_NaN()), ""); }

}  // namespace
