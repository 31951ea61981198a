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
  // must stay below half the rate the receiver works at.
  const double topHz = std::max(tones.MarkOnAir(), tones.SpaceOnAir());
  const double highest = topHz + 100.0;
  if (rate >= kReceiveRate && highest >= kReceiveRate / 2) {
    std::snprintf(text, sizeof text, "%s: tones up to %.0f Hz are above the receiver's band (tones up to %.0f Hz)",
                  what.c_str(), topHz, kReceiveRate / 2 - 100.0);
    return text;
  }
  if (highest >= rate / 2) {
    std::snprintf(text, sizeof text,
                  "%s: sample rate %.0f Hz is too low for tones up to %.0f Hz (it needs more than %.0f Hz)",
                  what.c_str(), rate, topHz, 2 * highest);
    return text;
  }
  return {};
}

}  // namespace modem
