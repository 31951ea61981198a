// The capture file's format, shared by ttyterm (which writes captures) and ttyproc (which
// reads them and writes them again): run-length runs, line ends, the ART line-end marks, the
// PendingRun writer and the reader that expands a file back into the received text.
//
// Bytes of a capture file:
//   c              a plain character (any byte but 0x0A, 0x0D, 0x14, 0x17, 0x1A and 0xFF)
//   0x0D 0x0A      a line end
//   0xFF n c       a run: n copies of c
//   0x17 / 0x14    a carriage return / line feed kept as received (ART form)
//   0x1A           the end of the text: nothing after it is read
//
// Beyond the plain rules, so that nothing written is misread later:
//   - a run longer than 255 is written as several runs (255 each, the rest last);
//   - the reserved characters 0xFF, 0x14 and 0x17 are written as runs (0xFF, n, c), with a
//     count of 1 or 2 where the run is that short; the reader gives such a run back as the
//     characters themselves;
//   - a character 26 (0x1A) cannot be held by any form and is written as "?";
//   - counts of 0, 1 and 2, which the plain rules never write, read as that many copies (so
//     0 reads as nothing).
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

namespace common {

constexpr std::uint8_t RUN_ESCAPE = 0xFF;
constexpr std::uint8_t ART_CR_MARK = 0x17;  // 13 + 10
constexpr std::uint8_t ART_LF_MARK = 0x14;  // 10 + 10
constexpr std::uint8_t END_OF_TEXT = 0x1A;
constexpr int MAX_RUN = 255;
// Written in place of a character 26, which would end the file for every reader.
constexpr std::uint8_t END_OF_TEXT_STAND_IN = '?';

// True for the bytes that may not stand for themselves as a plain character.
constexpr bool IsReserved(std::uint8_t c) {
  return c == RUN_ESCAPE || c == ART_LF_MARK || c == ART_CR_MARK || c == END_OF_TEXT || c == 10 || c == 13;
}

inline void AppendLineEnd(std::string& out) { out.append("\r\n", 2); }

// Appends `n` copies of `c` (n >= 0; c neither 10 nor 13): 1 and 2 copies plainly, 26 as c
// and a run of 25, 3..255 as one run, more as several runs. A reserved character is always
// written as runs, and a 26 as the stand-in.
void AppendRun(std::string& out, std::uint8_t c, std::size_t n);

// Appends one character as the uncompressed writer does (c neither 10 nor 13).
inline void AppendChar(std::string& out, std::uint8_t c) {
  if (!IsReserved(c)) out.push_back(static_cast<char>(c));
  else AppendRun(out, c, 1);
}

namespace detail {

constexpr std::uint64_t kOnes = 0x0101010101010101ULL;
constexpr std::uint64_t kHigh = 0x8080808080808080ULL;
constexpr std::uint64_t kLow7 = 0x7F7F7F7F7F7F7F7FULL;
constexpr bool kLittleEndian = std::endian::native == std::endian::little;

inline std::uint64_t Load64(const std::uint8_t* p) {
  std::uint64_t v;
  std::memcpy(&v, p, sizeof v);
  return v;
}
// Bit 7 of each byte set exactly where that byte of v is 0.
inline std::uint64_t ZeroBytes(std::uint64_t v) { return ~(((v & kLow7) + kLow7) | v | kLow7); }
// Bit 7 of each byte set exactly where that byte of v is below 32.
inline std::uint64_t BytesBelow32(std::uint64_t v) { return ~(((v & kLow7) + kOnes * (0x80 - 32)) | v) & kHigh; }
inline std::size_t FirstMarked(std::uint64_t marks) { return static_cast<std::size_t>(std::countr_zero(marks)) / 8; }

// True for a byte that the reader may pass on in a span: 32..254, and not an apostrophe
// when apostrophes get a bell.
inline bool IsSpanByte(std::uint8_t b, bool apostropheBell) { return b >= 32 && b != 0xFF && !(apostropheBell && b == 39); }

// How many bytes from p on (at most n) are span bytes.
inline std::size_t SpanLength(const std::uint8_t* p, std::size_t n, bool apostropheBell) {
  std::size_t i = 0;
  if constexpr (kLittleEndian) {
    const std::uint64_t quotes = kOnes * 39;
    for (; i + 8 <= n; i += 8) {
      const std::uint64_t v = Load64(p + i);
      std::uint64_t marks = BytesBelow32(v) | ZeroBytes(~v);
      if (apostropheBell) marks |= ZeroBytes(v ^ quotes);
      if (marks) return i + FirstMarked(marks);
    }
  }
  while (i < n && IsSpanByte(p[i], apostropheBell)) ++i;
  return i;
}

// The first k in [from, n) with p[k] == p[k - 1], or n when there is none (from >= 1).
inline std::size_t NextRepeat(const std::uint8_t* p, std::size_t from, std::size_t n) {
  std::size_t k = from;
  if constexpr (kLittleEndian) {
    for (; k + 8 <= n; k += 8) {
      const std::uint64_t marks = ZeroBytes(Load64(p + k) ^ Load64(p + k - 1));
      if (marks) return k + FirstMarked(marks);
    }
  }
  while (k < n && p[k] != p[k - 1]) ++k;
  return k;
}

}  // namespace detail

// The compressing writer's state: the character it holds back (or none) and how many times
// it has been fed in a row. A held line feed or carriage return only marks that a line has
// just ended; it is never written by the run writer.
class PendingRun {
 public:
  PendingRun() = default;
  PendingRun(bool holding, std::uint8_t held, int count) : holding_(holding), held_(held), count_(holding ? count : 1) {}

  bool holding() const { return holding_; }
  std::uint8_t held() const { return held_; }
  int count() const { return count_; }

  // Feeds one character and appends what the writer writes now.
  void Feed(std::uint8_t x, std::string& out) {
    if (x == 26) x = END_OF_TEXT_STAND_IN;
    if (holding_ && x == held_ && x != 10) {
      if (x == 13) return;  // a held carriage return is never written: nothing to count
      if (count_ == MAX_RUN) {
        AppendRun(out, held_, MAX_RUN);
        count_ = 0;
      }
      ++count_;
      return;
    }
    WriteHeld(out);
    holding_ = true;
    held_ = x;
    count_ = 1;
  }

  // Feeds `n` copies of one character (n >= 1).
  void FeedRepeated(std::uint8_t x, std::size_t n, std::string& out) {
    if (x == 26) x = END_OF_TEXT_STAND_IN;
    if (x == 10) {
      Feed(x, out);
      return;
    }
    std::size_t total = n;
    if (holding_ && x == held_) {
      total += static_cast<std::size_t>(count_);
    } else {
      WriteHeld(out);
      holding_ = true;
      held_ = x;
    }
    if (total > MAX_RUN && x != 13) {
      const std::size_t whole = (total - 1) / MAX_RUN * MAX_RUN;
      AppendRun(out, x, whole);
      total -= whole;
    } else if (x == 13) {
      total = 1;  // never written; only marks a line end
    }
    count_ = static_cast<int>(total);
  }

  // Feeds characters that are all 32..254 (and so never reserved), many at a time.
  void FeedSpan(const std::uint8_t* p, std::size_t n, std::string& out) {
    std::size_t i = 0;
    while (i < n) {
      if (holding_ && p[i] == held_) {
        Feed(p[i], out);
        ++i;
        continue;
      }
      WriteHeld(out);
      // Characters that differ from both neighbours are runs of one: written as they are.
      const std::size_t k = detail::NextRepeat(p, i + 1, n);
      out.append(reinterpret_cast<const char*>(p + i), k - 1 - i);
      holding_ = true;
      held_ = p[k - 1];
      count_ = 1;
      i = k;
    }
  }

  // Writes the held run unless it marks a line end, and empties the writer.
  void Flush(std::string& out) {
    WriteHeld(out);
    Clear();
  }
  void Clear() {
    holding_ = false;
    held_ = 0;
    count_ = 1;
  }

 private:
  void WriteHeld(std::string& out) {
    if (holding_ && held_ != 10 && held_ != 13) AppendRun(out, held_, static_cast<std::size_t>(count_));
  }

  bool holding_ = false;
  std::uint8_t held_ = 0;
  int count_ = 1;
};

// Expands a capture file into the received text. Bytes come in blocks of any size; the text
// goes to a sink with three calls:
//   Char(c)        one character
//   Repeat(c, n)   n >= 1 copies of c (never a line feed or carriage return)
//   Span(p, n)     n >= 1 characters that are all 32..254 (and no apostrophe when apostrophes
//                  get a bell)
// A normal line end comes out as CR LF, ART marks as the single CR or LF that arrived, and
// the line end the writer puts after ART marks is removed. With `apostropheBell` (ttyproc's QB
// setting) every apostrophe is followed by a bell, and a bell that follows it in the file is
// dropped.
class CaptureReader {
 public:
  explicit CaptureReader(bool apostropheBell = false) : apostropheBell_(apostropheBell) {}

  // Expands one block. False once the end-of-text byte has been met: nothing more is read.
  template <class Sink>
  bool Expand(const std::uint8_t* data, std::size_t n, Sink& sink);

  bool ended() const { return ended_; }

 private:
  template <class Sink>
  void EmitByte(std::uint8_t b, Sink& sink);
  template <class Sink>
  void EmitRepeat(std::uint8_t r, std::size_t k, Sink& sink);

  bool apostropheBell_;
  bool ended_ = false;
  bool countExpected_ = false;
  bool runCharExpected_ = false;
  bool crExpanded_ = false;
  bool apostropheExpanded_ = false;
  bool afterMark_ = false;  // the last character came from an ART mark
  std::size_t count_ = 0;
};

template <class Sink>
bool CaptureReader::Expand(const std::uint8_t* data, std::size_t n, Sink& sink) {
  if (ended_) return false;
  std::size_t i = 0;
  while (i < n) {
    const std::uint8_t b = data[i++];
    if (b == END_OF_TEXT) {
      ended_ = true;
      return false;
    }
    if (runCharExpected_) {
      runCharExpected_ = false;
      EmitRepeat(b, count_, sink);
      continue;
    }
    if (countExpected_) {
      countExpected_ = false;
      runCharExpected_ = true;
      count_ = b;
      continue;
    }
    if (crExpanded_) {
      crExpanded_ = false;
      if (b == 10) {
        afterMark_ = false;
        continue;
      }
    }
    if (apostropheExpanded_) {
      apostropheExpanded_ = false;
      if (b == 7) {
        afterMark_ = false;
        continue;
      }
    }
    if (b == RUN_ESCAPE) {
      countExpected_ = true;
      continue;
    }
    if (detail::IsSpanByte(b, apostropheBell_)) {
      // This byte and the plain ones after it stand for themselves.
      const std::size_t len = 1 + detail::SpanLength(data + i, n - i, apostropheBell_);
      sink.Span(data + i - 1, len);
      afterMark_ = false;
      i += len - 1;
      continue;
    }
    EmitByte(b, sink);
  }
  return true;
}

template <class Sink>
void CaptureReader::EmitByte(std::uint8_t b, Sink& sink) {
  if ((b == 13 || b == 10) && afterMark_) return;  // the line end after ART marks
  std::uint8_t c = b;
  afterMark_ = false;
  if (b == ART_CR_MARK || b == ART_LF_MARK) {
    c = static_cast<std::uint8_t>(b - 10);
    afterMark_ = true;
  }
  sink.Char(c);
  if (b == 13) {
    sink.Char(10);
    crExpanded_ = true;
  } else if (c == 39 && apostropheBell_) {
    sink.Char(7);
    apostropheExpanded_ = true;
  }
}

template <class Sink>
void CaptureReader::EmitRepeat(std::uint8_t r, std::size_t k, Sink& sink) {
  if (k == 0) return;
  if (r == 10 || r == 13 || (r == 39 && apostropheBell_)) {
    for (std::size_t j = 0; j < k; ++j) EmitByte(r, sink);
    return;
  }
  // Any other character, the reserved ones included, stands for itself in a run.
  sink.Repeat(r, k);
  afterMark_ = false;
}

}  // namespace common
