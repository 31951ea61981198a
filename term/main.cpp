// ttyterm: the radioteletype station terminal.
#include <getopt.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <array>
#include <string>

#include "afsk/afsk_device.h"
#include "host/curses_terminal.h"
#include "host/host_files.h"
#include "host/host_time.h"
#include "host/tty_device.h"
#include "platform/dos_error.h"
#include "platform/loop_device.h"
#include "platform/machine.h"
#include "term/core/errors.h"
#include "term/core/operator_input.h"
#include "term/core/startup.h"
#include "version.h"

namespace {

constexpr const char* kVersion = "ttyterm " TTY_VERSION;

// 24 rows (the usual terminal window) fit the layout with a receive window one row shorter.
constexpr int kFewestRows = 24;

constexpr const char* kUsage =
    "Usage: ttyterm [OPTIONS] [PARMFILE]\n"
    "A radioteletype (RTTY) station terminal for Baudot and ASCII through a terminal unit\n"
    "on a serial line.\n"
    "\n"
    "  --com1 DEV       device behind COM1: 'loop' (built-in loop-back terminal unit,\n"
    "                   the default), 'afsk' (software terminal unit on a sound card or\n"
    "                   WAV files, see below) or a serial device path such as /dev/ttyUSB0\n"
    "  --com2 DEV       device behind COM2 (default 'loop')\n"
    "  --lpt1 FILE      file that printer LPT1 appends to (default LPT1.PRN)\n"
    "  --lpt2 FILE      file for LPT2 (default LPT2.PRN)\n"
    "  --lpt3 FILE      file for LPT3 (default LPT3.PRN)\n"
    "  --columns 40|80  screen width (default: 80 when the terminal has 80 columns)\n"
    "\n"
    "Software terminal unit (--com1 afsk or --com2 afsk):\n"
    "  --audio-in SRC   received audio: an ALSA capture device such as 'default' or\n"
    "                   'hw:1,0' (the default is 'default'), or a WAV file, played in\n"
    "                   at its own speed\n"
    "  --audio-out DST  transmit audio: an ALSA playback device (default 'default') or\n"
    "                   a WAV file to write\n"
    "  --mark HZ        mark tone (default 2125)\n"
    "  --shift HZ       space tone above mark: 170, 425, 850 or any (default 170)\n"
    "  --reverse        swap mark and space on the air\n"
    "  --squelch DB     receive only while the signal stands DB above the noise\n"
    "                   (default 3; 0: off)\n"
    "  --ptt DEV:LINE   key the transmitter with 'rts' or 'dtr' of serial port DEV\n"
    "                   while the terminal is in Transmit\n"
    "  --help           show this text and exit\n"
    "  --version        show the version and exit\n"
    "\n"
    "PARMFILE is the parameter file to read instead of PARMS.RTY.\n";

struct Options {
  std::string com[2] = {"loop", "loop"};
  afsk::AfskOptions afsk;
  std::array<std::string, 3> lpt{"LPT1.PRN", "LPT2.PRN", "LPT3.PRN"};
  int columns = 0;
  std::string commandTail;
};

// A number option within [lo, hi]; a mistake ends the program with status 2.
double NumberOption(const char* name, const char* text, double lo, double hi) {
  char* end = nullptr;
  const double v = std::strtod(text, &end);
  if (end == text || *end != '\0' || !(v >= lo && v <= hi)) {
    std::fprintf(stderr, "ttyterm: %s takes a number from %g to %g, not '%s'\n", name, lo, hi, text);
    std::exit(2);
  }
  return v;
}

// Parses the command line; exits for --help, --version and mistakes.
Options ParseOptions(int argc, char** argv) {
  Options o;
  enum {
    kCom1 = 1, kCom2, kLpt1, kLpt2, kLpt3, kColumns, kHelp, kShowVersion,
    kAudioIn, kAudioOut, kMark, kShift, kReverse, kSquelch, kPtt
  };
  static const option kLong[] = {{"com1", required_argument, nullptr, kCom1},
                                 {"com2", required_argument, nullptr, kCom2},
                                 {"lpt1", required_argument, nullptr, kLpt1},
                                 {"lpt2", required_argument, nullptr, kLpt2},
                                 {"lpt3", required_argument, nullptr, kLpt3},
                                 {"columns", required_argument, nullptr, kColumns},
                                 {"audio-in", required_argument, nullptr, kAudioIn},
                                 {"audio-out", required_argument, nullptr, kAudioOut},
                                 {"mark", required_argument, nullptr, kMark},
                                 {"shift", required_argument, nullptr, kShift},
                                 {"reverse", no_argument, nullptr, kReverse},
                                 {"squelch", required_argument, nullptr, kSquelch},
                                 {"ptt", required_argument, nullptr, kPtt},
                                 {"help", no_argument, nullptr, kHelp},
                                 {"version", no_argument, nullptr, kShowVersion},
                                 {nullptr, 0, nullptr, 0}};
  for (;;) {
    int c = getopt_long(argc, argv, "", kLong, nullptr);
    if (c == -1) break;
    switch (c) {
      case kCom1: o.com[0] = optarg; break;
      case kCom2: o.com[1] = optarg; break;
      case kLpt1: o.lpt[0] = optarg; break;
      case kLpt2: o.lpt[1] = optarg; break;
      case kLpt3: o.lpt[2] = optarg; break;
      case kColumns: {
        std::string v = optarg;
        if (v != "40" && v != "80") {
          std::fprintf(stderr, "ttyterm: --columns takes 40 or 80, not '%s'\n", optarg);
          std::exit(2);
        }
        o.columns = std::stoi(v);
        break;
      }
      case kAudioIn: o.afsk.audioIn = optarg; break;
      case kAudioOut: o.afsk.audioOut = optarg; break;
      case kMark: o.afsk.tones.markHz = NumberOption("--mark", optarg, 100, 5000); break;
      case kShift: o.afsk.tones.shiftHz = NumberOption("--shift", optarg, 20, 2000); break;
      case kReverse: o.afsk.tones.reverse = true; break;
      case kSquelch: o.afsk.demod.squelchDb = NumberOption("--squelch", optarg, 0, 60); break;
      case kPtt: {
        std::string error;
        if (!afsk::ParsePttOption(optarg, o.afsk, error)) {
          std::fprintf(stderr, "ttyterm: %s\n", error.c_str());
          std::exit(2);
        }
        break;
      }
      case kHelp: std::fputs(kUsage, stdout); std::exit(0);
      case kShowVersion: std::puts(kVersion); std::exit(0);
      default: std::fputs(kUsage, stderr); std::exit(2);
    }
  }
  if (o.afsk.audioIn == "-" || o.afsk.audioOut == "-") {
    std::fputs("ttyterm: standard input and output are the screen and keyboard; name an audio file or device\n", stderr);
    std::exit(2);
  }
  if (o.com[0] == "afsk" && o.com[1] == "afsk") {
    std::fputs("ttyterm: only one port can have the afsk terminal unit\n", stderr);
    std::exit(2);
  }
  // What follows the options is the command tail, with the leading blank DOS gave it.
  for (int i = optind; i < argc; ++i) o.commandTail += std::string(" ") + argv[i];
  return o;
}

// The device behind a COM port, from its command-line name: "loop" the built-in loop-back
// terminal unit, "afsk" the software terminal unit on the audio named in `afsk`, anything
// else a serial device path. Returns null with `error` set when the name cannot be used.
std::unique_ptr<platform::SerialDevice> MakeSerialDevice(const std::string& name, const platform::TimeSource& time,
                                                         const afsk::AfskOptions& afsk, std::string& error) {
  if (name == "loop") return std::make_unique<platform::LoopDevice>(time);
  if (name == "afsk") {
    auto device = std::make_unique<afsk::AfskDevice>(afsk, time);
    try {
      device->Open();
    } catch (const platform::DosError& e) {
      error = e.detail();
      return nullptr;
    }
    return device;
  }
  // Opened now, so that a wrong path is reported before the screen is taken over; it stays
  // open for the driver.
  auto device = std::make_unique<host::TtyDevice>(name, time);
  try {
    device->Open();
  } catch (const platform::DosError& e) {
    error = "cannot open " + e.detail();
    return nullptr;
  }
  return device;
}

}  // namespace

int main(int argc, char** argv) {
  Options opts = ParseOptions(argc, argv);

  host::HostTime time;
  host::HostFileSystem files;

  // Devices are opened before the screen is taken over, so their errors read plainly.
  std::unique_ptr<platform::SerialDevice> devices[2];
  for (int i = 0; i < 2; ++i) {
    std::string error;
    devices[i] = MakeSerialDevice(opts.com[i], time, opts.afsk, error);
    if (!devices[i]) {
      std::fprintf(stderr, "ttyterm: --com%d %s: %s\n", i + 1, opts.com[i].c_str(), error.c_str());
      return 2;
    }
  }

  auto curses = std::make_unique<host::CursesTerminal>();
  if (curses->Rows() < kFewestRows || curses->Columns() < 40) {
    const int rows = curses->Rows(), cols = curses->Columns();
    curses->End();
    std::fprintf(stderr, "ttyterm: the terminal is %d rows by %d columns; it needs at least %d rows and 40 columns\n",
                 rows, cols, kFewestRows);
    return 2;
  }

  // The screen takes every row of the terminal; the layout fits itself to them.
  platform::MachineConfig cfg;
  cfg.columns = opts.columns ? opts.columns : (curses->Columns() >= 80 ? 80 : 40);
  cfg.rows = curses->Rows();
  cfg.printerPaths = opts.lpt;
  platform::Machine machine(cfg, time, files, curses.get());
  machine.screen().SetRenderer(curses.get());
  for (int i = 0; i < 2; ++i) machine.AttachDevice(i + 1, std::move(devices[i]));

  term::Terminal t(machine);
  t.run.commandTail = opts.commandTail;

  int status = 0;
  std::string report;
  try {
    term::RunTerminal(t);
  } catch (const term::QuitProgram& q) {
    status = q.status;
  } catch (const term::FatalError& e) {
    status = 1;
    report = e.what();
  } catch (const platform::DosError& e) {
    status = 1;
    report = std::string("Error ") + std::to_string(e.code()) + ": " + e.what();
  } catch (const std::exception& e) {
    status = 1;
    report = e.what();
  }
  t.CloseAllChannels();
  machine.screen().SetRenderer(nullptr);
  curses->End();
  if (!report.empty()) std::fprintf(stderr, "ttyterm: %s\n", report.c_str());
  return status;
}
