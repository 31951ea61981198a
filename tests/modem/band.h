// A band with several RTTY stations for the signal finder and passband decoder tests: each
// station at its own tones and level, starting and stopping when it likes, over shared noise.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "loopback.h"
#include "modem/ita2.h"

namespace modem::testing {

struct Station {
  double markHz;
  double snrDb;  // its power over the noise in 3 kHz
  double startSeconds = 0;
  std::size_t characters = 60;
  bool reverse = false;
  std::uint64_t seed = 1;  // of its codes
  std::string text{};      // sent as Baudot instead of random codes when given
  double baud = 45.45;     // keying speed (Baudot at any speed)
  bool fading = false;     // two-path fading ("good"), its own
};

struct Band {
  std::vector<float> audio;
  std::vector<std::vector<std::uint8_t>> codes;  // what each station sent
  std::vector<double> endSeconds;                // when each station's signal ends
};

// The stations at `rate` over white noise; `seconds` long at least (longer if a station is).
inline Band MakeBand(const std::vector<Station>& stations, double rate, double seconds, std::uint64_t noiseSeed = 5) {
  Band band;
  band.audio.assign(static_cast<std::size_t>(seconds * rate), 0.0f);
  // The noise is set for a signal of the modulator's own power at 0 dB.
  const double reference = 0.125;
  for (const Station& st : stations) {
    Transmission t;
    t.rate = rate;
    t.tones = Tones{st.markHz, 170, st.reverse};
    t.frame = Baudot(st.baud);
    if (st.reverse) t.tones.markHz = st.markHz - 170;
    if (st.text.empty()) {
      band.codes.push_back(RandomCodes(st.characters, t.frame.dataBits, st.seed));
    } else {
      std::vector<std::uint8_t> codes;
      ita2::Encoder baudot;
      for (char c : st.text) baudot.Add(c, codes);
      band.codes.push_back(codes);
    }
    std::vector<float> s = Modulate(t, band.codes.back());
    if (st.fading) sim::TwoPathFading(s, rate, sim::kGood, st.seed * 1000 + 7);
    const auto start = static_cast<std::size_t>(st.startSeconds * rate);
    if (band.audio.size() < start + s.size()) band.audio.resize(start + s.size(), 0.0f);
    const double gain = std::sqrt(std::pow(10.0, st.snrDb / 10) * reference / Power(s));
    for (std::size_t i = 0; i < s.size(); ++i) band.audio[start + i] += static_cast<float>(gain * s[i]);
    band.endSeconds.push_back(double(start + s.size()) / rate);
  }
  AddNoise(band.audio, NoiseVarianceForSnr(reference, 0, rate), noiseSeed);
  return band;
}

}  // namespace modem::testing
