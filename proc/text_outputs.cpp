// Screen, printer and new file of ttyproc.
#include "proc/text_outputs.h"

#include <algorithm>
#include <cstring>

#include "common/capture_scan.h"
#include "platform/text_screen.h"

namespace proc {

namespace {

// Calls `piece` with the parts of t[0..n) between the bytes `skip`.
template <class Piece>
void Between(const std::uint8_t* t, std::size_t n, std::uint8_t skip, Piece piece) {
  const std::uint8_t* end = t + n;
  while (t < end) {
    const auto* hit = static_cast<const std::uint8_t*>(std::memchr(t, skip, static_cast<std::size_t>(end - t)));
    const std::uint8_t* stop = hit ? hit : end;
    if (stop > t) piece(t, static_cast<std::size_t>(stop - t));
    t = hit ? hit + 1 : end;
  }
}

// The characters that the compressing writer copies as they are: from t[from] on (from >= 2)
// up to the next character outside 32..254 or the third of three of a kind, whose place is
// returned (or lim). They are copied to `out` on the way; bytes beyond them, up to the place of
// t[lim], may be written over.
[[gnu::always_inline]] inline std::size_t CopyToStop(const std::uint8_t* t, std::size_t from, std::size_t lim,
                                                     char* out) {
  using namespace common::scan;
  return Scan<kControl | kTriple, 1>(t, from, lim, reinterpret_cast<std::uint8_t*>(out));
}

// Bytes put straight into the new file's buffer, after room was made for them.
struct Raw {
  char* p;
  void push_back(char c) { *p++ = c; }
  void append(const char* s, std::size_t k) {
    CopyBytes(p, s, k);
    p += k;
  }
  void append(std::size_t k, char c) {
    std::memset(p, c, k);
    p += k;
  }
};

// The new file's writer for one character: ART form always, and a line end before a carriage
// return that follows a line end, so that every line ends with CR LF in the file. `run` is the
// compressing writer, or null when the file is not compressed; `prev` the code saved last.
template <class Out>
void SaveOne(Out& out, common::PendingRun* run, int& prev, std::uint8_t a) {
  if (run) run->Feed(a, out);
  const bool afterLineEnd = prev == 10 || prev == 13;
  if (a == 10 || a == 13) {
    if (a == 13 && afterLineEnd) common::AppendLineEnd(out);
    out.push_back(static_cast<char>(a + 10));
  } else {
    if (afterLineEnd) common::AppendLineEnd(out);
    if (!run) common::AppendChar(out, a);
  }
  prev = a;
}

}  // namespace

TextOutputs::TextOutputs(Screen& screen, platform::PrinterPort* printer, platform::File* newFile, bool compressing)
    : screen_(screen),
      terminal_(screen.IsTerminal()),
      printing_(printer != nullptr),
      saving_(newFile != nullptr),
      compressing_(compressing),
      shown_(terminal_ ? kOutputBufferSize : 1, [&screen](std::string_view b) { screen.Write(b); }),
      printed_(printing_ ? kOutputBufferSize : 1, [printer](std::string_view b) { printer->Write(b); }),
      saved_(saving_ ? kOutputBufferSize : 1, [newFile](std::string_view b) { newFile->Write(b); }) {}

void TextOutputs::Write(const std::uint8_t* t, std::size_t n) {
  if (printing_) Print(t, n);
  if (saving_) Save(t, n);
}

void TextOutputs::FinishFiles() {
  if (saving_ && compressing_) run_.Flush(saved_);
  printed_.Flush();
  saved_.Flush();
}

void TextOutputs::FinishScreen() {
  if (terminal_ && lineOpen_ && !screen_.Closed()) shown_.push_back('\n');
  shown_.Flush();
}

void TextOutputs::Show(const std::uint8_t* t, std::size_t n, const std::uint8_t* plain, std::size_t plainLen) {
  if (screen_.Closed()) return;
  if (n > 0) lineOpen_ = t[n - 1] != 10;
  if (!terminal_) {
    // A carriage return has no place in a plain stream: the line feed after it makes the line.
    if (plainLen > 0) screen_.Write(std::string_view(reinterpret_cast<const char*>(plain), plainLen));
    return;
  }
  for (std::size_t i = 0; i < n; ++i) {
    const std::uint8_t x = t[i];
    if (x < 128) {
      shown_.push_back(static_cast<char>(x));  // a carriage return goes back to column 1
      continue;
    }
    // A PC character above 127 as UTF-8, as the terminal shows it.
    const char32_t u = platform::Cp437ToUnicode(x);
    if (u < 0x800) {
      shown_.push_back(static_cast<char>(0xC0 | (u >> 6)));
    } else {
      shown_.push_back(static_cast<char>(0xE0 | (u >> 12)));
      shown_.push_back(static_cast<char>(0x80 | ((u >> 6) & 0x3F)));
    }
    shown_.push_back(static_cast<char>(0x80 | (u & 0x3F)));
  }
}

void TextOutputs::Print(const std::uint8_t* t, std::size_t n) {
  // The bell never reaches the printer.
  Between(t, n, 7,
          [this](const std::uint8_t* p, std::size_t k) { printed_.append(reinterpret_cast<const char*>(p), k); });
}

void TextOutputs::Save(const std::uint8_t* t, std::size_t n) {
  if (compressing_) {
    SaveCompressed(t, n);
    return;
  }
  std::size_t i = 0;
  while (i < n) {
    if (!common::detail::IsSpanByte(t[i], false)) {
      SaveOne(saved_, nullptr, prev_, t[i++]);
      continue;
    }
    // Characters 32..254 are written as they are, after the line end a previous line asks for.
    const std::size_t len = 1 + common::detail::SpanLength(t + i + 1, n - i - 1, false);
    if (prev_ == 10 || prev_ == 13) common::AppendLineEnd(saved_);
    saved_.append(reinterpret_cast<const char*>(t + i), len);
    i += len;
    prev_ = t[i - 1];
  }
}

// SaveOne with the compressing writer for every character, a stretch at a time: characters
// that differ from both neighbours are copied as they are, up to the next three of a kind or
// the next character that is not 32..254; the writer is fed what it holds back.
void TextOutputs::SaveCompressed(const std::uint8_t* t, std::size_t n) {
  using common::detail::IsSpanByte;
  using common::detail::RunLength;
  constexpr std::size_t kStepRoom = 32;  // a held run, line ends and a mark
  // At most this many characters are copied in one step, so that the room asked for stays
  // well inside the buffer; a longer stretch goes on in the next step.
  constexpr std::size_t kStretch = 4096;
  // The writer and the code saved last kept at hand, not in the members, which the bytes
  // stored might otherwise be taken to change.
  common::PendingRun run = run_;
  int prev = prev_;
  std::size_t i = 0;
  while (i < n) {
    const std::uint8_t x = t[i];
    if (!IsSpanByte(x, false)) {
      // A line end or a character outside 32..254.
      Raw o{saved_.Reserve(kStepRoom)};
      SaveOne(o, &run, prev, x);
      saved_.Commit(o.p);
      ++i;
      continue;
    }
    if (run.holding() && x == run.held()) {
      // The held run goes on.
      const std::size_t k = RunLength(t + i, n - i, x);
      run.FeedRepeated(x, k, saved_);
      i += k;
      prev = x;
      continue;
    }
    // A new character: the held run is written, then the line end a previous line asks for,
    // then the characters up to the next stop, copied while the stop is looked for. Runs and
    // line ends inside the stretch are written on the way, as long as text follows them.
    const std::size_t lim = std::min(n, i + kStretch);
    // A line end of two characters takes four bytes (ART marks and CR LF), anything else at
    // most as many bytes as characters.
    Raw o{saved_.Reserve(2 * (lim - i) + kStepRoom)};
    run.Flush(o);
    if (prev == 10 || prev == 13) common::AppendLineEnd(o);
    // The present piece of the stretch starts at t[s], which differs from t[s - 1] (so no
    // three of a kind end at s or s + 1), and is copied to w.
    std::size_t s = i;
    char* w = o.p;
    w[0] = static_cast<char>(t[s]);
    std::size_t stop = s + 1;
    if (stop < lim && IsSpanByte(t[stop], false)) {
      w[1] = static_cast<char>(t[stop]);
      stop = CopyToStop(t, s + 2, lim, w + 2);
    }
    for (;;) {
      if (stop < lim && IsSpanByte(t[stop], false)) {
        // Three of a kind end at `stop`: a run from stop - 2 to e.
        const std::uint8_t c = t[stop];
        const std::size_t r = stop - 2;
        const std::size_t e = stop + 1 + RunLength(t + stop + 1, lim - stop - 1, c);
        o.p = w + (r - s);
        if (e == lim || !IsSpanByte(t[e], false)) {
          // The run is held: it may go on in the next step.
          run.FeedRepeated(c, e - r, o);
          i = e;
          break;
        }
        if (const std::size_t len = e - r;
            len <= static_cast<std::size_t>(common::MAX_RUN) && len != common::END_OF_TEXT) {
          // One run, the common kind (c is 32..254, never reserved), as AppendRun writes it.
          o.p[0] = static_cast<char>(common::RUN_ESCAPE);
          o.p[1] = static_cast<char>(len);
          o.p[2] = static_cast<char>(c);
          o.p += 3;
        } else {
          common::AppendRun(o, c, len);
        }
        s = e;
        w = o.p;
        stop = CopyToStop(t, s, lim, w);
        continue;
      }
      if (stop + 1 < n && t[stop] == 13 && t[stop + 1] == 10) {
        // The rest of a line and its line end, the common case.
        char* out = w + (stop - s);
        out[0] = static_cast<char>(common::ART_CR_MARK);
        out[1] = static_cast<char>(common::ART_LF_MARK);
        if (stop + 2 < lim && IsSpanByte(t[stop + 2], false)) {
          // Text follows on the next line: its line end, and on.
          out[2] = '\r';
          out[3] = '\n';
          s = stop + 2;
          w = out + 4;
          stop = CopyToStop(t, s, lim, w);
          continue;
        }
        // The line feed is held (the writer holds nothing else: nothing is written).
        o.p = out + 2;
        run.Feed(10, o);
        i = stop + 2;
        break;
      }
      // A character outside 32..254, or the end of the stretch: the last run of one or two is
      // held, the rest written.
      const std::size_t last = stop - s >= 2 && t[stop - 1] == t[stop - 2] ? 2 : 1;
      o.p = w + (stop - last - s);
      run.FeedRepeated(t[stop - 1], last, o);
      i = stop;
      break;
    }
    saved_.Commit(o.p);
    prev = run.held();
  }
  run_ = run;
  prev_ = prev;
}

}  // namespace proc
