// ttyterm: the radioteletype station terminal.
#include <getopt.h>

#include <array>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include "afsk/afsk_device.h"
#include "host/audio.h"
#include "host/curses_terminal.h"
#include "host/fsk_device.h"
#include "host/host_files.h"
#include "host/host_time.h"
#include "host/rig.h"
#include "host/rig_worker.h"
#include "host/stop_signals.h"
#include "host/tty_device.h"
#include "platform/dos_error.h"
#include "platform/loop_device.h"
#include "platform/machine.h"
#include "platform/radio_info.h"
#include "term/core/errors.h"
#include "term/core/operator_input.h"
#include "term/core/startup.h"
#include "term/core/terminal.h"
#include "version.h"

namespace {

constexpr const char* kVersion = "ttyterm " TTY_VERSION;

// How long the way out waits for the radio to confirm its transmitter released: with the
// clean-up before it, the program ends within 2 s of END or a signal, whatever the radio does.
constexpr std::int64_t kReleaseWaitMs = 1200;

// 24 rows (the usual terminal window) fit the layout with a receive window one row shorter.
constexpr int kFewestRows = 24;

constexpr const char* kUsage =
    "Usage: ttyterm [OPTIONS] [PARMFILE]\n"
    "ttyterm is a radioteletype (RTTY) station terminal for Baudot and ASCII through\n"
    "a terminal unit on a serial line.\n"
    "\n"
    "  --com1 DEV       device behind COM1: 'loop' (built-in loop-back terminal\n"
    "                   unit, the default), 'afsk' (software terminal unit on a\n"
    "                   sound card or WAV files, see below) or a serial device path\n"
    "                   such as /dev/ttyUSB0\n"
    "  --com2 DEV       device behind COM2 (default 'loop')\n"
    "  --lpt1 FILE      file that printer LPT1 appends to (default LPT1.PRN)\n"
    "  --lpt2 FILE      file for LPT2 (default LPT2.PRN)\n"
    "  --lpt3 FILE      file for LPT3 (default LPT3.PRN)\n"
    "  --columns 40|80  screen width (default: 80 when the terminal has 80 columns)\n"
    "  --dir DIR        station folder: the parameter file, TTYID.RTY, the message\n"
    "                   files, captures, LOG.RTY, LOG.ADI, TXBUFFER.RTY and the\n"
    "                   default printer files are read and written there (default:\n"
    "                   the current folder); file names given to --lpt1 .. --lpt3,\n"
    "                   --audio-in and --audio-out stay relative to the folder the\n"
    "                   program was started in\n"
    "\n"
    "Software terminal unit (--com1 afsk or --com2 afsk)\n"
    "  --audio-in SRC   received audio: an ALSA capture device such as 'default' or\n"
    "                   'hw:1,0' (the default is 'default'), or a WAV file, played\n"
    "                   in at its own speed\n"
    "  --audio-out DST  transmit audio: an ALSA playback device (default 'default')\n"
    "                   or a WAV file to write, made when the transmitter is first\n"
    "                   keyed (never the input file, nor an existing file that is\n"
    "                   not WAV)\n"
    "  --channel left|right  the channel of a stereo device or file that carries the\n"
    "                   radio (default: both channels)\n"
    "  --list-audio     list the capture and playback devices and exit\n"
    "  --mark HZ        mark tone (default 2125)\n"
    "  --shift HZ       space tone above mark: 170, 425, 850 or any (default 170)\n"
    "  --reverse        swap mark and space on the air\n"
    "  --squelch DB     receive only while the signal stands DB above the noise\n"
    "                   (default 3; 0: off)\n"
    "  --search         while no signal is locked, tune to the strongest RTTY signal\n"
    "                   in 300-3000 Hz by itself (at the set shift and speed)\n"
    "  --ptt DEV:LINE   key the transmitter with 'rts' or 'dtr' of serial port DEV\n"
    "                   while the terminal is in Transmit (instead of the radio's\n"
    "                   own keying when --rig or --rigctld is given)\n"
    "  --fsk-tx DEV     send as FSK on DEV's TXD, receive through the afsk unit\n"
    "\n"
    "Keys of the afsk unit's receiver: Alt-R reverse, Alt-U and Alt-J mark 10 Hz up\n"
    "and down, Alt-F the strongest signal, Alt-E AFC, Alt-H shift, Alt-Q and Alt-W\n"
    "squelch, Alt-B search, Alt-V spectrum, Alt-P every station in the passband, one\n"
    "line each, Alt-O zoom to 10 Hz a column. The transmitter sends on the\n"
    "receiver's tones of the moment it is keyed; Alt-X holds it there, or lets it\n"
    "follow again. Alt-Z moves the receiver's offset into the radio's dial (--rig or\n"
    "--rigctld).\n"
    "\n"
    "The radio through hamlib (keys the afsk unit's transmitter, reads the dial)\n"
    "  --rig MODEL      hamlib model number of the radio (rigctl --list shows them)\n"
    "  --rig-port DEV[:SPEED]  the radio's CAT port, optionally with its speed in\n"
    "                          baud\n"
    "  --rigctld HOST[:PORT]  use a running rigctld instead (port 4532 unless given)\n"
    "  --rig-ptt HOW    key the transmitter by 'cat' (the default),\n"
    "                   'cm108[:DEV[:BIT]]', 'rts[:DEV]', 'dtr[:DEV]' or 'none'\n"
    "  --rig-conf T=V[,T=V...]  hamlib configuration tokens\n"
    "\n"
    "  -h, --help       show this text and exit\n"
    "  -V, --version    show the version and exit\n"
    "\n"
    "PARMFILE is the parameter file to read instead of PARMS.RTY, found in the\n"
    "station folder unless its path is absolute.\n"
    "\n"
    "EXIT STATUS\n"
    "   0 ended with END (F5) and Y, or --help or --version shown.\n"
    "   1 a fatal error, described on standard error, or a radio that did not\n"
    "   confirm the release of its transmitter before the program ended.\n"
    "   2 a mistake on the command line, a device that cannot be opened or is in use\n"
    "   by another program, a station folder that is missing or cannot be written,\n"
    "   or a terminal that is not a full-screen terminal or is smaller than 24 rows\n"
    "   by 40 columns, or a parameter file left with Esc or F5 at INVALID PARMS.RTY\n"
    "   ENTRY or holding 20 invalid entries.\n"
    "   128+N ended by signal N (SIGHUP 129, SIGINT 130, SIGQUIT 131, SIGTERM 143)\n"
    "   after the same clean-up as END: captures finished and closed, the\n"
    "   transmitter unkeyed, the serial port and the screen as they were.\n";

struct Options {
  std::string com[2] = {"loop", "loop"};
  afsk::AfskOptions afsk;
  std::string fskTx;  // serial port that sends as FSK, receiving through the afsk unit
  host::RigOptions rig;
  std::array<std::string, 3> lpt{"LPT1.PRN", "LPT2.PRN", "LPT3.PRN"};
  std::array<bool, 3> lptGiven{};
  int columns = 0;
  std::string dir;  // the station folder; empty: the current folder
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

// A mistake on the command line: said, and the program ends with status 2.
[[noreturn]] void Refuse(const std::string& why) {
  std::fprintf(stderr, "ttyterm: %s\n", why.c_str());
  std::exit(2);
}

// The option getopt stopped at: a short one by its letter, a long one as typed.
std::string OptionGiven(char** argv, int shortOption) {
  const std::string arg = argv[optind - 1];
  if (arg.rfind("--", 0) == 0 || !std::isprint(shortOption)) return "'" + arg + "'";
  return std::string("-") + static_cast<char>(shortOption);
}

// Parses the command line; exits for --help, --version, --list-audio and mistakes.
Options ParseOptions(int argc, char** argv) {
  Options o;
  enum {
    kCom1 = 1,
    kCom2,
    kLpt1,
    kLpt2,
    kLpt3,
    kColumns,
    kAudioIn,
    kAudioOut,
    kMark,
    kShift,
    kReverse,
    kSquelch,
    kPtt,
    kChannel,
    kListAudio,
    kSearch,
    kFskTx,
    kRig,
    kRigPort,
    kRigctld,
    kRigPtt,
    kRigConf,
    kDir
  };
  static const option kLong[] = {{"com1", required_argument, nullptr, kCom1},
                                 {"com2", required_argument, nullptr, kCom2},
                                 {"lpt1", required_argument, nullptr, kLpt1},
                                 {"lpt2", required_argument, nullptr, kLpt2},
                                 {"lpt3", required_argument, nullptr, kLpt3},
                                 {"columns", required_argument, nullptr, kColumns},
                                 {"dir", required_argument, nullptr, kDir},
                                 {"audio-in", required_argument, nullptr, kAudioIn},
                                 {"audio-out", required_argument, nullptr, kAudioOut},
                                 {"mark", required_argument, nullptr, kMark},
                                 {"shift", required_argument, nullptr, kShift},
                                 {"reverse", no_argument, nullptr, kReverse},
                                 {"squelch", required_argument, nullptr, kSquelch},
                                 {"ptt", required_argument, nullptr, kPtt},
                                 {"search", no_argument, nullptr, kSearch},
                                 {"channel", required_argument, nullptr, kChannel},
                                 {"list-audio", no_argument, nullptr, kListAudio},
                                 {"fsk-tx", required_argument, nullptr, kFskTx},
                                 {"rig", required_argument, nullptr, kRig},
                                 {"rig-port", required_argument, nullptr, kRigPort},
                                 {"rigctld", required_argument, nullptr, kRigctld},
                                 {"rig-ptt", required_argument, nullptr, kRigPtt},
                                 {"rig-conf", required_argument, nullptr, kRigConf},
                                 {"help", no_argument, nullptr, 'h'},
                                 {"version", no_argument, nullptr, 'V'},
                                 {nullptr, 0, nullptr, 0}};
  std::string afskGiven;       // the first option given that only the afsk unit takes
  std::string rigDetailGiven;  // the first radio option that needs --rig or --rigctld
  bool rigGiven = false, rigctldGiven = false, rigPortGiven = false;
  auto rigOption = [&](bool (*parse)(const std::string&, host::RigOptions&, std::string&)) {
    std::string error;
    if (!parse(optarg, o.rig, error)) Refuse(error);
  };
  for (;;) {
    int longIndex = -1;
    opterr = 0;  // a wrong option gets one line of our own, not getopt's and the whole help
    int c = getopt_long(argc, argv, ":hV", kLong, &longIndex);
    if (c == -1) break;
    const std::string given = longIndex >= 0 ? std::string("--") + kLong[longIndex].name : "";
    if (c >= kAudioIn && c <= kFskTx && afskGiven.empty()) afskGiven = given;
    if ((c == kRigPort || c == kRigPtt || c == kRigConf) && rigDetailGiven.empty()) rigDetailGiven = given;
    switch (c) {
      case kCom1: o.com[0] = optarg; break;
      case kCom2: o.com[1] = optarg; break;
      case kLpt1:
      case kLpt2:
      case kLpt3:
        o.lpt[c - kLpt1] = optarg;
        o.lptGiven[c - kLpt1] = true;
        break;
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
      case kSearch: o.afsk.search = true; break;
      case kPtt: {
        std::string error;
        if (!afsk::ParsePttOption(optarg, o.afsk, error)) {
          std::fprintf(stderr, "ttyterm: %s\n", error.c_str());
          std::exit(2);
        }
        break;
      }
      case kChannel:
        if (!host::ParseAudioChannel(optarg, o.afsk.channel))
          Refuse(std::string("--channel takes left or right, not '") + optarg + "'");
        break;
      case kListAudio: std::fputs(host::ListAudioDevices().c_str(), stdout); std::exit(0);
      case kFskTx: o.fskTx = optarg; break;
      case kRig:
        rigGiven = true;
        rigOption(host::ParseRigModelOption);
        break;
      case kRigPort:
        rigPortGiven = true;
        rigOption(host::ParseRigPortOption);
        break;
      case kRigctld:
        rigctldGiven = true;
        rigOption(host::ParseRigctldOption);
        break;
      case kRigPtt: rigOption(host::ParseRigPttOption); break;
      case kRigConf: rigOption(host::ParseRigConfOption); break;
      case kDir:
        if (*optarg == '\0') {
          std::fputs("ttyterm: --dir needs a folder\n", stderr);
          std::exit(2);
        }
        o.dir = optarg;
        break;
      case 'h': std::fputs(kUsage, stdout); std::exit(0);
      case 'V': std::puts(kVersion); std::exit(0);
      case ':': Refuse(OptionGiven(argv, optopt) + " needs a value; 'ttyterm --help' lists the options");
      default: Refuse("unknown option " + OptionGiven(argv, optopt) + "; 'ttyterm --help' lists the options");
    }
  }
  if (o.afsk.audioIn == "-" || o.afsk.audioOut == "-") {
    Refuse("standard input and output are the screen and keyboard; name an audio file or device");
  }
  if (o.com[0] == "afsk" && o.com[1] == "afsk") Refuse("only one port can have the afsk terminal unit");
  if (!afskGiven.empty() && o.com[0] != "afsk" && o.com[1] != "afsk")
    Refuse(afskGiven + " is for the afsk terminal unit; give --com1 afsk or --com2 afsk as well");
  if (rigGiven && rigctldGiven) Refuse("--rig and --rigctld both name the radio; give one of them");
  if (rigctldGiven && rigPortGiven) Refuse("--rig-port is for --rig; --rigctld names the daemon's own address");
  if (!rigDetailGiven.empty() && !rigGiven && !rigctldGiven)
    Refuse(rigDetailGiven + " needs the radio named by --rig MODEL or --rigctld HOST[:PORT]");
  if (!o.fskTx.empty() && !o.afsk.pttPath.empty()) {
    std::error_code ec;
    if (o.fskTx == o.afsk.pttPath || std::filesystem::equivalent(o.fskTx, o.afsk.pttPath, ec))
      Refuse("--ptt names the --fsk-tx port " + o.fskTx +
             ", whose RTS and DTR already follow Receive and Transmit; leave --ptt out");
  }
  // What follows the options is the command tail, with the leading blank DOS gave it.
  for (int i = optind; i < argc; ++i) o.commandTail += std::string(" ") + argv[i];
  return o;
}

// Opens a device for the driver; false with `error` set to the reason when it cannot be.
bool OpenDevice(platform::SerialDevice& device, const std::string& prefix, std::string& error) {
  try {
    device.Open();
  } catch (const platform::DosError& e) {
    error = prefix + e.detail();
    return false;
  }
  return true;
}

// The software terminal unit, keyed by the radio when there is one and no --ptt line; with
// --fsk-tx it only receives, and the FSK port sends.
std::unique_ptr<platform::SerialDevice> MakeAfskDevice(const Options& o, const platform::TimeSource& time,
                                                       const std::shared_ptr<host::RigWorker>& rig,
                                                       std::string& error) {
  auto radioPtt = [&]() -> std::unique_ptr<platform::Ptt> {
    if (rig && o.afsk.pttPath.empty()) return std::make_unique<host::RigPtt>(rig);
    return nullptr;
  };
  std::unique_ptr<platform::SerialDevice> device;
  if (o.fskTx.empty()) {
    device = std::make_unique<afsk::AfskDevice>(o.afsk, time, radioPtt());
  } else {
    afsk::AfskOptions receive = o.afsk;
    receive.receiveOnly = true;
    receive.pttPath.clear();
    std::unique_ptr<platform::Ptt> ptt = radioPtt();
    if (!ptt && !o.afsk.pttPath.empty()) {
      try {
        ptt = std::make_unique<host::PttLine>(o.afsk.pttPath, o.afsk.pttLine);
      } catch (const platform::DosError& e) {
        error = "push-to-talk " + e.detail();
        return nullptr;
      }
    }
    device = std::make_unique<host::FskDevice>(std::make_unique<afsk::AfskDevice>(receive, time),
                                               std::make_unique<host::TtyDevice>(o.fskTx, time), std::move(ptt), time);
  }
  if (!OpenDevice(*device, "", error)) return nullptr;
  return device;
}

// The device behind a COM port, from its command-line name: "loop" the built-in loop-back
// terminal unit, "afsk" the software terminal unit, anything else a serial device path.
// Returns null with `error` set when the name cannot be used.
std::unique_ptr<platform::SerialDevice> MakeSerialDevice(const std::string& name, const Options& o,
                                                         const platform::TimeSource& time,
                                                         const std::shared_ptr<host::RigWorker>& rig,
                                                         std::string& error) {
  if (name == "loop") return std::make_unique<platform::LoopDevice>(time);
  if (name == "afsk") return MakeAfskDevice(o, time, rig, error);
  // Opened now, so that a wrong path is reported before the screen is taken over; it stays
  // open for the driver.
  auto device = std::make_unique<host::TtyDevice>(name, time);
  if (!OpenDevice(*device, "cannot open ", error)) return nullptr;
  return device;
}

int Run(int argc, char** argv) {
  Options opts = ParseOptions(argc, argv);
  // Before anything is borrowed: a stop signal from here on runs the clean-up of END.
  host::CatchStopSignals();

  host::HostTime time;

  // The station's files live in the station folder. Printer files named on the command line
  // are where the user meant them, next to the folder the program was started in.
  std::unique_ptr<host::HostFileSystem> files = std::make_unique<host::HostFileSystem>();
  if (!opts.dir.empty()) {
    std::string error;
    files = host::HostFileSystem::InFolder(opts.dir, error);
    if (!files) {
      std::fprintf(stderr, "ttyterm: --dir %s: %s\n", opts.dir.c_str(), error.c_str());
      return 2;
    }
    for (int i = 0; i < 3; ++i) {
      if (opts.lptGiven[i]) opts.lpt[i] = std::filesystem::absolute(opts.lpt[i]).string();
    }
  }

  // The radio, when one is named: the afsk unit keys it and the terminal reads its dial. Like
  // the devices, it is opened before the screen is taken over, so its errors read plainly.
  // From here on every call to it runs on the worker's thread, never on the terminal's loop.
  std::shared_ptr<host::RigWorker> rig;
  std::unique_ptr<platform::RadioInfo> radio;
  if (opts.rig.Wanted()) {
    try {
      rig = std::make_shared<host::RigWorker>(std::make_unique<host::Rig>(opts.rig));
    } catch (const host::RigError& e) {
      std::fprintf(stderr, "ttyterm: %s\n", e.what());
      return 2;
    }
    radio = std::make_unique<host::RigRadioInfo>(rig);
  }

  std::unique_ptr<platform::SerialDevice> devices[2];
  for (int i = 0; i < 2; ++i) {
    std::string error;
    devices[i] = MakeSerialDevice(opts.com[i], opts, time, rig, error);
    if (!devices[i]) {
      std::fprintf(stderr, "ttyterm: --com%d %s: %s\n", i + 1, opts.com[i].c_str(), error.c_str());
      return 2;
    }
  }

  // Without a screen it can drive, the program ends before anything else is borrowed; the
  // devices opened above are given back as they go out of scope.
  std::unique_ptr<host::CursesTerminal> curses;
  try {
    curses = std::make_unique<host::CursesTerminal>();
  } catch (const std::exception& e) {
    std::fprintf(stderr, "ttyterm: %s\n", e.what());
    return 2;
  }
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
  platform::Machine machine(cfg, time, *files, curses.get());
  machine.SetStopSource(host::StopSignal);
  machine.screen().SetRenderer(curses.get());
  for (int i = 0; i < 2; ++i) machine.AttachDevice(i + 1, std::move(devices[i]));
  machine.SetRadio(radio.get());

  term::Terminal t(machine);
  t.run.commandTail = opts.commandTail;

  std::string report;
  int status = term::RunStation(t, report);
  // The radio lets go of the transmitter before anything else: a release it does not confirm
  // in time is an error, whatever ended the program.
  const std::string unreleased = rig ? rig->Finish(kReleaseWaitMs) : std::string();
  machine.screen().SetRenderer(nullptr);
  curses->End();
  if (!report.empty()) std::fprintf(stderr, "ttyterm: %s\n", report.c_str());
  if (!unreleased.empty()) {
    std::fprintf(stderr, "ttyterm: %s; the transmitter may still be keyed\n", unreleased.c_str());
    status = 1;
  }
  return status;
}

}  // namespace

// Whatever escapes the station's own handling (memory running out while setting up, say) ends
// the program with a message and status 1, the screen given back first as the objects go.
int main(int argc, char** argv) {
  try {
    return Run(argc, argv);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "ttyterm: %s\n", e.what());
  } catch (...) {
    std::fputs("ttyterm: an unexpected error\n", stderr);
  }
  return 1;
}
