// Sample-rate conversion for the receive side: audio at whatever rate the sound card or file
// has, in, at the one rate the receiver works at, out. Two polyphase FIR stages with
// Kaiser-windowed sinc filters: an integer decimation that brings a high rate down cheaply to
// between two and four times the output rate, then an exact rational step (L/M) to the output
// rate. Everything up to 0.425 of the lower of the two rates passes flat; what would fold onto
// it is 80 dB down.
#pragma once

#include <cstddef>
#include <vector>

namespace modem {

// Copies `count` samples (`out` may be `in`), NaN as 0 and the rest clipped to +-2, as a sound
// card would clip: a burst of garbage then upsets level tracking for only a moment. Used where
// audio enters the receiver, by the resampler and by the demodulator's front end.
void CleanSamples(const float* in, std::size_t count, float* out);

class Resampler {
 public:
  // Integer rates in hertz (a fractional part is dropped). Equal rates pass samples through
  // as they are.
  Resampler(double inRate, double outRate);
  ~Resampler();
  Resampler(Resampler&&) noexcept;
  Resampler& operator=(Resampler&&) noexcept;

  // Appends the output samples that `count` more input samples complete. Damaged input stays
  // contained: NaN comes out as silence and anything huge clipped to +-2, for at most a
  // millisecond around it. The split of the input into calls does not change the output.
  void Process(const float* samples, std::size_t count, std::vector<float>& out);
  // Ends the input: pushes out what the filters still hold of it (as if silence followed).
  void Flush(std::vector<float>& out);

  double inRate() const { return in_; }
  double outRate() const { return out_; }
  // Input samples by which the output lags, at the input rate.
  double Delay() const;

 private:
  struct Stage;
  double in_, out_;
  std::vector<Stage> stages_;
  std::vector<float> scratch_;
};

}  // namespace modem
