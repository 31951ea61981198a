// The telegraph speeds stations key at, and the one a programmed rate stands for.
#include <cmath>

#include "modem/modem.h"

namespace modem {
namespace {

constexpr double kSpeeds[] = {45.45, 50, 56.88, 74.2, 75, 100, 110, 150, 200, 300, 600, 1200};
// The terminal's speed table holds whole numbers (46 for 45.45, 1.2 % off); 75 baud is 1.1 %
// from 74.2, so the nearest speed is taken, not the first within reach.
constexpr double kWithin = 0.015;

}  // namespace

double TelegraphBaud(double baud) {
  double best = baud, bestOff = kWithin;
  for (double speed : kSpeeds) {
    const double off = std::fabs(baud - speed) / speed;
    if (off <= bestOff) {
      best = speed;
      bestOff = off;
    }
  }
  return best;
}

}  // namespace modem
