// The ADIF band table: lower and upper edge in MHz, both inside the band.
#include "common/band.h"

#include <array>

namespace common {

namespace {

struct Band {
  double lowMhz, highMhz;
  std::string_view name;
};

constexpr std::array kBands = {
    Band{0.1357, 0.1378, "2190m"},   Band{0.472, 0.479, "630m"},      Band{0.501, 0.504, "560m"},
    Band{1.8, 2.0, "160m"},          Band{3.5, 4.0, "80m"},           Band{5.06, 5.45, "60m"},
    Band{7.0, 7.3, "40m"},           Band{10.1, 10.15, "30m"},        Band{14.0, 14.35, "20m"},
    Band{18.068, 18.168, "17m"},     Band{21.0, 21.45, "15m"},        Band{24.890, 24.99, "12m"},
    Band{28.0, 29.7, "10m"},         Band{40.0, 45.0, "8m"},          Band{50.0, 54.0, "6m"},
    Band{54.000001, 69.9, "5m"},     Band{70.0, 71.0, "4m"},          Band{144.0, 148.0, "2m"},
    Band{222.0, 225.0, "1.25m"},     Band{420.0, 450.0, "70cm"},      Band{902.0, 928.0, "33cm"},
    Band{1240.0, 1300.0, "23cm"},    Band{2300.0, 2450.0, "13cm"},    Band{3300.0, 3500.0, "9cm"},
    Band{5650.0, 5925.0, "6cm"},     Band{10000.0, 10500.0, "3cm"},   Band{24000.0, 24250.0, "1.25cm"},
    Band{47000.0, 47200.0, "6mm"},   Band{75500.0, 81000.0, "4mm"},   Band{119980.0, 123000.0, "2.5mm"},
    Band{134000.0, 149000.0, "2mm"}, Band{241000.0, 250000.0, "1mm"}, Band{300000.0, 7500000.0, "submm"},
};

}  // namespace

std::string_view BandOf(double hz) {
  // Whole hertz are compared, so that a dial reading of 14350000 is still in 20m however the
  // MHz edge rounds.
  for (const Band& b : kBands) {
    if (hz + 0.5 >= b.lowMhz * 1e6 && hz - 0.5 <= b.highMhz * 1e6) return b.name;
  }
  return {};
}

}  // namespace common
