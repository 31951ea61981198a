// The sample rates the modem works at: wide enough for any sound card or recording, narrow
// enough that the filters' set-up (which grows with the square of the rate) stays quick, and
// high enough to carry the tones.
#pragma once

#include <string>

#include "modem/modem.h"

namespace modem {

constexpr double kMinSampleRate = 4000;
constexpr double kMaxSampleRate = 384000;

// Why audio at `rate` cannot carry `tones` (with the receiver's frequency correction and the
// filters' skirts above the space tone), or empty when it can. `what` names the audio.
std::string CheckSampleRate(double rate, const Tones& tones, const std::string& what);

}  // namespace modem
