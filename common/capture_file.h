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

#include <cstddef>
#include <cstdint>
#include <string>

#include "common/capture_scan.h"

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

// The writers put their bytes into any `Out` with push_back(char), append(const char*, n)
// and append(n, char), such as std::string.

template <class Out>
void AppendLineEnd(Out& out) {
  out.append("\r\n", 2);
}

namespace detail {
template <class Out>
void AppendEscape(Out& out, std::size_t n, std::uint8_t c) {
  const char bytes[3] = {static_cast<char>(RUN_ESCAPE), static_cast<char>(n), static_cast<char>(c)};
  out.append(bytes, 3);
}
}  // namespace detail

// Appends `n` copies of `c` (n >= 0; c neither 10 nor 13): 1 and 2 copies plainly, 26 as c
// and a run of 25, 3..255 as one run, more as several runs. A reserved character is always
// written as runs, and a 26 as the stand-in.
template <class Out>
void AppendRun(Out& out, std::uint8_t c, std::size_t n) {
  if (n >= 3 && n <= static_cast<std::size_t>(MAX_RUN) && n != END_OF_TEXT && !IsReserved(c)) {
    detail::AppendEscape(out, n, c);  // the common case
    return;
  }
  if (c == END_OF_TEXT) c = END_OF_TEXT_STAND_IN;
  const bool reserved = IsReserved(c);
  while (n > 0) {
    std::size_t k = n < static_cast<std::size_t>(MAX_RUN) ? n : static_cast<std::size_t>(MAX_RUN);
    n -= k;
    if (reserved) {
      // Only a run can hold these; a count of 26 would read as the end of the file.
      if (k == END_OF_TEXT) {
        detail::AppendEscape(out, k - 1, c);
        k = 1;
      }
      detail::AppendEscape(out, k, c);
    } else if (k <= 2) {
      out.append(k, static_cast<char>(c));
    } else if (k == END_OF_TEXT) {
      out.push_back(static_cast<char>(c));
      detail::AppendEscape(out, k - 1, c);
    } else {
      detail::AppendEscape(out, k, c);
    }
  }
}

// Appends one character as the uncompressed writer does (c neither 10 nor 13).
template <class Out>
void AppendChar(Out& out, std::uint8_t c) {
  if (!IsReserved(c))
    out.push_back(static_cast<char>(c));
  else
    AppendRun(out, c, 1);
}

namespace detail {

// True for a byte that the reader may pass on in a span: 32..254, and not an apostrophe
// when apostrophes get a bell.
inline bool IsSpanByte(std::uint8_t b, bool apostropheBell) {
  return b >= 32 && b != 0xFF && !(apostropheBell && b == 39);
}

// How many bytes from p on (at most n) are span bytes.
inline std::size_t SpanLength(const std::uint8_t* p, std::size_t n, bool apostropheBell) {
  return apostropheBell ? scan::Scan<scan::kControl | scan::kApostrophe>(p, 0, n) : scan::Scan<scan::kControl>(p, 0, n);
}

// How many bytes from p on (at most n) equal c.
inline std::size_t RunLength(const std::uint8_t* p, std::size_t n, std::uint8_t c) {
  return scan::Scan<scan::kOther>(p, 0, n, nullptr, nullptr, c);
}

}  // namespace detail

// The compressing writer's state: the character it holds back (or none) and how many times
// it has been fed in a row. A held line feed or carriage return only marks that a line has
// just ended; it is never written by the run writer.
class PendingRun {
 public:
  PendingRun() = default;
  PendingRun(bool holding, std::uint8_t held, int count)
      : holding_(holding), held_(held), count_(holding ? count : 1) {}

  bool holding() const { return holding_; }
  std::uint8_t held() const { return held_; }
  int count() const { return count_; }

  // Feeds one character and appends what the writer writes now.
  template <class Out>
  void Feed(std::uint8_t x, Out& out) {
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

  // Feeds `n` copies of one character (n >= 1): the bytes and the state of feeding them one by
  // one.
  template <class Out>
  void FeedRepeated(std::uint8_t x, std::size_t n, Out& out) {
    if (x == 26) x = END_OF_TEXT_STAND_IN;
    if (x == 10 || x == 13) {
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
    if (total > MAX_RUN) {
      const std::size_t whole = (total - 1) / MAX_RUN * MAX_RUN;
      AppendRun(out, x, whole);
      total -= whole;
    }
    count_ = static_cast<int>(total);
  }

  // Writes the held run unless it marks a line end, and empties the writer.
  template <class Out>
  void Flush(Out& out) {
    WriteHeld(out);
    Clear();
  }
  void Clear() {
    holding_ = false;
    held_ = 0;
    count_ = 1;
  }

 private:
  template <class Out>
  void WriteHeld(Out& out) {
    if (!holding_ || held_ == 10 || held_ == 13) return;
    if (count_ <= 2 && !IsReserved(held_)) {
      out.push_back(static_cast<char>(held_));
      if (count_ == 2) out.push_back(static_cast<char>(held_));
    } else {
      AppendRun(out, held_, static_cast<std::size_t>(count_));
    }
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
  // True when the next byte starts afresh: no run, line end or bell is half read and the
  // last character did not come from an ART mark. Bytes after which an idle reader is idle
  // again (plain characters, whole runs, a line end or a bell's apostrophe with a byte after
  // it, ART marks and their line ends when a plain character follows, other single control
  // codes) may be expanded by a caller itself, as the reader would, and the rest given to
  // the reader.
  bool idle() const { return pending_ == 0 && !afterMark_ && !ended_; }

 private:
  template <class Sink>
  void EmitByte(std::uint8_t b, Sink& sink);
  template <class Sink>
  void EmitRepeat(std::uint8_t r, std::size_t k, Sink& sink);

  // What the next byte is read with.
  static constexpr std::uint8_t kCountExpected = 1;       // a run's count
  static constexpr std::uint8_t kRunCharExpected = 2;     // a run's character
  static constexpr std::uint8_t kCrExpanded = 4;          // a carriage return was just given
  static constexpr std::uint8_t kApostropheExpanded = 8;  // an apostrophe and its bell were

  bool apostropheBell_;
  bool ended_ = false;
  std::uint8_t pending_ = 0;
  bool afterMark_ = false;  // the last character came from an ART mark
  std::size_t count_ = 0;
};

template <class Sink>
bool CaptureReader::Expand(const std::uint8_t* data, std::size_t n, Sink& sink) {
  if (ended_) return false;
  std::size_t i = 0;
  while (i < n) {
    const std::uint8_t b = data[i];
    if (pending_ == 0) {
      // Nothing pending: the common cases at full speed.
      if (detail::IsSpanByte(b, apostropheBell_)) {
        // This byte and the plain ones after it stand for themselves.
        const std::size_t len = 1 + detail::SpanLength(data + i + 1, n - i - 1, apostropheBell_);
        sink.Span(data + i, len);
        afterMark_ = false;
        i += len;
        continue;
      }
      if (b == RUN_ESCAPE && i + 2 < n && data[i + 1] != END_OF_TEXT && data[i + 2] != END_OF_TEXT) {
        const std::uint8_t k = data[i + 1], r = data[i + 2];
        if (k != 0 && r != 10 && r != 13 && !(r == 39 && apostropheBell_)) {
          sink.Repeat(r, k);  // the common run
          afterMark_ = false;
        } else {
          EmitRepeat(r, k, sink);
        }
        i += 3;
        continue;
      }
      if (b == 13 && !afterMark_) {
        sink.Char(13);
        sink.Char(10);
        ++i;
        if (i == n)
          pending_ = kCrExpanded;
        else if (data[i] == 10)
          ++i;  // the line feed of the line end, already given
        continue;
      }
    }
    ++i;
    if (b == END_OF_TEXT) {
      ended_ = true;
      return false;
    }
    if (pending_ & kRunCharExpected) {
      pending_ = 0;
      EmitRepeat(b, count_, sink);
      continue;
    }
    if (pending_ & kCountExpected) {
      pending_ = kRunCharExpected;
      count_ = b;
      continue;
    }
    if (pending_ & kCrExpanded) {
      pending_ &= static_cast<std::uint8_t>(~kCrExpanded);
      if (b == 10) {
        afterMark_ = false;
        continue;
      }
    }
    if (pending_ & kApostropheExpanded) {
      pending_ &= static_cast<std::uint8_t>(~kApostropheExpanded);
      if (b == 7) {
        afterMark_ = false;
        continue;
      }
    }
    if (b == RUN_ESCAPE) {
      pending_ = kCountExpected;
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
    pending_ |= kCrExpanded;
  } else if (c == 39 && apostropheBell_) {
    sink.Char(7);
    pending_ |= kApostropheExpanded;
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
