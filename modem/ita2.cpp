// Standard ITA2 tables with the US teletype figures (bell on S, apostrophe on J, '$' on D,
// '!' on F, '&' on G, '#' on H, '"' on Z, ';' on V), and the shift logic around them.
#include "modem/ita2.h"

#include <cctype>

namespace modem::ita2 {
namespace {

// Indexed by the code, first bit sent as the least significant. 0 marks a code without a
// character of its own in that case (blank, the shifts).
constexpr char kLetters[33] = "\0E\nA SIU\rDRJNFCKTZLWHYPQOBG\0MXV\0";
constexpr char kFigures[33] =
    "\0"
    "3\n- \a87\r$4',!:(5\")2#6019?&\0./;\0";

int Find(const char* table, char c) {
  for (int i = 1; i < 32; ++i) {
    if (table[i] == c && i != kBaudotLtrs && i != kBaudotFigs) return i;
  }
  return -1;
}

}  // namespace

void Encoder::Add(char c, std::vector<std::uint8_t>& codes) {
  if (c == '\r') return;
  if (c == '\n') {
    codes.push_back(kBaudotCr);
    codes.push_back(kBaudotLf);
    afterSpace_ = false;
    return;
  }
  if (c == ' ') {
    codes.push_back(kBaudotSpace);
    afterSpace_ = true;
    return;
  }
  const char up = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  if (const int l = Find(kLetters, up); l >= 0) {
    if (figures_ || !known_) codes.push_back(kBaudotLtrs);
    figures_ = false;
    known_ = true;
    codes.push_back(static_cast<std::uint8_t>(l));
  } else if (const int f = Find(kFigures, c); f >= 0) {
    if (!figures_ || !known_ || afterSpace_) codes.push_back(kBaudotFigs);
    figures_ = true;
    known_ = true;
    codes.push_back(static_cast<std::uint8_t>(f));
  } else {
    ++skipped_;
    return;
  }
  afterSpace_ = false;
}

std::string Decoder::Add(std::uint8_t code) {
  code &= 0x1F;
  if (code == kBaudotLtrs) {
    figures_ = false;
    return {};
  }
  if (code == kBaudotFigs) {
    figures_ = true;
    return {};
  }
  const char c = (figures_ ? kFigures : kLetters)[code];
  if (code == kBaudotSpace && unshiftOnSpace_) figures_ = false;
  if (c == '\0') return {};
  return std::string(1, c);
}

}  // namespace modem::ita2
