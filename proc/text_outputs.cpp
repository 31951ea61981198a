// Screen, printer and new file of ttyproc.
#include "proc/text_outputs.h"

#include <cstring>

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

}  // namespace

TextOutputs::TextOutputs(Screen& screen, platform::PrinterPort* printer, platform::File* newFile, bool compressing)
    : terminal_(screen.IsTerminal()),
      printing_(printer != nullptr),
      saving_(newFile != nullptr),
      compressing_(compressing),
      shown_(kOutputBufferSize, [&screen](std::string_view b) { screen.Write(b); }),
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

void TextOutputs::Show(const std::uint8_t* t, std::size_t n) {
  if (!terminal_) {
    // A carriage return has no place in a plain stream: the line feed after it makes the line.
    Between(t, n, 13, [this](const std::uint8_t* p, std::size_t k) { shown_.append(reinterpret_cast<const char*>(p), k); });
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
  Between(t, n, 7, [this](const std::uint8_t* p, std::size_t k) { printed_.append(reinterpret_cast<const char*>(p), k); });
}

void TextOutputs::Save(const std::uint8_t* t, std::size_t n) {
  if (compressing_) {
    SaveCompressed(t, n);
    return;
  }
  std::size_t i = 0;
  while (i < n) {
    if (!common::detail::IsSpanByte(t[i], false)) {
      SaveOne(t[i++]);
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

// SaveOne for every character, with the compressing writer's state kept at hand: characters
// that differ from both neighbours are copied as they are, up to the next three of a kind or
// the next character that is not 32..254.
void TextOutputs::SaveCompressed(const std::uint8_t* t, std::size_t n) {
  using common::detail::NextTriple;
  using common::detail::RunLength;
  using common::detail::SpanLength;
  bool holding = run_.holding();
  std::uint8_t held = run_.held();
  std::size_t count = static_cast<std::size_t>(run_.count());
  int prev = prev_;
  // Writes the held run (a held line end never is).
  auto writeHeld = [&] {
    if (!holding || held == 10 || held == 13) return;
    if (count <= 2 && !common::IsReserved(held)) {
      saved_.push_back(static_cast<char>(held));
      if (count == 2) saved_.push_back(static_cast<char>(held));
    } else {
      common::AppendRun(saved_, held, count);
    }
  };
  std::size_t i = 0;
  std::size_t spanEnd = 0;  // t[i..spanEnd) are all 32..254 while i < spanEnd
  while (i < n) {
    const std::uint8_t x = t[i];
    if (x == 10 || x == 13) {
      if (!(holding && held == 13 && x == 13)) {
        writeHeld();
        holding = true;
        held = x;
        count = 1;
      }
      if (x == 13 && (prev == 10 || prev == 13)) common::AppendLineEnd(saved_);
      saved_.push_back(static_cast<char>(x + 10));
      prev = x;
      ++i;
      continue;
    }
    if (!common::detail::IsSpanByte(x, false)) {
      run_ = common::PendingRun(holding, held, static_cast<int>(count));
      prev_ = prev;
      SaveOne(x);
      holding = run_.holding();
      held = run_.held();
      count = static_cast<std::size_t>(run_.count());
      prev = x;
      ++i;
      continue;
    }
    if (holding && x == held) {
      // The held run goes on.
      const std::size_t k = RunLength(t + i, n - i, x);
      count += k;
      if (count > static_cast<std::size_t>(common::MAX_RUN)) {
        const std::size_t whole = (count - 1) / common::MAX_RUN * common::MAX_RUN;
        common::AppendRun(saved_, x, whole);
        count -= whole;
      }
      i += k;
      prev = x;
      continue;
    }
    // A new character: the held run is written, then the line end a previous line asks for.
    writeHeld();
    if (prev == 10 || prev == 13) common::AppendLineEnd(saved_);
    if (i >= spanEnd) spanEnd = i + 1 + SpanLength(t + i + 1, n - i - 1, false);
    const std::size_t end = spanEnd;
    const std::size_t triple = NextTriple(t, i + 2, end);
    holding = true;
    if (triple == end) {
      // No three of a kind: the last run of one or two is held, the rest written.
      const std::size_t last = end - i >= 2 && t[end - 1] == t[end - 2] ? 2 : 1;
      saved_.append(reinterpret_cast<const char*>(t + i), end - last - i);
      held = t[end - 1];
      count = last;
      i = end;
    } else {
      saved_.append(reinterpret_cast<const char*>(t + i), triple - 2 - i);
      held = t[triple];
      count = 3;
      i = triple + 1;
    }
    prev = held;
  }
  run_ = common::PendingRun(holding, held, static_cast<int>(count));
  prev_ = prev;
}

// The new file's writer: ART form always, and a line end before a carriage return that follows
// a line end, so that every line ends with CR LF in the file.
void TextOutputs::SaveOne(std::uint8_t a) {
  if (compressing_) run_.Feed(a, saved_);
  const bool afterLineEnd = prev_ == 10 || prev_ == 13;
  if (a == 10 || a == 13) {
    if (a == 13 && afterLineEnd) common::AppendLineEnd(saved_);
    saved_.push_back(static_cast<char>(a + 10));
  } else {
    if (afterLineEnd) common::AppendLineEnd(saved_);
    if (!compressing_) common::AppendChar(saved_, a);
  }
  prev_ = a;
}

}  // namespace proc
