// ttyproc: the capture post-processor of ttyterm.
#include <getopt.h>

#include <array>
#include <cctype>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <iostream>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "common/adif.h"
#include "common/parameter_file.h"
#include "host/host_files.h"
#include "host/posix_io.h"
#include "host/stop_signals.h"
#include "platform/dos_error.h"
#include "platform/files.h"
#include "proc/post_processor.h"
#include "version.h"

namespace {

constexpr const char* kVersion = "ttyproc " TTY_VERSION;

constexpr const char* kUsage =
    "Usage: ttyproc [OPTIONS]\n"
    "       ttyproc [OPTIONS] CAPTURE\n"
    "       ttyproc --adif LOG [--zone HOURS]\n"
    "Expands a capture file written by ttyterm (runs and line-end marks) and shows\n"
    "the text; on request prints it and writes it to a new file, compressed or not.\n"
    "Without CAPTURE the program asks for the file names and choices, one answer a\n"
    "line, at the terminal or from a pipe. With CAPTURE it asks nothing: the text\n"
    "goes to standard output, and the options below answer the questions. Reads\n"
    "LPT2, LPT3 and QB from PARMS.RTY in the current folder.\n"
    "\n"
    "  -n, --new FILE         with CAPTURE: write the text to FILE as well, in the\n"
    "                         capture format (appended to when it exists)\n"
    "      --no-save          with CAPTURE: write no new file (the default)\n"
    "  -c, --compress yes|no  with --new: run-length compression (default no)\n"
    "  -p, --print yes|no|lpt1|lpt2|lpt3\n"
    "                         with CAPTURE: send the text to the printer, yes to the\n"
    "                         one PARMS.RTY names (default no)\n"
    "      --lpt1 FILE        file that printer LPT1 appends to (default LPT1.PRN)\n"
    "      --lpt2 FILE        file for LPT2 (default LPT2.PRN)\n"
    "      --lpt3 FILE        file for LPT3 (default LPT3.PRN)\n"
    "  -a, --adif LOG         write the station log LOG (LOG.RTY as ttyterm writes\n"
    "                         it) to standard output as an ADIF 3 file for a logging\n"
    "                         program; lines that are not log records are named on\n"
    "                         standard error\n"
    "      --zone HOURS       with --adif: the log's times are HOURS ahead of UTC,\n"
    "                         such as -5 or 5.5 (default 0: the log is kept in UTC)\n"
    "  -h, --help             show this text and exit\n"
    "  -V, --version          show the version and exit\n"
    "\n"
    "Exit status: 0 done; 1 a file could not be read or written, or the answers\n"
    "ended while a question waited; 2 a mistake on the command line; 3 done, but\n"
    "standard output was closed before all the text was shown (the new file and the\n"
    "printer still got all of it).\n";

// Standard output as ttyproc's screen.
class StdoutScreen : public proc::Screen {
 public:
  StdoutScreen() : terminal_(host::IsTerminal(host::kStdout)) {}
  void Write(std::string_view bytes) override {
    if (closed_) return;
    const int err = host::WriteAll(host::kStdout, bytes.data(), bytes.size());
    if (err == EPIPE) {
      closed_ = true;  // the reader went away (a pager quit, `head` had enough)
      return;
    }
    if (err != 0) throw std::runtime_error(std::string("standard output: ") + std::strerror(err));
  }
  bool IsTerminal() const override { return terminal_; }
  bool Closed() const override { return closed_; }

 private:
  bool terminal_;
  bool closed_ = false;
};

// A yes/no answer given as an option; false when it is neither.
bool ReadYesNo(const char* text, bool& answer) {
  const std::string a = common::UpperCase(text);
  if (a == "YES" || a == "Y")
    answer = true;
  else if (a == "NO" || a == "N")
    answer = false;
  else
    return false;
  return true;
}

// The --print answer: yes or no, or the printer by name (LPT1..LPT3).
bool ReadPrintChoice(const char* text, proc::Choices& choices) {
  const std::string a = common::UpperCase(text);
  if (a.size() == 4 && a.compare(0, 3, "LPT") == 0 && a[3] >= '1' && a[3] <= '3') {
    choices.printing = true;
    choices.printer = a[3] - '0';
    return true;
  }
  return ReadYesNo(text, choices.printing);
}

// --adif: the station log as an ADIF file on standard output, converted as it is read so that
// a log of any size (or a file that never ends) takes no more memory than a block and a line.
int ExportAdif(platform::FileSystem& files, const std::string& name, double zoneHours, proc::Screen& screen) {
  common::LogToAdifConverter converter(static_cast<std::int64_t>(zoneHours * 3600));
  auto show = [&](const common::AdifPiece& piece) {
    for (int line : piece.tooLong)
      std::fprintf(stderr, "ttyproc: %s line %d is longer than %zu bytes; left out\n", name.c_str(), line,
                   common::LogToAdifConverter::kLongestLogLine);
    for (int line : piece.skipped)
      std::fprintf(stderr, "ttyproc: %s line %d is not a log record; left out\n", name.c_str(), line);
    screen.Write(piece.records);
  };
  std::unique_ptr<platform::File> file;
  try {
    file = files.Open(name, platform::OpenMode::Input);
  } catch (const platform::DosError& e) {
    std::fprintf(stderr, "ttyproc: %s: %s\n", name.c_str(), e.what());
    return proc::kExitFailed;
  }
  try {
    screen.Write(common::AdifHeader("ttyproc", TTY_VERSION, std::time(nullptr)));
    std::vector<std::uint8_t> block(64 * 1024);
    for (;;) {
      std::size_t n = 0;
      try {
        n = file->ReadBlock(block.data(), block.size());
      } catch (const platform::DosError& e) {
        std::fprintf(stderr, "ttyproc: %s: %s\n", name.c_str(), e.what());
        return proc::kExitFailed;
      }
      if (n == 0) break;
      // A text file ends at its end-of-text mark, as the terminal reads it.
      std::string_view bytes(reinterpret_cast<const char*>(block.data()), n);
      const std::size_t mark = bytes.find(static_cast<char>(platform::kEndOfText));
      show(converter.Take(bytes.substr(0, mark)));
      if (mark != std::string_view::npos) break;
      // Nobody reads on: the rest of the log is not worth reading.
      if (screen.Closed()) break;
    }
    show(converter.Finish());
  } catch (const std::exception& e) {
    std::fprintf(stderr, "ttyproc: %s\n", e.what());
    return proc::kExitFailed;
  }
  return screen.Closed() ? proc::kExitScreenCutShort : proc::kExitDone;
}

// A mistake on the command line: one line saying what, and where the options are listed.
int UsageError(const std::string& message) {
  std::fprintf(stderr, "ttyproc: %s; 'ttyproc --help' lists the options\n", message.c_str());
  return proc::kExitUsage;
}

// The option getopt stopped at: a short one by its letter, a long one as typed.
std::string OptionGiven(char** argv, int shortOption) {
  const std::string arg = argv[optind - 1];
  if (arg.rfind("--", 0) == 0 || !std::isprint(shortOption)) return "'" + arg + "'";
  return std::string("-") + static_cast<char>(shortOption);
}

int Run(int argc, char** argv) {
  // A closed standard output is an error of one write, not the end of the program: the new
  // file and the printer are still finished.
  std::signal(SIGPIPE, SIG_IGN);
  // A write past the file-size limit fails like one to a full disk.
  host::IgnoreFileSizeSignal();

  std::array<std::string, 3> lpt{"LPT1.PRN", "LPT2.PRN", "LPT3.PRN"};
  proc::Choices choices;
  bool answered = false;  // an option answered a question
  std::string adifLog;
  double zoneHours = 0;
  bool zoneGiven = false;
  enum { kLpt1 = 1, kLpt2, kLpt3, kNoSave, kZone };
  static const option kLong[] = {
      {"new", required_argument, nullptr, 'n'},      {"no-save", no_argument, nullptr, kNoSave},
      {"compress", required_argument, nullptr, 'c'}, {"print", required_argument, nullptr, 'p'},
      {"lpt1", required_argument, nullptr, kLpt1},   {"lpt2", required_argument, nullptr, kLpt2},
      {"lpt3", required_argument, nullptr, kLpt3},   {"adif", required_argument, nullptr, 'a'},
      {"zone", required_argument, nullptr, kZone},   {"help", no_argument, nullptr, 'h'},
      {"version", no_argument, nullptr, 'V'},        {nullptr, 0, nullptr, 0}};
  for (;;) {
    opterr = 0;  // a wrong option gets one line of our own, not getopt's
    const int c = getopt_long(argc, argv, ":n:c:p:a:hV", kLong, nullptr);
    if (c == -1) break;
    switch (c) {
      case 'n':
        if (*optarg == '\0') return UsageError("--new needs a file name");
        choices.newFile = optarg;
        answered = true;
        break;
      case kNoSave:
        choices.newFile.clear();
        answered = true;
        break;
      case 'c':
        if (!ReadYesNo(optarg, choices.compressing)) {
          return UsageError(std::string("--compress takes yes or no, not '") + optarg + "'");
        }
        answered = true;
        break;
      case 'p':
        if (!ReadPrintChoice(optarg, choices)) {
          return UsageError(std::string("--print takes yes, no, lpt1, lpt2 or lpt3, not '") + optarg + "'");
        }
        answered = true;
        break;
      case kLpt1: lpt[0] = optarg; break;
      case kLpt2: lpt[1] = optarg; break;
      case kLpt3: lpt[2] = optarg; break;
      case 'a':
        if (*optarg == '\0') return UsageError("--adif needs the log's file name");
        adifLog = optarg;
        break;
      case kZone: {
        char* end = nullptr;
        zoneHours = std::strtod(optarg, &end);
        if (end == optarg || *end != '\0' || !(zoneHours >= -14 && zoneHours <= 14)) {
          return UsageError(std::string("--zone takes hours from -14 to 14, not '") + optarg + "'");
        }
        zoneGiven = true;
        break;
      }
      case 'h': std::fputs(kUsage, stdout); return proc::kExitDone;
      case 'V': std::puts(kVersion); return proc::kExitDone;
      case ':': return UsageError(OptionGiven(argv, optopt) + " needs a value");
      default: return UsageError("unknown option " + OptionGiven(argv, optopt));
    }
  }
  if (zoneGiven && adifLog.empty()) return UsageError("--zone goes with --adif");
  if (!adifLog.empty() && (answered || optind < argc)) {
    return UsageError("--adif converts a log alone: no capture file and no answers with it");
  }
  if (argc - optind > 1) {
    return UsageError(std::string("one capture file at a time ('") + argv[optind + 1] + "' is one too many)");
  }
  const bool named = optind < argc;
  if (answered && !named)
    return UsageError("--new, --no-save, --compress and --print need the capture file named on the command line");
  if (choices.compressing && choices.newFile.empty()) return UsageError("--compress yes needs --new FILE");

  host::HostFileSystem files;
  StdoutScreen screen;
  if (!adifLog.empty()) return ExportAdif(files, adifLog, zoneHours, screen);
  const auto openInput = [&files](const std::string& name) { return proc::OpenInput(files, name); };
  proc::Environment env{files,  openInput, std::cin, !host::IsTerminal(host::kStdin),
                        screen, std::cerr, lpt,      std::nullopt};
  if (named) {
    choices.input = argv[optind];
    if (choices.input.empty()) return UsageError("the capture file's name is empty");
    env.choices = choices;
  }
  return proc::ProcessCapture(env);
}

}  // namespace

// Whatever goes wrong ends the program with a message and status 1, never with an uncaught
// exception (memory running out included).
int main(int argc, char** argv) {
  try {
    return Run(argc, argv);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "ttyproc: %s\n", e.what());
  } catch (...) {
    std::fputs("ttyproc: an unexpected error\n", stderr);
  }
  return proc::kExitFailed;
}
