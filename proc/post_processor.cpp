// ttyproc's dialogue and its streaming expansion of a capture file.
#include "proc/post_processor.h"

#include <algorithm>
#include <cstring>
#include <stdexcept>
#include <vector>

#include "common/answer_field.h"
#include "common/capture_file.h"
#include "common/parameter_file.h"
#include "platform/dos_error.h"
#include "platform/printer.h"
#include "proc/text_pipeline.h"

namespace proc {

namespace {

// The input is read in blocks of this size.
constexpr std::size_t kReadBlock = 256 * 1024;

// The answers ended while a question waited.
class InputEnded : public std::runtime_error {
 public:
  // The message names the question that was waiting, for the error line ProcessCapture writes.
  explicit InputEnded(std::string_view question)
      : std::runtime_error("standard input ended while waiting for an answer to \"" + std::string(question) + "\"") {}
};

// An answer counts as yes when it starts with Y or y; an empty answer is no.
bool IsYes(const std::string& answer) { return !answer.empty() && (answer[0] == 'Y' || answer[0] == 'y'); }

bool OnlyBlanks(std::string_view s) { return s.find_first_not_of(' ') == std::string_view::npos; }

// The dialogue's text on the screen.
class ScreenText {
 public:
  // Dialogue text gathers in buf_ until Flush hands it to the screen in one write.
  explicit ScreenText(Screen& screen) : screen_(screen) {}
  void Text(std::string_view text) { buf_.append(text); }
  void ClearScreen() {
    // The clearing escape goes only to a terminal, so text sent into a pipe or file carries no
    // control codes.
    if (screen_.IsTerminal()) Text("\x1b[H\x1b[2J");
  }
  void Flush() {
    if (buf_.empty()) return;
    screen_.Write(buf_);
    buf_.clear();
  }

 private:
  Screen& screen_;
  std::string buf_;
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
      // When the answers run out, InputEnded ends the run through ProcessCapture with kExitFailed.
      if (!std::getline(env_.answers, line)) throw InputEnded(question);
      // A trailing CR is dropped so that answers with CR LF line ends read the same as LF ones.
      if (!line.empty() && line.back() == '\r') line.pop_back();
      // main sets echoAnswers when standard input is not a terminal, so piped answers still show
      // after their questions.
      if (env_.echoAnswers) {
        screen_.Text(line);
        screen_.Text("\n");
      }
      std::string rest;
      std::string field = common::FirstField(line, &rest);
      // Anything but blanks after the first field, as in "A B", prints "?Redo from start" and asks
      // again.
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
  // Checked before opening, so the file being read is never appended to, whatever mode Open would
  // allow.
  if (input.SameFileAs(name)) throw platform::DosError(platform::kFileAlreadyOpen, name);
  return env.files.Open(name, platform::OpenMode::Append);
}

}  // namespace

Settings ReadSettings(platform::FileSystem& fs) {
  Settings read;
  try {
    auto file = fs.Open("PARMS.RTY", platform::OpenMode::Input);
    common::FileSource source(*file);
    common::EntryReader entries(source);
    while (!entries.AtEnd()) {
      // Later entries override earlier ones: LPT2 followed by LPT3 selects printer 3.
      const std::string keyword = common::UpperCase(common::KeywordPart(entries.Next()));
      if (keyword == "LPT2")
        read.printer = 2;
      else if (keyword == "LPT3")
        read.printer = 3;
      else if (keyword == "QB")
        read.qbMode = true;
    }
  } catch (const platform::DosError&) {
    // Any DOS error, even after some entries were read, discards them all and gives the defaults.
    return Settings{};  // cannot be opened or read: the defaults
  }
  return read;
}

int ProcessCapture(Environment& env) {
  ScreenText screen(env.screen);
  Dialogue dialogue(env, screen);
  // With no choices from the command line, every question is asked; otherwise none is.
  const bool asking = !env.choices;
  std::string failure;
  try {
    if (asking) screen.ClearScreen();
    Settings settings = ReadSettings(env.files);

    Choices given = env.choices.value_or(Choices{});
    if (asking) {
      while (given.input.empty()) given.input = dialogue.Ask("ENTER NAME OF FILE TO PROCESS");
    }
    std::unique_ptr<InputFile> input;
    try {
      input = env.openInput(given.input);
    } catch (const platform::DosError& e) {
      throw std::runtime_error(Describe(e, given.input));
    }

    std::unique_ptr<platform::File> newFile;
    bool compressing = given.compressing;
    // Compression is asked only once the new file has opened.
    if (asking && IsYes(dialogue.Ask("WOULD YOU LIKE TO SAVE THE RESULTS"))) {
      given.newFile = dialogue.Ask("ENTER NAME OF NEW FILE");
    }
    if (!given.newFile.empty()) {
      try {
        newFile = OpenForAppend(env, *input, given.newFile);
      } catch (const platform::DosError& e) {
        throw std::runtime_error(Describe(e, given.newFile));
      }
      if (asking) compressing = IsYes(dialogue.Ask("DO YOU WANT COMPRESSION (Y/N) "));
    }
    const bool printing = asking ? IsYes(dialogue.Ask("DO YOU WANT TO PRINT THE FILE")) : given.printing;
    // A printer named by option overrides the one PARMS.RTY names.
    if (given.printer != 0) settings.printer = given.printer;

    if (asking) screen.ClearScreen();
    // Printer numbers 1..3 index printerPaths 0..2.
    const std::string& printerPath = env.printerPaths[static_cast<std::size_t>(settings.printer - 1)];
    if (printing && input->SameFileAs(printerPath)) {
      throw std::runtime_error(Describe(platform::DosError(platform::kFileAlreadyOpen), printerPath));
    }
    platform::PrinterPort printer(env.files, printerPath);

    // The dialogue's text is flushed before the pipeline writes straight to the screen, so it
    // appears first.
    screen.Flush();
    TextOutputs outputs(env.screen, printing ? &printer : nullptr, newFile.get(), compressing);
    std::vector<std::uint8_t> block(kReadBlock);
    try {
      TextPipeline text(outputs, settings.qbMode);
      for (bool more = true; more;) {
        // With the screen gone and nothing else to write, the rest need not be read.
        if (env.screen.Closed() && !outputs.HasFiles()) break;
        const std::size_t n = input->Read(block.data(), block.size());
        if (n == 0) break;
        // A false return from Expand stops reading even when more input remains.
        more = text.Expand(block.data(), n);
      }
      text.Finish();
    } catch (const platform::DosError& e) {
      // Text already gathered is shown before the error is passed on as a runtime error.
      screen.Flush();
      throw std::runtime_error(e.what());
    }
    // The printer and new file are closed only when the whole input has gone through.
    printer.Close();
    if (newFile) newFile->Close();
    return env.screen.Closed() ? kExitScreenCutShort : kExitDone;
  } catch (const InputEnded& e) {
    failure = e.what();
    // The newline ends the line where the question waited for its answer.
    screen.Text("\n");  // the question's line stays open otherwise
  } catch (const std::runtime_error& e) {
    failure = e.what();
    if (asking && env.screen.IsTerminal()) screen.Text("\n");
  }
  screen.Flush();
  // The error line goes after any screen text, so the two stay in order.
  env.errors << "ttyproc: " << failure << '\n';
  return kExitFailed;
}

}  // namespace proc
