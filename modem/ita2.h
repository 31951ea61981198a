// Baudot (ITA2 with the US teletype figures case) to and from text, for ttytu and the modem
// tests. The terminal has its own, configurable tables; these are the fixed standard ones.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace modem::ita2 {

constexpr std::uint8_t kBaudotLtrs = 0x1F, kBaudotFigs = 0x1B, kBaudotSpace = 0x04, kBaudotCr = 0x08, kBaudotLf = 0x02;

// Text to codes: letters are sent upper case; LTRS and FIGS are inserted where the case changes,
// and FIGS is repeated after a space so that a receiver which unshifts on space keeps figures.
// A line end ('\n') goes out as CR LF; '\r' is dropped. Characters without a code are left out
// and counted.
class Encoder {
 public:
  void Add(char c, std::vector<std::uint8_t>& codes);
  int skipped() const { return skipped_; }

 private:
  bool figures_ = false;
  bool known_ = false;  // no case sent yet: the first letter or figure sends its shift
  bool afterSpace_ = false;
  int skipped_ = 0;
};

// Codes to text: CR and LF come out as '\r' and '\n'; the shifts and the blank code print nothing.
// With unshift-on-space a space returns to letters, so a figures shift lost in noise garbles
// one word rather than the rest of the text.
class Decoder {
 public:
  explicit Decoder(bool unshiftOnSpace = false) : unshiftOnSpace_(unshiftOnSpace) {}
  // The text for one code (empty for shifts and blank).
  std::string Add(std::uint8_t code);

 private:
  bool unshiftOnSpace_;
  bool figures_ = false;
};

}  // namespace modem::ita2
