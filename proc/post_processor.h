// ttyproc: asks for a capture file, expands it and sends the text to the screen, and on
// request to a printer and to a new file (compressed or not).
#pragma once

#include <array>
#include <functional>
#include <istream>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>

#include "platform/files.h"
#include "proc/input_file.h"
#include "proc/text_outputs.h"

namespace proc {

// The answers given on the command line instead of the dialogue.
struct Choices {
  std::string input;    // the capture file
  std::string newFile;  // empty: nothing saved
  bool compressing = false;
  bool printing = false;
  int printer = 0;  // 1..3: that printer; 0: the one PARMS.RTY names
};

// Exit statuses of the program.
constexpr int kExitDone = 0;
constexpr int kExitFailed = 1;
constexpr int kExitUsage = 2;
// Everything was done, but the screen's reader went away before all the text was shown.
constexpr int kExitScreenCutShort = 3;

struct Environment {
  // PARMS.RTY, the new file and the printer files.
  platform::FileSystem& files;
  // Opens the file to process.
  std::function<std::unique_ptr<InputFile>(const std::string&)> openInput;
  // The operator's answers, one a line.
  std::istream& answers;
  // Show each answer after the question: the answers do not come from a terminal that shows
  // them as they are typed.
  bool echoAnswers = false;
  Screen& screen;
  std::ostream& errors;
  // The files behind LPT1..LPT3.
  std::array<std::string, 3> printerPaths{"LPT1.PRN", "LPT2.PRN", "LPT3.PRN"};
  // When set, nothing is asked: the screen is not cleared and the text alone is shown.
  std::optional<Choices> choices = std::nullopt;
};

// The program from its first question (or the choices given) to its end; returns the exit
// status: kExitDone; kExitFailed after a failure, which is reported on `errors`; or
// kExitScreenCutShort when the screen closed early but the new file and the printer got
// all the text.
int ProcessCapture(Environment& env);

// The settings ttyproc takes from "PARMS.RTY": the printer (1..3) and QB. A file that cannot
// be opened or read leaves LPT1 and QB off.
struct Settings {
  int printer = 1;
  bool qbMode = false;
};
Settings ReadSettings(platform::FileSystem& fs);

}  // namespace proc
