// ttyproc's dialogue and its streaming expansion of a capture file.
#include "proc/post_processor.h"

#include <algorithm>
#include <stdexcept>
#include <vector>

#include "common/capture_file.h"
#include "common/parameter_file.h"
#include "platform/dos_error.h"
#include "platform/printer.h"
#include "platform/text_screen.h"

namespace proc {

namespace {

// Output is handed on once this much has gathered.
constexpr std::size_t kFlushAt = 256 * 1024;
// The input is read in blocks of this size and expanded in slices small enough that the runs
// of one slice cannot swell an output buffer much past kFlushAt (a 3-byte run gives 255).
constexpr std::size_t kReadBlock = 256 * 1024;
constexpr std::size_t kSlice = 4096;

// The answers ended while a question waited.
class InputEnded : public std::runtime_error {
 public:
  explicit InputEnded(std::string_view question)
      : std::runtime_error("standard input ended while waiting for an answer to \"" + std::string(question) + "\"") {}
};

bool IsYes(const std::string& answer) { return !answer.empty() && (answer[0] == 'Y' || answer[0] == 'y'); }

bool OnlyBlanks(std::string_view s) { return s.find_first_not_of(' ') == std::string_view::npos; }

// The screen's text, gathered and handed to the Screen in large pieces.
class ScreenText {
 public:
  explicit ScreenText(Screen& screen) : screen_(screen), terminal_(screen.IsTerminal()) {}

  void Text(std::string_view text) { buf_.append(text); }
  void ClearScreen() {
    if (terminal_) buf_.append("\x1b[H\x1b[2J");
  }
  void Flush() {
    if (buf_.empty()) return;
    screen_.Write(buf_);
    buf_.clear();
  }
  void FlushIfFull() {
    if (buf_.size() >= kFlushAt) Flush();
  }

  // Characters of the text (control codes other than 7, 10 and 13 never come here).
  void Char(std::uint8_t x) {
    if (x == 13) {
      if (terminal_) buf_.push_back('\r');  // back to column 1; a plain stream gets nothing
    } else if (x >= 128 && terminal_) {
      Glyph(x);
    } else {
      buf_.push_back(static_cast<char>(x));
    }
  }
  void Repeat(std::uint8_t x, std::size_t n) {
    if (x >= 128 && terminal_) {
      for (std::size_t i = 0; i < n; ++i) Glyph(x);
    } else {
      buf_.append(n, static_cast<char>(x));
    }
  }
  void Span(const std::uint8_t* p, std::size_t n) {
    if (!terminal_) {
      buf_.append(reinterpret_cast<const char*>(p), n);
      return;
    }
    for (std::size_t i = 0; i < n; ++i) {
      if (p[i] >= 128) Glyph(p[i]);
      else buf_.push_back(static_cast<char>(p[i]));
    }
  }

 private:
  // A PC character above 127 as UTF-8, as the terminal shows it.
  void Glyph(std::uint8_t x) {
    const char32_t u = platform::Cp437ToUnicode(x);
    if (u < 0x800) {
      buf_.push_back(static_cast<char>(0xC0 | (u >> 6)));
    } else {
      buf_.push_back(static_cast<char>(0xE0 | (u >> 12)));
      buf_.push_back(static_cast<char>(0x80 | ((u >> 6) & 0x3F)));
    }
    buf_.push_back(static_cast<char>(0x80 | (u & 0x3F)));
  }

  Screen& screen_;
  bool terminal_;
  std::string buf_;
};

// Where the expanded text goes: screen always, printer and new file on request. The reader
// calls Char, Repeat and Span (common::CaptureReader).
class Emitter {
 public:
  Emitter(ScreenText& screen, platform::PrinterPort* printer, platform::File* newFile, bool compressing)
      : screen_(screen), printer_(printer), newFile_(newFile), compressing_(compressing) {}

  void Char(std::uint8_t x) {
    if (x < 32 && x != 7 && x != 10 && x != 13) return;  // other control codes reach no output
    if (printer_ && x != 7) printed_.push_back(static_cast<char>(x));
    if (newFile_) Save(x);
    prev_ = x;
    screen_.Char(x);
  }

  // n copies of x (never a line feed or carriage return).
  void Repeat(std::uint8_t x, std::size_t n) {
    if (x < 32 && x != 7) return;
    if (printer_ && x != 7) printed_.append(n, static_cast<char>(x));
    if (newFile_) {
      Save(x);
      if (compressing_) {
        if (n > 1) run_.FeedRepeated(x, n - 1, saved_);
      } else if (!common::IsReserved(x)) {
        saved_.append(n - 1, static_cast<char>(x));
      } else {
        for (std::size_t i = 1; i < n; ++i) common::AppendChar(saved_, x);
      }
    }
    prev_ = x;
    screen_.Repeat(x, n);
  }

  // Characters 32..254, none reserved.
  void Span(const std::uint8_t* p, std::size_t n) {
    if (printer_) printed_.append(reinterpret_cast<const char*>(p), n);
    if (newFile_) {
      const bool afterLineEnd = prev_ == 10 || prev_ == 13;
      if (compressing_) {
        run_.FeedSpan(p, 1, saved_);
        if (afterLineEnd) common::AppendLineEnd(saved_);
        run_.FeedSpan(p + 1, n - 1, saved_);
      } else {
        if (afterLineEnd) common::AppendLineEnd(saved_);
        saved_.append(reinterpret_cast<const char*>(p), n);
      }
    }
    prev_ = p[n - 1];
    screen_.Span(p, n);
  }

  void FlushIfFull() {
    screen_.FlushIfFull();
    if (printed_.size() >= kFlushAt) FlushPrinter();
    if (saved_.size() >= kFlushAt) FlushFile();
  }

  // The end of the input: what the compressing writer holds, and every output.
  void Finish() {
    if (newFile_ && compressing_) run_.Flush(saved_);
    screen_.Flush();
    FlushPrinter();
    FlushFile();
  }

 private:
  // The new file's writer: ART form always, and a line end before a carriage return that
  // follows a line end, so that every line ends with CR LF in the file.
  void Save(std::uint8_t a) {
    if (compressing_) run_.Feed(a, saved_);
    const bool afterLineEnd = prev_ == 10 || prev_ == 13;
    if (a == 10 || a == 13) {
      if (a == 13 && afterLineEnd) common::AppendLineEnd(saved_);
      saved_.push_back(static_cast<char>(a + 10));
    } else {
      if (afterLineEnd) common::AppendLineEnd(saved_);
      if (!compressing_) common::AppendChar(saved_, a);
    }
  }
  void FlushPrinter() {
    if (printed_.empty()) return;
    printer_->Write(printed_);
    printed_.clear();
  }
  void FlushFile() {
    if (saved_.empty()) return;
    newFile_->Write(saved_);
    saved_.clear();
  }

  ScreenText& screen_;
  platform::PrinterPort* printer_;
  platform::File* newFile_;
  bool compressing_;
  common::PendingRun run_;
  int prev_ = 0;
  std::string printed_, saved_;
};

// Questions and their one-field answers.
class Dialogue {
 public:
  Dialogue(Environment& env, ScreenText& screen) : env_(env), screen_(screen) {}

  // Asks `question` followed by "? " until the answer is one field.
  std::string Ask(std::string_view question) {
    for (;;) {
      screen_.Text(question);
      screen_.Text("? ");
      screen_.Flush();
      std::string line;
      if (!std::getline(env_.answers, line)) throw InputEnded(question);
      if (!line.empty() && line.back() == '\r') line.pop_back();
      if (env_.echoAnswers) {
        screen_.Text(line);
        screen_.Text("\n");
      }
      std::string rest;
      std::string field = FirstField(line, &rest);
      if (OnlyBlanks(rest)) return field;
      screen_.Text("?Redo from start\n");
    }
  }

 private:
  Environment& env_;
  ScreenText& screen_;
};

std::string Describe(const platform::DosError& e, const std::string& what) {
  return what + ": " + platform::DosErrorDescription(e.code());
}

// Opens a file for the program to write to: never the file being read.
std::unique_ptr<platform::File> OpenForAppend(Environment& env, InputFile& input, const std::string& name) {
  if (input.SameFileAs(name)) throw platform::DosError(platform::kFileAlreadyOpen, name);
  return env.files.Open(name, platform::OpenMode::Append);
}

}  // namespace

std::string FirstField(std::string_view line, std::string* rest) {
  std::size_t i = line.find_first_not_of(' ');
  if (i == std::string_view::npos) i = line.size();
  std::string field;
  if (i < line.size() && line[i] == '"') {
    const std::size_t close = line.find('"', i + 1);
    if (close == std::string_view::npos) {
      if (rest) rest->clear();
      return std::string(line.substr(i + 1));
    }
    if (rest) *rest = std::string(line.substr(close + 1));
    return std::string(line.substr(i + 1, close - i - 1));
  }
  const std::size_t comma = line.find(',', i);
  field = std::string(line.substr(i, comma == std::string_view::npos ? std::string_view::npos : comma - i));
  while (!field.empty() && field.back() == ' ') field.pop_back();
  if (rest) *rest = comma == std::string_view::npos ? std::string() : std::string(line.substr(comma));
  return field;
}

Settings ReadSettings(platform::FileSystem& fs) {
  Settings read;
  try {
    auto file = fs.Open("PARMS.RTY", platform::OpenMode::Input);
    common::FileSource source(*file);
    common::EntryReader entries(source);
    while (!entries.AtEnd()) {
      const std::string keyword = common::UpperCase(common::KeywordPart(entries.Next()));
      if (keyword == "LPT2") read.printer = 2;
      else if (keyword == "LPT3") read.printer = 3;
      else if (keyword == "QB") read.qbMode = true;
    }
  } catch (const platform::DosError&) {
    return Settings{};  // cannot be opened or read: the defaults
  }
  return read;
}

int ProcessCapture(Environment& env) {
  ScreenText screen(env.screen);
  Dialogue dialogue(env, screen);
  std::string failure;
  try {
    screen.ClearScreen();
    const Settings settings = ReadSettings(env.files);

    std::string inputName;
    while (inputName.empty()) inputName = dialogue.Ask("ENTER NAME OF FILE TO PROCESS");
    std::unique_ptr<InputFile> input;
    try {
      input = env.openInput(inputName);
    } catch (const platform::DosError& e) {
      throw std::runtime_error(Describe(e, inputName));
    }

    std::unique_ptr<platform::File> newFile;
    bool compressing = false;
    if (IsYes(dialogue.Ask("WOULD YOU LIKE TO SAVE THE RESULTS"))) {
      const std::string newName = dialogue.Ask("ENTER NAME OF NEW FILE");
      if (!newName.empty()) {
        try {
          newFile = OpenForAppend(env, *input, newName);
        } catch (const platform::DosError& e) {
          throw std::runtime_error(Describe(e, newName));
        }
        compressing = IsYes(dialogue.Ask("DO YOU WANT COMPRESSION (Y/N) "));
      }
    }
    const bool printing = IsYes(dialogue.Ask("DO YOU WANT TO PRINT THE FILE"));

    screen.ClearScreen();
    const std::string& printerPath = env.printerPaths[static_cast<std::size_t>(settings.printer - 1)];
    if (printing && input->SameFileAs(printerPath)) {
      throw std::runtime_error(Describe(platform::DosError(platform::kFileAlreadyOpen), printerPath));
    }
    platform::PrinterPort printer(env.files, printerPath);

    Emitter emitter(screen, printing ? &printer : nullptr, newFile.get(), compressing);
    common::CaptureReader reader(settings.qbMode);
    std::vector<std::uint8_t> block(kReadBlock);
    try {
      for (bool more = true; more;) {
        const std::size_t n = input->Read(block.data(), block.size());
        if (n == 0) break;
        for (std::size_t at = 0; at < n && more; at += kSlice) {
          more = reader.Expand(block.data() + at, std::min(kSlice, n - at), emitter);
          emitter.FlushIfFull();
        }
      }
      emitter.Finish();
    } catch (const platform::DosError& e) {
      screen.Flush();
      throw std::runtime_error(e.what());
    }
    printer.Close();
    if (newFile) newFile->Close();
    return 0;
  } catch (const InputEnded& e) {
    failure = e.what();
    screen.Text("\n");  // the question's line stays open otherwise
  } catch (const std::runtime_error& e) {
    failure = e.what();
    if (env.screen.IsTerminal()) screen.Text("\n");
  }
  screen.Flush();
  env.errors << "ttyproc: " << failure << '\n';
  return 1;
}

}  // namespace proc
