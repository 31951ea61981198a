// The parameter file's entry reader and the number rules its values are read with.
#include "common/parameter_file.h"

#include <charconv>
#include <cmath>
#include <system_error>

namespace common {

namespace {

constexpr std::uint8_t kQuote = '"';
constexpr std::uint8_t kComma = ',';
constexpr std::uint8_t kCr = '\r';
constexpr std::uint8_t kLf = '\n';
constexpr std::uint8_t kHash = '#';
constexpr std::uint8_t kSemicolon = ';';

bool IsBlank(std::uint8_t b) { return b == ' ' || b == '\t'; }
bool IsDigit(char c) { return c >= '0' && c <= '9'; }

void TrimTrailingBlanks(std::string& s) {
  while (!s.empty() && s.back() == ' ') s.pop_back();
}

// The value of one digit in `base`, or -1 when it is none.
int DigitValue(char c, int base) {
  int v = -1;
  if (c >= '0' && c <= '9')
    v = c - '0';
  else if (c >= 'A' && c <= 'F')
    v = c - 'A' + 10;
  else if (c >= 'a' && c <= 'f')
    v = c - 'a' + 10;
  return v < base ? v : -1;
}

// "&H..." or "&O..." / "&..." without the "&": a 16-bit two's-complement value.
double ReadRadixNumber(std::string_view s, bool& tooBig) {
  int base = 8;
  std::size_t i = 0;
  if (i < s.size() && (s[i] == 'H' || s[i] == 'h')) {
    base = 16;
    ++i;
  } else if (i < s.size() && (s[i] == 'O' || s[i] == 'o')) {
    ++i;
  }
  long value = 0;
  for (; i < s.size(); ++i) {
    int d = DigitValue(s[i], base);
    if (d < 0) break;
    value = value * base + d;
    if (value > 0xFFFF) {
      tooBig = true;
      return 0;
    }
  }
  return static_cast<double>(value >= 0x8000 ? value - 0x10000 : value);
}

// Whether a decimal mantissa (digits with at most one point) times 10^exponent is large
// rather than tiny, for numbers beyond the range of a real.
bool IsHuge(std::string_view mantissa, long exponent) {
  std::size_t point = mantissa.find('.');
  if (point == std::string_view::npos) point = mantissa.size();
  long position = 0;  // digits from the first non-zero digit to the point
  for (std::size_t i = 0; i < mantissa.size(); ++i) {
    char c = mantissa[i];
    if (c == '.' || c == '0') continue;
    position = i < point ? static_cast<long>(point - i) - 1 : -static_cast<long>(i - point);
    break;
  }
  return position + exponent > 0;
}

}  // namespace

std::optional<std::uint8_t> EntryReader::Peek() {
  if (!ahead_ && !source_.AtEnd()) ahead_ = source_.ReadByte();
  return ahead_;
}

std::string EntryReader::Next() {
  while (auto b = Peek()) {
    if (!IsBlank(*b)) break;
    Skip();
  }
  auto first = Peek();
  if (!first) return {};
  if (atLineStart_ && (*first == kHash || *first == kSemicolon)) {
    SkipComment();
    return {};
  }
  atLineStart_ = false;
  if (*first == kQuote) {
    Skip();
    return NextQuoted();
  }
  return NextPlain();
}

bool EntryReader::SkipLineEnd() {
  auto b = Peek();
  if (b && *b == kCr) {
    Skip();
    if (auto lf = Peek(); lf && *lf == kLf) Skip();
    atLineStart_ = true;
    return true;
  }
  if (b && *b == kLf) {
    Skip();
    // A line feed with a carriage return straight after it is no line end: both are dropped.
    if (auto cr = Peek(); cr && *cr == kCr) {
      Skip();
      return false;
    }
    atLineStart_ = true;
    return true;
  }
  return false;
}

void EntryReader::SkipComment() {
  while (auto b = Peek()) {
    if (*b == kCr || *b == kLf) {
      if (SkipLineEnd()) return;
      continue;
    }
    Skip();
  }
}

std::string EntryReader::NextQuoted() {
  std::string entry;
  for (;;) {
    auto b = Peek();
    if (!b) return entry;  // no closing quote before the end
    if (*b == kQuote) {
      Skip();
      break;
    }
    if (entry.size() == kMaxEntryLength) return entry;
    entry.push_back(static_cast<char>(*b));
    Skip();
  }
  while (auto b = Peek()) {
    if (*b != ' ') break;
    Skip();
  }
  if (auto b = Peek(); b && *b == kComma) {
    Skip();
  } else {
    SkipLineEnd();
  }
  return entry;
}

std::string EntryReader::NextPlain() {
  std::string entry;
  while (auto b = Peek()) {
    if (*b == kComma) {
      Skip();
      break;
    }
    if (*b == kCr || *b == kLf) {
      if (SkipLineEnd()) break;
      continue;  // a line feed and the carriage return after it: the entry goes on
    }
    if (entry.size() == kMaxEntryLength) break;  // the rest is the next entry
    entry.push_back(static_cast<char>(*b));
    Skip();
  }
  TrimTrailingBlanks(entry);
  return entry;
}

std::string UpperCase(std::string_view text) {
  std::string s(text);
  for (char& c : s) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return s;
}

std::string_view KeywordPart(std::string_view entry) { return entry.substr(0, 4); }

bool HasValue(std::string_view entry) {
  std::size_t eq = entry.find('=');
  return eq != std::string_view::npos && eq + 1 < entry.size();
}

std::string_view ValueText(std::string_view entry) {
  std::size_t eq = entry.find('=');
  return eq == std::string_view::npos ? std::string_view() : entry.substr(eq + 1);
}

std::string_view IndexText(std::string_view entry) {
  std::size_t eq = entry.find('=');
  if (eq == std::string_view::npos || eq <= 4) return {};
  return entry.substr(4, eq - 4);
}

double ReadNumber(std::string_view text, bool* tooBig) {
  bool big = false;
  if (tooBig) *tooBig = false;
  std::string s;
  for (char c : text) {
    if (c != ' ' && c != '\t' && c != '\n') s.push_back(c);
  }
  if (!s.empty() && s[0] == '&') {
    double v = ReadRadixNumber(std::string_view(s).substr(1), big);
    if (tooBig) *tooBig = big;
    return v;
  }

  std::size_t i = 0;
  bool negative = false;
  if (i < s.size() && (s[i] == '+' || s[i] == '-')) negative = s[i++] == '-';
  std::string mantissa;
  bool anyDigit = false;
  for (; i < s.size() && IsDigit(s[i]); ++i, anyDigit = true) mantissa.push_back(s[i]);
  if (i < s.size() && s[i] == '.') {
    mantissa.push_back(s[i++]);
    for (; i < s.size() && IsDigit(s[i]); ++i, anyDigit = true) mantissa.push_back(s[i]);
  }
  if (!anyDigit) return 0.0;

  long exponent = 0;
  if (i < s.size() && (s[i] == 'E' || s[i] == 'e' || s[i] == 'D' || s[i] == 'd')) {
    std::size_t j = i + 1;
    bool expNegative = false;
    if (j < s.size() && (s[j] == '+' || s[j] == '-')) expNegative = s[j++] == '-';
    // An exponent mark without digits is not part of the number.
    for (; j < s.size() && IsDigit(s[j]); ++j) {
      if (exponent < 1000000) exponent = exponent * 10 + (s[j] - '0');
    }
    if (expNegative) exponent = -exponent;
  }

  std::string number = mantissa + "e" + std::to_string(exponent);
  double value = 0.0;
  auto [end, ec] = std::from_chars(number.data(), number.data() + number.size(), value);
  (void)end;
  if (ec == std::errc::result_out_of_range) {
    if (IsHuge(mantissa, exponent)) {
      if (tooBig) *tooBig = true;
      return 0.0;
    }
    value = 0.0;
  }
  return negative && value != 0.0 ? -value : value;
}

bool RoundNumber(double value, std::int16_t& out) {
  if (!std::isfinite(value)) return false;
  double r = std::round(value);
  if (r < -32768.0 || r > 32767.0) return false;
  out = static_cast<std::int16_t>(r);
  return true;
}

}  // namespace common
