// Loop-back helpers for the modem tests: text to signal through the Modulator, a channel
// (noise, mistuning, fading), and back to codes through the Demodulator.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "modem/modem.h"
#include "sim/channel.h"

namespace modem::testing {

// The channel pieces come from the simulator.
using sim::AddNoise;
using sim::GaussianNoise;
using sim::NoiseVarianceForSnr;
using sim::Power;
using sim::ToneFade;

inline Frame Baudot(double baud) { return Frame{baud, 5, 1.5, modem::Parity::None, false}; }
inline Frame Ascii(double baud, int bits, double stop = 1, modem::Parity parity = modem::Parity::None) {
  return Frame{baud, bits, stop, parity, false};
}

// Reproducible codes of `bits` bits: a fixed pseudo-random sequence, so every bit pattern and
// every pair of neighbours turns up.
inline std::vector<std::uint8_t> RandomCodes(std::size_t count, int bits, std::uint64_t seed) {
  GaussianNoise rng(seed);
  std::vector<std::uint8_t> codes;
  for (std::size_t i = 0; i < count; ++i) {
    codes.push_back(static_cast<std::uint8_t>(static_cast<unsigned>(rng.Uniform() * 256) & ((1u << bits) - 1)));
  }
  return codes;
}

struct Transmission {
  double rate = 8000;
  Tones tones;
  Frame frame = Baudot(45.45);
  double leadSeconds = 1.0;  // steady mark before the first character
  double tailSeconds = 0.3;
};

inline std::vector<float> Modulate(const Transmission& t, const std::vector<std::uint8_t>& codes) {
  Modulator mod(t.rate, t.tones);
  mod.SetFrame(t.frame);
  std::vector<float> out;
  mod.KeyUp(out);
  mod.Mark(t.leadSeconds, out);
  for (std::uint8_t c : codes) mod.Character(c, out);
  mod.Mark(t.tailSeconds, out);
  mod.KeyDown(out);
  return out;
}

// Noise at `snrDb` in 3 kHz relative to the signal's own power.
inline void AddNoiseSnr(std::vector<float>& s, double rate, double snrDb, std::uint64_t seed) {
  AddNoise(s, NoiseVarianceForSnr(Power(s), snrDb, rate), seed);
}

inline std::vector<std::uint8_t> Demodulate(const std::vector<float>& s, double rate, const Tones& tones,
                                            const Frame& frame, const DemodulatorOptions& options = {},
                                            std::size_t block = 1000) {
  Demodulator demod(rate, tones, options);
  demod.SetFrame(frame);
  std::vector<std::uint8_t> codes;
  for (std::size_t i = 0; i < s.size(); i += block) demod.Process(s.data() + i, std::min(block, s.size() - i), codes);
  demod.Flush(codes);
  return codes;
}

// Edit distance between sent and received codes: insertions, deletions and changes.
inline std::size_t Errors(const std::vector<std::uint8_t>& a, const std::vector<std::uint8_t>& b) {
  std::vector<std::size_t> row(b.size() + 1), next(b.size() + 1);
  for (std::size_t j = 0; j <= b.size(); ++j) row[j] = j;
  for (std::size_t i = 1; i <= a.size(); ++i) {
    next[0] = i;
    for (std::size_t j = 1; j <= b.size(); ++j) {
      next[j] = std::min({row[j] + 1, next[j - 1] + 1, row[j - 1] + (a[i - 1] == b[j - 1] ? 0 : 1)});
    }
    std::swap(row, next);
  }
  return row[b.size()];
}

// Accepted error counts of a run over noise, clicks or fading, with today's figure beside the
// floor and the ceiling (a modem regression run's window): more than the ceiling is a loss,
// fewer than the floor means the input got easier (a noise or fade path that stopped working).
// An improvement moves the window on purpose.
struct ErrorWindow {
  std::size_t floor, today, ceiling;
};

inline ::testing::AssertionResult Within(std::size_t errors, const ErrorWindow& w) {
  if (errors >= w.floor && errors <= w.ceiling) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << errors << " errors, outside " << w.floor << ".." << w.ceiling << " (today "
                                       << w.today << ")";
}

}  // namespace modem::testing
