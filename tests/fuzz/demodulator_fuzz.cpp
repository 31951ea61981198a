// Fuzz target: random audio through the demodulator, with the frame, tones and sample rate
// chosen by the input, and the modulator's audio spliced in so that frames are found too.
//
// Input: byte 0 picks the sample rate, byte 1 the frame (speed, bits, stop bits, parity),
// byte 2 the shift, reversal, AFC and squelch; the rest is audio as 16-bit little-endian
// samples, except that a sample of exactly -32768 followed by one byte inserts that byte as a
// modulated character.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "modem/modem.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 3) return 0;
  static const double kRates[] = {8000, 11025, 22050, 44100, 48000, 6000, 96000, 16000};
  static const double kBauds[] = {45.45, 46, 50, 56.9, 74.2, 100, 110, 300};
  static const double kShifts[] = {170, 425, 850, 200, -170, 30, 1000, 170};
  const double rate = kRates[data[0] % 8];
  modem::Frame frame;
  frame.baud = kBauds[data[1] % 8];
  frame.dataBits = 5 + (data[1] >> 3) % 4;
  frame.stopBits = frame.dataBits == 5 ? 1.5 : ((data[1] >> 5) & 1 ? 2 : 1);
  frame.parity = static_cast<modem::Parity>((data[1] >> 6) % 5);
  modem::Tones tones;
  tones.shiftHz = kShifts[data[2] % 8];
  if (tones.shiftHz < 0) {
    tones.shiftHz = -tones.shiftHz;
    tones.markHz = 1275;
  }
  tones.reverse = (data[2] >> 3) & 1;
  modem::DemodulatorOptions options;
  options.afc = !((data[2] >> 4) & 1);
  options.squelchDb = ((data[2] >> 5) & 1) ? 6.0 : 0.0;

  modem::Demodulator demod(rate, tones, options);
  demod.SetFrame(frame);
  modem::Modulator mod(rate, tones);
  mod.SetFrame(frame);

  std::vector<float> audio;
  std::vector<std::uint8_t> codes;
  for (std::size_t i = 3; i + 1 < size; i += 2) {
    const auto v = static_cast<std::int16_t>(data[i] | (data[i + 1] << 8));
    if (v == -32768 && i + 2 < size) {
      mod.Character(data[i + 2], audio);
      ++i;
      continue;
    }
    audio.push_back(static_cast<float>(v) / 32768.0f);
    if (audio.size() >= 4096) {
      demod.Process(audio.data(), audio.size(), codes);
      audio.clear();
    }
  }
  demod.Process(audio.data(), audio.size(), codes);
  demod.Flush(codes);
  const unsigned mask = (1u << frame.dataBits) - 1;
  for (std::uint8_t c : codes) {
    if (c & ~mask) std::abort();  // a code wider than the frame's data bits
  }
  if (!std::isfinite(demod.FrequencyOffsetHz())) std::abort();
  return 0;
}
