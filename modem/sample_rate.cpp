// The sample rates the modem works at.
#include "modem/sample_rate.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace modem {

std::string CheckSampleRate(double rate, const Tones& tones, const std::string& what) {
  char text[200];
  if (!(rate >= kMinSampleRate && rate <= kMaxSampleRate)) {
    std::snprintf(text, sizeof text, "%s: sample rate %.0f Hz; the modem takes %.0f to %.0f Hz", what.c_str(),
                  std::isfinite(rate) ? rate : 0.0, kMinSampleRate, kMaxSampleRate);
    return text;
  }
  // The highest tone, the frequency correction's reach and some room for the filter's skirt
  // must stay below half the rate.
  const double highest = std::max(tones.MarkOnAir(), tones.SpaceOnAir()) + 100.0;
  if (highest >= rate / 2) {
    std::snprintf(text, sizeof text,
                  "%s: sample rate %.0f Hz is too low for tones up to %.0f Hz (it needs more than %.0f Hz)",
                  what.c_str(), rate, std::max(tones.MarkOnAir(), tones.SpaceOnAir()), 2 * highest);
    return text;
  }
  return {};
}

}  // namespace modem
