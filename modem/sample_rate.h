// The sample rates the modem works at: wide enough for any sound card or recording, narrow
// enough that the filters' set-up stays quick, and high enough to carry the tones. Received
// audio is brought to one rate, kReceiveRate, before the demodulator; transmit audio is made
// at the rate of the output.
#pragma once

#include <string>

#include "modem/modem.h"

namespace modem {

constexpr double kMinSampleRate = 4000;
constexpr double kMaxSampleRate = 384000;
// The rate the receiver (demodulator, signal finder) works at, whatever the audio's: the
// demodulator decimates to well under 1 kHz anyway, and 8 kHz carries 300-3400 Hz with room.
constexpr double kReceiveRate = 8000;

// Why audio at `rate` cannot carry `tones` (with the receiver's frequency correction and the
// filters' skirts above the space tone), or empty when it can. The receiver hears no more than
// kReceiveRate carries, however high the rate. `what` names the audio.
std::string CheckSampleRate(double rate, const Tones& tones, const std::string& what);

}  // namespace modem
