// The software terminal unit's signal processing: audio frequency-shift keying (AFSK) for
// RTTY, transmit and receive. Layers: samples to tone decisions, decisions to start/data/stop
// frames, frames to character codes. Rates, tones and bit times are real numbers throughout.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

namespace modem {

// Mark and space tones. The space tone is mark + shift; reversal swaps the two on the air.
struct Tones {
  double markHz = 2125.0;
  double shiftHz = 170.0;
  bool reverse = false;
  double MarkOnAir() const { return reverse ? markHz + shiftHz : markHz; }
  double SpaceOnAir() const { return reverse ? markHz : markHz + shiftHz; }
};

enum class Parity { None, Odd, Even, Mark, Space };

// One character frame on the line: speed, data bits, parity, stop bits, and a break held.
struct Frame {
  double baud = 0;
  int dataBits = 7;
  double stopBits = 2;  // 1, 1.5 (5 data bits) or 2
  Parity parity = Parity::None;
  bool breakOn = false;
  // Bit times of one character: start, data, parity, stop.
  double BitsPerFrame() const { return 1 + dataBits + (parity == Parity::None ? 0 : 1) + stopBits; }
  bool operator==(const Frame&) const = default;
};

// The telegraph speed a programmed rate stands for: a rate within 1.5 % of one of the speeds
// stations key at (45.45, 50, 56.88, 74.2, 75, 100, 110, 150, 200, 300, 600 or 1200 baud) is
// taken as the nearest of them; any other rate stays as it is. A UART's speeds come from
// integer divisors: its 46 baud is the nearest it gets to 45.45, and a sound card's terminal
// unit keys and reads the 45.45 it stands for.
double TelegraphBaud(double baud);

// Continuous-phase FSK with shaped transitions. Appends float samples in -1..1.
class Modulator {
 public:
  Modulator(double sampleRate, const Tones& tones);
  ~Modulator();
  void SetFrame(const Frame& frame);
  const Frame& frame() const;
  // The tones of what follows; a tone already begun glides to the new one as between bits.
  void SetTones(const Tones& tones);
  const Tones& tones() const;
  // One character: start bit, the low `dataBits` bits of `code` (least significant first),
  // parity if any, stop bits.
  void Character(std::uint8_t code, std::vector<float>& out);
  // Steady mark for `seconds` (the idle line between transmissions' characters).
  void Mark(double seconds, std::vector<float>& out);
  // A short ramp from silence up to the mark tone, before the first character of a transmission.
  void KeyUp(std::vector<float>& out);
  // A short ramp from the current tone down to silence, after the last stop bit.
  void KeyDown(std::vector<float>& out);
  double sampleRate() const;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

struct DemodulatorOptions {
  // Automatic frequency correction: follows a signal mistuned by up to this many hertz.
  double afcRangeHz = 75.0;
  bool afc = true;
  // Squelch: characters are delivered only while the signal stands this far (dB) above the
  // noise in one tone filter's bandwidth; 0 turns the squelch off. The default keeps noise and
  // a steady carrier from printing and costs no sensitivity.
  double squelchDb = 3.0;
};

// Which tones carry the copy: both, or one alone while the other's filter is taken by
// another station's tone.
enum class ToneUse { kBoth, kMarkOnly, kSpaceOnly };

// Receive: audio samples in, character codes out (only the data bits, parity not included).
class Demodulator {
 public:
  Demodulator(double sampleRate, const Tones& tones, const DemodulatorOptions& options = {});
  ~Demodulator();
  // Speed and frame to expect; a sender up to 3% off this speed is still decoded.
  void SetFrame(const Frame& frame);
  // Feeds samples; every character completed is appended to `codes`.
  void Process(const float* samples, std::size_t count, std::vector<std::uint8_t>& codes);
  // Ends the input: a character still being received is completed if it can be.
  void Flush(std::vector<std::uint8_t>& codes);
  // Current frequency correction in hertz (positive: the signal is above the nominal tones).
  double FrequencyOffsetHz() const;
  // True while a signal is present (the squelch is open).
  bool SignalPresent() const;
  // The tones the copy comes from now.
  ToneUse TonesUsed() const;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace modem
