// The parameter file's format: the entry reader, the parts of an entry, and its number rules.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "platform/files.h"

namespace common {

constexpr std::size_t kMaxEntryLength = 255;

// Bytes read one at a time, ending at the physical end or before the first byte 26.
class ByteSource {
 public:
  virtual ~ByteSource() = default;
  virtual bool AtEnd() = 0;
  // Only called when AtEnd() is false.
  virtual std::uint8_t ReadByte() = 0;
};

// An open input file (which already ends at a byte 26).
class FileSource : public ByteSource {
 public:
  explicit FileSource(platform::File& file) : file_(file) {}
  bool AtEnd() override { return file_.AtEnd(); }
  std::uint8_t ReadByte() override { return file_.ReadByte(); }

 private:
  platform::File& file_;
};

// Text held in memory, read with the same end-of-text rule as a file.
class StringSource : public ByteSource {
 public:
  explicit StringSource(std::string_view text) : text_(text) {}
  bool AtEnd() override {
    return pos_ >= text_.size() || static_cast<std::uint8_t>(text_[pos_]) == platform::kEndOfText;
  }
  std::uint8_t ReadByte() override { return static_cast<std::uint8_t>(text_[pos_++]); }

 private:
  std::string_view text_;
  std::size_t pos_ = 0;
};

// Splits a parameter file into entries. Lines end with CR LF, a CR alone or a LF alone (a LF
// with a CR straight after it is no line end: both are dropped and the entry goes on); one
// line may hold several entries separated by commas; an entry in double quotes may hold
// commas and line ends. A line whose first character after blanks is "#" or ";" is a comment.
// A blank line and a comment read as an empty entry, which callers skip. Every Next() on a
// source that is not at its end consumes at least one byte, so a reading loop always comes to
// the end.
class EntryReader {
 public:
  explicit EntryReader(ByteSource& source) : source_(source) {}

  bool AtEnd() { return !ahead_ && source_.AtEnd(); }
  // The next entry, at most kMaxEntryLength characters (a longer one continues as the next).
  std::string Next();

 private:
  std::optional<std::uint8_t> Peek();
  void Skip() { ahead_.reset(); }
  std::string NextQuoted();
  std::string NextPlain();
  // Takes a line end at the next byte, if there is one; true when a line ended.
  bool SkipLineEnd();
  // Takes the rest of a comment line and its line end.
  void SkipComment();

  ByteSource& source_;
  std::optional<std::uint8_t> ahead_;
  bool atLineStart_ = true;
};

// Letters a..z become capitals; nothing else changes.
std::string UpperCase(std::string_view text);

// The parts of an entry: the keyword part (first four characters), the value text (after the
// first "=") and the index text (from the fifth character up to the first "=").
std::string_view KeywordPart(std::string_view entry);
// True when the entry holds an "=" that is not its last character.
bool HasValue(std::string_view entry);
std::string_view ValueText(std::string_view entry);
std::string_view IndexText(std::string_view entry);

// Reads a number as BASIC's VAL does: blanks, tabs and line feeds are ignored wherever they
// stand; then a sign, digits, a decimal point and an exponent (E or D), or "&H" hexadecimal,
// or "&O" / "&" octal as a 16-bit two's-complement value. Reading stops at the first character
// that cannot continue the number; no number reads 0. `tooBig`, when given, is set when the
// number cannot be held: a hexadecimal or octal value of more than 16 bits, or a decimal value
// beyond the range of a real.
double ReadNumber(std::string_view text, bool* tooBig = nullptr);

// Rounds to the nearest integer, halves away from zero. False (and `out` unchanged) when the
// result lies outside -32768..32767.
bool RoundNumber(double value, std::int16_t& out);

}  // namespace common
