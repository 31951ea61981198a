// ttyproc: the capture post-processor of ttyterm.
#include <getopt.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <stdexcept>
#include <string>

#include "host/host_files.h"
#include "host/posix_io.h"
#include "proc/post_processor.h"
#include "version.h"

namespace {

constexpr const char* kVersion = "ttyproc " TTY_VERSION;

constexpr const char* kUsage =
    "Usage: ttyproc [OPTIONS]\n"
    "Expands a capture file written by ttyterm (runs and line-end marks) and shows the text;\n"
    "on request prints it and writes it to a new file, compressed or not. The program asks\n"
    "for the file names and choices, one answer a line, at the terminal or from a pipe.\n"
    "Reads LPT2, LPT3 and QB from PARMS.RTY in the current folder.\n"
    "\n"
    "  --lpt1 FILE      file that printer LPT1 appends to (default LPT1.PRN)\n"
    "  --lpt2 FILE      file for LPT2 (default LPT2.PRN)\n"
    "  --lpt3 FILE      file for LPT3 (default LPT3.PRN)\n"
    "  --help           show this text and exit\n"
    "  --version        show the version and exit\n";

// Standard output as ttyproc's screen.
class StdoutScreen : public proc::Screen {
 public:
  StdoutScreen() : terminal_(host::IsTerminal(host::kStdout)) {}
  void Write(std::string_view bytes) override {
    const int err = host::WriteAll(host::kStdout, bytes.data(), bytes.size());
    if (err != 0) throw std::runtime_error(std::string("standard output: ") + std::strerror(err));
  }
  bool IsTerminal() const override { return terminal_; }

 private:
  bool terminal_;
};

}  // namespace

int main(int argc, char** argv) {
  std::array<std::string, 3> lpt{"LPT1.PRN", "LPT2.PRN", "LPT3.PRN"};
  enum { kLpt1 = 1, kLpt2, kLpt3, kHelp, kShowVersion };
  static const option kLong[] = {{"lpt1", required_argument, nullptr, kLpt1},
                                 {"lpt2", required_argument, nullptr, kLpt2},
                                 {"lpt3", required_argument, nullptr, kLpt3},
                                 {"help", no_argument, nullptr, kHelp},
                                 {"version", no_argument, nullptr, kShowVersion},
                                 {nullptr, 0, nullptr, 0}};
  for (;;) {
    const int c = getopt_long(argc, argv, "", kLong, nullptr);
    if (c == -1) break;
    switch (c) {
      case kLpt1: lpt[0] = optarg; break;
      case kLpt2: lpt[1] = optarg; break;
      case kLpt3: lpt[2] = optarg; break;
      case kHelp: std::fputs(kUsage, stdout); return 0;
      case kShowVersion: std::puts(kVersion); return 0;
      default: std::fputs(kUsage, stderr); return 2;
    }
  }
  if (optind < argc) {
    std::fprintf(stderr, "ttyproc: takes no file name on the command line ('%s'); it asks for the file to process\n",
                 argv[optind]);
    std::fputs(kUsage, stderr);
    return 2;
  }

  host::HostFileSystem files;
  StdoutScreen screen;
  const auto openInput = [&files](const std::string& name) { return proc::OpenInput(files, name); };
  proc::Environment env{files, openInput, std::cin, !host::IsTerminal(host::kStdin), screen, std::cerr, lpt};
  return proc::ProcessCapture(env);
}
