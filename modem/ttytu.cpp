// ttytu: the software terminal unit on the command line. `decode` turns RTTY audio into text,
// `encode` turns text into RTTY audio, optionally through a simulated radio path.
#include <getopt.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <exception>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "host/audio.h"
#include "host/host_time.h"
#include "host/stop_signals.h"
#include "modem/acquisition.h"
#include "modem/ita2.h"
#include "modem/modem.h"
#include "modem/passband_decoder.h"
#include "modem/resampler.h"
#include "modem/sample_rate.h"
#include "sim/channel.h"
#include "version.h"

namespace {

// -V prints this alone; TTY_VERSION has to expand to a string literal for the two to join at
// compile time.
constexpr const char* kVersion = "ttytu " TTY_VERSION;
// decode --all: the width at which a line without line ends is broken (at a space).
constexpr std::size_t kAllLineWidth = 64;

// Printed by -h/--help on standard output. The ranges it states (baud 10 to 1200, bits 5, 7 or 8,
// stop 1, 1.5 or 2, lead 0 to 60, selective 0 to 50 Hz) are the ones Parse enforces, so a change
// to one side needs the other.
constexpr const char* kHelp = R"(Usage: ttytu decode [OPTIONS] [FILE.wav|-|ALSA-DEVICE]
       ttytu encode [OPTIONS] [TEXTFILE|-] -o OUT.wav|-|ALSA-DEVICE

Software RTTY terminal unit (AFSK). decode prints the text received in an audio
file, on standard input (a WAV stream) or from an ALSA capture device; encode
writes text as audio.

Frame and tones (both directions)
  -b, --baud RATE       speed in baud (default 45.45); a rate within 1.5 % of a
                        telegraph speed is taken as that speed (46 as 45.45, 57
                        as 56.88, 74 as 74.2)
      --bits N          5 (Baudot, ITA2 with US figures; 1.5 stop bits), 7 or 8
                        (ASCII) (default 5)
      --stop N          stop bits: 1, 1.5 or 2 (default 1.5 for Baudot, 1 for
                        ASCII)
  -m, --mark HZ         mark tone (default 2125)
  -s, --shift HZ        shift: space = mark + shift (default 170)
  -r, --reverse         mark and space swapped on the air
decode
      --squelch DB      deliver characters only with the signal this far above
                        the noise in a tone filter's band and its tones keyed
                        at the given speed (default 3; 0 prints whatever is
                        decoded)
      --search          with no signal locked on the given tones, tune to the
                        strongest RTTY signal keyed at the given speed in
                        300-3000 Hz (at the given shift and sense) and print
                        what it sent before
      --all             decode every RTTY signal in 300-3000 Hz at once (at the
                        given shift, speed and sense; --mark is not used), each
                        line tagged with its mark tone as [1275 Hz]
      --no-afc          no automatic frequency correction
      --no-usos         stay in figures after a space (default: a space returns
                        to letters)
      --raw             print the received codes, one per line in two hex
                        digits, instead of text
      --channel left|right  the channel of a stereo device or file that carries
                        the signal (default: both channels mixed)
      --list-audio      list the ALSA capture and playback devices and exit
encode
  -o, --output DST      WAV file to write, "-" for standard output, or an ALSA
                        playback device such as 'default' or 'hw:1,0'
                        (required)
      --rate HZ         sample rate (default 48000)
      --lead SECONDS    mark (LTRS for Baudot) before the text, 0 to 60
                        (default 1)
      --mistune HZ      send both tones this far off the given ones
      --speed-error PCT
                        send this many per cent faster (negative: slower) than
                        --baud
encode, the radio path (in this order; levels are relative to the signal as
sent)
      --fade START:LEN  the space tone fades away for LEN seconds from START (a
                        selective fade)
      --fading PATH     two-path fading: good, moderate or poor (ITU-R F.1487:
                        0.5, 1, 2 ms delay; 0.1, 0.5, 1 Hz Doppler spread) or
                        DELAY_MS:SPREAD_HZ
      --selective HZ    mark and space fade independently, each with this
                        Doppler spread
      --drift HZ        the tones move linearly by HZ over the transmission,
                        from HZ/2 below to HZ/2 above
      --interferer HZ:DB
                        another RTTY station, mark at HZ, DB relative to the
                        signal (may be given more than once)
      --impulses RATE:MS:DB
                        clicks MS milliseconds wide, RATE a second on average,
                        DB above the signal
      --snr DB, --noise-db DB
                        white Gaussian noise: signal power over noise power in
                        3 kHz
      --clip DB         clip at DB relative to the clean signal's amplitude
                        (after the noise)
      --level DB        the file DB louder (negative: softer) than usual; what
                        goes beyond full scale is clipped
      --seed N          seed of the noise, fading, clicks and interfering text
                        (default 1)
  -h, --help            this text
  -V, --version         version

Baudot text: letters are sent upper case, LTRS/FIGS inserted as needed, a line
end goes out as CR LF; received CR and LF print as carriage return and line
feed. Exit status: 0 success, 1 runtime failure, 2 usage error.
)";

// Everything Parse gathers from the command line; decode reads only the frame, tone, demodulator,
// channel-selection and output-form fields, and encode reads the rest.
struct Options {
  std::string command;
  // "-" is standard input, for decode's audio as well as for encode's text.
  std::string input = "-";
  // Left empty unless -o is given; Parse refuses encode without it.
  std::string output;
  modem::Frame frame{45.45, 5, 1.5, modem::Parity::None, false};
  // Set only by --stop, so that Parse can choose the default stop length after --bits is known,
  // whatever order the two came in.
  bool stopGiven = false;
  modem::Tones tones;
  modem::DemodulatorOptions demod;
  host::AudioChannel audioChannel = host::AudioChannel::Mixed;
  bool raw = false;
  bool usos = true;
  bool all = false;
  bool search = false;
  // The rate encode writes at; decode takes its rate from the audio itself.
  double rate = 48000;
  double lead = 1.0;
  double mistune = 0;
  double speedErrorPct = 0;
  // The simulated radio path, used only by encode.
  sim::Channel channel;
};

// The longest opening encode makes before the text.
constexpr double kMaxLeadSeconds = 60;

// The option getopt stopped at: a short one by its letter, a long one as typed.
std::string OptionGiven(char** argv, int shortOption) {
  // getopt_long leaves optind just past the argument it last looked at, so the entry before it is
  // the one the user typed.
  const std::string arg = argv[optind - 1];
  // A long option, or an optopt that is not a printable letter, is quoted as typed, since there is
  // no letter to show.
  if (arg.rfind("--", 0) == 0 || !std::isprint(shortOption)) return "'" + arg + "'";
  // A short option is rebuilt from its letter, so "-x" is shown even when it was typed inside a
  // cluster such as "-rx".
  return std::string("-") + static_cast<char>(shortOption);
}

// Kept apart from std::runtime_error so that Run can tell usage mistakes (status 2) from failures
// while running (status 1).
class UsageError : public std::runtime_error {
  using std::runtime_error::runtime_error;
};

// The whole text has to be one finite number. "12abc" stops strtod at 'a' and is refused, an empty
// text leaves end at text, and "inf" or "nan" fail the isfinite test; "1e3" is taken as 1000.
double Number(const char* text, const char* option) {
  char* end = nullptr;
  const double v = std::strtod(text, &end);
  if (end == text || *end != '\0' || !std::isfinite(v))
    throw UsageError(std::string("bad number for ") + option + ": " + text);
  return v;
}

// "A:B:C" as `count` numbers.
std::vector<double> Numbers(const char* text, std::size_t count, const char* option, const char* form) {
  std::vector<double> out;
  std::string rest = text;
  for (std::size_t i = 0; i < count; ++i) {
    const std::size_t colon = rest.find(':');
    // A colon must follow every field but the last, and none may follow the last. With count 2,
    // "3:4" passes, "3" fails on the first field for lacking a colon, and "3:4:5" fails on the
    // second for having one.
    if ((colon == std::string::npos) != (i + 1 == count)) throw UsageError(std::string(option) + " wants " + form);
    out.push_back(Number(rest.substr(0, colon).c_str(), option));
    // The field just read and its colon are dropped, so the next pass starts on the following
    // field.
    if (colon != std::string::npos) rest.erase(0, colon + 1);
  }
  return out;
}

// The three names map to fixed presets; anything else must be two numbers, a delay and a Doppler
// spread.
sim::TwoPath Fading(const char* text) {
  const std::string name = text;
  if (name == "good") return sim::kGood;
  if (name == "moderate") return sim::kModerate;
  if (name == "poor") return sim::kPoor;
  const auto v = Numbers(text, 2, "--fading", "good, moderate, poor or DELAY_MS:SPREAD_HZ");
  // The delay may be 0 to 50 ms inclusive. The spread must lie above 0 and at most 50 Hz, since a
  // zero spread would be no fading at all.
  if (!(v[0] >= 0 && v[0] <= 50 && v[1] > 0 && v[1] <= 50))
    throw UsageError("--fading: delay 0-50 ms, spread above 0 and up to 50 Hz");
  return {v[0], v[1]};
}

Options Parse(int argc, char** argv) {
  // Without even a command there is nothing to parse; argv[1] is read below, so this check has to
  // come first.
  if (argc < 2) throw UsageError("missing command: decode or encode");
  // Long-only options start at 1000, so their codes cannot clash with a short option letter or
  // with the ':' and '?' that getopt_long returns for errors.
  enum {
    kBits = 1000,
    kStop,
    kSquelch,
    kNoAfc,
    kNoUsos,
    kRaw,
    kRate,
    kLead,
    kSnr,
    kSeed,
    kFade,
    kMistune,
    kSpeedError,
    kFading,
    kSelective,
    kDrift,
    kInterferer,
    kImpulses,
    kClip,
    kLevel,
    kAll,
    kSearch,
    kChannel,
    kListAudio
  };
  // "snr" and "noise-db" share kSnr and so set the same field; the table ends with the all-null
  // entry getopt_long needs.
  static const option longOptions[] = {{"baud", required_argument, nullptr, 'b'},
                                       {"bits", required_argument, nullptr, kBits},
                                       {"stop", required_argument, nullptr, kStop},
                                       {"mark", required_argument, nullptr, 'm'},
                                       {"shift", required_argument, nullptr, 's'},
                                       {"reverse", no_argument, nullptr, 'r'},
                                       {"squelch", required_argument, nullptr, kSquelch},
                                       {"no-afc", no_argument, nullptr, kNoAfc},
                                       {"no-usos", no_argument, nullptr, kNoUsos},
                                       {"raw", no_argument, nullptr, kRaw},
                                       {"output", required_argument, nullptr, 'o'},
                                       {"rate", required_argument, nullptr, kRate},
                                       {"lead", required_argument, nullptr, kLead},
                                       {"snr", required_argument, nullptr, kSnr},
                                       {"noise-db", required_argument, nullptr, kSnr},
                                       {"seed", required_argument, nullptr, kSeed},
                                       {"fade", required_argument, nullptr, kFade},
                                       {"mistune", required_argument, nullptr, kMistune},
                                       {"speed-error", required_argument, nullptr, kSpeedError},
                                       {"fading", required_argument, nullptr, kFading},
                                       {"selective", required_argument, nullptr, kSelective},
                                       {"drift", required_argument, nullptr, kDrift},
                                       {"interferer", required_argument, nullptr, kInterferer},
                                       {"impulses", required_argument, nullptr, kImpulses},
                                       {"clip", required_argument, nullptr, kClip},
                                       {"level", required_argument, nullptr, kLevel},
                                       {"all", no_argument, nullptr, kAll},
                                       {"search", no_argument, nullptr, kSearch},
                                       {"help", no_argument, nullptr, 'h'},
                                       {"version", no_argument, nullptr, 'V'},
                                       {"channel", required_argument, nullptr, kChannel},
                                       {"list-audio", no_argument, nullptr, kListAudio},
                                       {nullptr, 0, nullptr, 0}};
  Options o;
  // The command comes first; options may stand before or after the file name.
  const bool hasCommand = argv[1][0] != '-';
  if (hasCommand) {
    o.command = argv[1];
    // Stepping argv on by one makes the command sit where getopt_long expects the program name,
    // which it never parses.
    --argc;
    ++argv;
  }
  // opterr = 0 keeps getopt from printing its own messages. The leading ':' in the option string
  // makes a missing value come back as ':' rather than '?', so the two get different messages.
  opterr = 0;
  int c;
  // GNU getopt_long moves options found after the file name ahead of it, so `decode file.wav
  // --raw` also works; the file name stays behind for optind.
  while ((c = getopt_long(argc, argv, ":b:m:s:ro:hV", longOptions, nullptr)) != -1) {
    switch (c) {
      case 'b': o.frame.baud = Number(optarg, "--baud"); break;
      // Only the integer part is kept; the check for 5, 7 or 8 comes after the loop.
      case kBits: o.frame.dataBits = static_cast<int>(Number(optarg, "--bits")); break;
      case kStop:
        o.frame.stopBits = Number(optarg, "--stop");
        o.stopGiven = true;
        break;
      case 'm': o.tones.markHz = Number(optarg, "--mark"); break;
      case 's': o.tones.shiftHz = Number(optarg, "--shift"); break;
      case 'r': o.tones.reverse = true; break;
      case kSquelch: o.demod.squelchDb = Number(optarg, "--squelch"); break;
      case kAll: o.all = true; break;
      case kSearch: o.search = true; break;
      case kNoAfc: o.demod.afc = false; break;
      case kNoUsos: o.usos = false; break;
      case kRaw: o.raw = true; break;
      case 'o': o.output = optarg; break;
      case kRate: o.rate = Number(optarg, "--rate"); break;
      case kLead: o.lead = Number(optarg, "--lead"); break;
      case kSnr: o.channel.snrDb = Number(optarg, "--snr"); break;
      case kSeed: o.channel.seed = static_cast<std::uint64_t>(Number(optarg, "--seed")); break;
      case kFade: {
        const auto v = Numbers(optarg, 2, "--fade", "START:LENGTH in seconds");
        o.channel.fadeStart = v[0];
        o.channel.fadeLength = v[1];
        break;
      }
      case kMistune: o.mistune = Number(optarg, "--mistune"); break;
      case kSpeedError: o.speedErrorPct = Number(optarg, "--speed-error"); break;
      case kFading: o.channel.twoPath = Fading(optarg); break;
      case kSelective: o.channel.selectiveSpreadHz = Number(optarg, "--selective"); break;
      case kDrift: o.channel.driftHz = Number(optarg, "--drift"); break;
      case kInterferer: {
        const auto v = Numbers(optarg, 2, "--interferer", "MARK_HZ:DB");
        o.channel.interferers.push_back(sim::Interferer{v[0], v[1]});
        break;
      }
      case kImpulses: {
        const auto v = Numbers(optarg, 3, "--impulses", "RATE:MS:DB");
        if (!(v[0] > 0 && v[1] > 0)) throw UsageError("--impulses: rate and width must be positive");
        o.channel.impulses = sim::Impulses{v[0], v[1], v[2]};
        break;
      }
      case kClip: o.channel.clipDb = Number(optarg, "--clip"); break;
      case kLevel: o.channel.levelDb = Number(optarg, "--level"); break;
      case kChannel:
        if (!host::ParseAudioChannel(optarg, o.audioChannel))
          throw UsageError(std::string("--channel takes left or right, not ") + optarg);
        break;
      // These three return at once and skip the command checks below, so `ttytu --help` works
      // without decode or encode.
      case kListAudio: o.command = "list-audio"; return o;
      case 'h': o.command = "help"; return o;
      case 'V': o.command = "version"; return o;
      // ':' means a known option came without its value; any other code, including '?', is an
      // option getopt did not know.
      case ':': throw UsageError(OptionGiven(argv, optopt) + " needs a value");
      default: throw UsageError("unknown option " + OptionGiven(argv, optopt));
    }
  }
  if (!hasCommand) throw UsageError("missing command: decode or encode");
  if (o.command != "decode" && o.command != "encode") throw UsageError("unknown command: " + o.command);
  // At most one argument may be left over, the input; encode's output comes only through -o.
  if (optind < argc) o.input = argv[optind++];
  if (optind < argc) throw UsageError(std::string("unexpected argument: ") + argv[optind]);

  // The range is checked on the value as typed, before it is snapped to a telegraph speed.
  if (!(o.frame.baud >= 10 && o.frame.baud <= 1200)) throw UsageError("--baud must be between 10 and 1200");
  // A rate within 1.5 % of a listed speed becomes the nearest such speed. For example 46 is 1.2 %
  // from 45.45 and becomes 45.45, and 74.9 becomes 75 (0.13 % off) rather than 74.2 (0.9 %). A
  // rate near none of them stays as given.
  o.frame.baud = modem::TelegraphBaud(o.frame.baud);
  if (o.all && o.search) throw UsageError("--all and --search do not go together (--all decodes every signal)");
  if (o.frame.dataBits != 5 && o.frame.dataBits != 7 && o.frame.dataBits != 8)
    throw UsageError("--bits must be 5, 7 or 8");
  // This default waits until all options are read, because --bits may come after --stop.
  if (!o.stopGiven) o.frame.stopBits = o.frame.dataBits == 5 ? 1.5 : 1;
  // Exact comparison works here: 1, 1.5 and 2 are exact in binary, so "1.5" parses to exactly 1.5.
  if (o.frame.stopBits != 1 && o.frame.stopBits != 1.5 && o.frame.stopBits != 2)
    throw UsageError("--stop must be 1, 1.5 or 2");
  if (!(o.tones.markHz > 100 && o.tones.shiftHz > 0)) throw UsageError("--mark and --shift must be positive");
  if (!(o.rate >= 4000 && o.rate <= 192000)) throw UsageError("--rate must be between 4000 and 192000");
  if (!(o.lead >= 0 && o.lead <= kMaxLeadSeconds)) throw UsageError("--lead must be from 0 to 60 seconds");
  if (o.command == "encode" && o.output.empty()) throw UsageError("encode needs -o OUT.wav or -o -");
  // The highest tone sent is mark plus shift, moved by at most the mistune and half the drift.
  // With the defaults, 2125 + 170 = 2295 Hz, well under 24000 at 48000. The check uses --rate even
  // for decode, whose own audio rate is checked later by CheckSampleRate.
  if (o.tones.markHz + o.tones.shiftHz + std::fabs(o.mistune) + std::fabs(o.channel.driftHz) / 2 >= o.rate / 2) {
    throw UsageError("tones above half the sample rate");
  }
  // A speed off by half or more is refused at both ends, so the sent baud stays between 0.5 and
  // 1.5 times the given one.
  if (!(o.speedErrorPct > -50 && o.speedErrorPct < 50)) throw UsageError("--speed-error must be within 50 per cent");
  if (o.channel.selectiveSpreadHz < 0 || o.channel.selectiveSpreadHz > 50)
    throw UsageError("--selective must be 0-50 Hz");
  for (const sim::Interferer& i : o.channel.interferers) {
    // Both tones of each interfering station, its mark and its mark plus the shift, must lie
    // between 0 and half the sample rate.
    if (!(i.markHz > 0 && i.markHz + o.tones.shiftHz < o.rate / 2))
      throw UsageError("--interferer: tones outside 0 to half the sample rate");
  }
  return o;
}

// ---- decode ----

// The audio to decode, its sample rate checked against the tones.
std::unique_ptr<host::AudioSource> OpenReceivedAudio(const Options& o) {
  auto source = host::OpenAudioSource(o.input, 48000, o.audioChannel);
  const std::string what = o.input == "-" ? "standard input" : o.input;
  // An empty answer means the audio's rate can carry the tones; any other text is the reason it
  // cannot, naming the input.
  const std::string refused = modem::CheckSampleRate(source->sampleRate(), o.tones, what);
  if (!refused.empty()) throw std::runtime_error(refused);
  return source;
}

// Reads `source` to its end at the receiver's rate, handing each block to `feed`, the last one
// with what the resampler held back. A capture device with nothing yet is waited for rather
// than spun on.
template <class Feed>
void ReadResampled(host::AudioSource& source, Feed&& feed) {
  // The receiver only ever sees audio at kReceiveRate, whatever the source's rate.
  modem::Resampler resampler(source.sampleRate(), modem::kReceiveRate);
  std::vector<float> buffer(8192), audio;
  while (!source.ended()) {
    const std::size_t n = source.Read(buffer.data(), buffer.size());
    // Zero samples with the source not ended means a capture device has nothing yet. The loop
    // waits up to 100 ms on its descriptor, or 10 ms when it gives none (fd < 0), and then tries
    // again.
    if (n == 0) {
      if (source.ended()) break;
      const int fd = source.PollFd();
      host::WaitReadable(fd, fd >= 0 ? 100 : 10);
      continue;
    }
    // The buffer is emptied before each call, so feed sees only this block's samples.
    audio.clear();
    resampler.Process(buffer.data(), n, audio);
    feed(audio);
  }
  // After the end, the resampler's held-back tail goes out as one last block; feed is called even
  // when that block is empty.
  audio.clear();
  resampler.Flush(audio);
  feed(audio);
}

int Decode(const Options& o) {
  auto source = OpenReceivedAudio(o);
  // The receiver works at one rate, whatever the audio's; with --search it watches the band and
  // retunes itself, without it the band is not looked at.
  modem::Acquisition receiver(modem::kReceiveRate, o.tones, o.frame, o.demod,
                              o.search ? modem::Finding::kSearch : modem::Finding::kOff);
  // The mark last reported, so that a retune by --search is announced once each time it changes.
  double tunedHz = o.tones.MarkOnAir();
  modem::ita2::Decoder baudot(o.usos);
  std::vector<std::uint8_t> codes;
  std::string text;
  // Turns the codes gathered so far into output and flushes it at once. One Baudot decoder lives
  // for the whole run, so a LTRS/FIGS shift carries over from one block to the next.
  auto emit = [&] {
    for (std::uint8_t c : codes) {
      if (o.raw) {
        char line[8];
        // "%02x\n" takes at most three characters and the terminating null, so eight bytes are
        // enough.
        std::snprintf(line, sizeof line, "%02x\n", c);
        text += line;
      } else if (o.frame.dataBits == 5) {
        text += baudot.Add(c);
      } else {
        // 7-bit codes lose their top bit (0xC1 prints as 'A'); 8-bit codes are printed as they
        // came.
        text += static_cast<char>(o.frame.dataBits == 7 ? c & 0x7F : c);
      }
    }
    codes.clear();
    if (!text.empty()) {
      std::fwrite(text.data(), 1, text.size(), stdout);
      std::fflush(stdout);
      text.clear();
    }
  };
  ReadResampled(*source, [&](const std::vector<float>& audio) {
    receiver.Process(audio.data(), audio.size(), codes);
    // Exact comparison is enough here: any new value the receiver reports counts as a retune.
    if (receiver.tones().MarkOnAir() != tunedHz) {
      tunedHz = receiver.tones().MarkOnAir();
      std::fprintf(stderr, "ttytu: tuned to a signal with mark at %.0f Hz\n", tunedHz);
    }
    emit();
  });
  // Characters still inside the receiver when the audio ends are collected before the last emit.
  receiver.Flush(codes);
  emit();
  return 0;
}

// Every signal in the passband: each one's text gathered into lines, each line printed with the
// signal's mark tone in front when it ends (or the signal does).
int DecodeAll(const Options& o) {
  // Same rate and checks as the single-signal decoder, but every signal is decoded at once.
  auto source = OpenReceivedAudio(o);
  modem::PassbandDecoder decoder(modem::kReceiveRate, o.tones, o.frame, o.demod);
  struct Station {
    modem::ita2::Decoder baudot;
    std::string line;
  };
  // One entry per signal id, holding its own shift state and unfinished line; the entry is erased
  // when the signal ends.
  std::map<int, Station> stations;
  // Every line of a station carries its one tag.
  auto print = [](Station& st, double tagHz) {
    if (st.line.empty()) return;
    // The tag is rounded to whole hertz, so a mark at 1275.4 Hz prints as [1275 Hz].
    std::printf("[%.0f Hz] %s\n", tagHz, st.line.c_str());
    std::fflush(stdout);
    st.line.clear();
  };
  std::vector<modem::PassbandDecoder::Event> events;
  auto emit = [&] {
    for (const auto& e : events) {
      // A new id gets a fresh Baudot decoder; a known one keeps its shift state between events.
      auto [it, fresh] = stations.try_emplace(e.id, Station{modem::ita2::Decoder(o.usos), {}});
      Station& st = it->second;
      for (std::uint8_t c : e.codes) {
        std::string text;
        if (o.raw) {
          char hex[4];
          std::snprintf(hex, sizeof hex, "%02x", c);
          // In raw mode each code becomes a tagged line of its own and replaces whatever text the
          // line held.
          st.line = hex;
          print(st, e.tagHz);
          continue;
        }
        if (o.frame.dataBits == 5) {
          text = st.baudot.Add(c);
        } else {
          text = std::string(1, static_cast<char>(o.frame.dataBits == 7 ? c & 0x7F : c));
        }
        for (char ch : text) {
          // CR is dropped and LF ends the line, so a CR LF pair gives one printed line.
          if (ch == '\r') continue;
          if (ch == '\n') {
            print(st, e.tagHz);
            continue;
          }
          st.line += ch;
          // A station that never sends a line end still gets its text out, a line at a time.
          if (st.line.size() >= kAllLineWidth && ch == ' ') print(st, e.tagHz);
        }
      }
      // The unfinished line is printed before the entry goes; the same id seen later starts over
      // with a fresh decoder.
      if (e.ended) {
        print(st, e.tagHz);
        stations.erase(e.id);
      }
    }
    events.clear();
  };
  ReadResampled(*source, [&](const std::vector<float>& audio) {
    decoder.Process(audio.data(), audio.size(), events);
    emit();
  });
  decoder.Flush(events);
  emit();
  return 0;
}

// ---- encode ----

// The text to send, whole; a folder, or a file that cannot be read, is refused by its name
// (the library's own words for a failed read name nothing).
std::string ReadText(const std::string& name) {
  const std::string what = name == "-" ? "standard input" : name;
  std::error_code ec;
  // The error_code form keeps a missing name from throwing here, so the open below reports it with
  // the system's own reason.
  if (name != "-" && std::filesystem::is_directory(name, ec))
    throw std::runtime_error(what + ": a folder, not a text file");
  std::ifstream file;
  if (name != "-") {
    file.open(name, std::ios::binary);
    if (!file) throw std::runtime_error(what + ": " + std::strerror(errno));
  }
  std::istream& in = name == "-" ? std::cin : file;
  std::string text;
  // An exception thrown while reading is turned into badbit, so the check below gives one message
  // that names the file.
  try {
    text.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  } catch (const std::exception&) {
    in.setstate(std::ios::badbit);
  }
  if (in.bad()) throw std::runtime_error(what + ": cannot be read (a folder, or not a file)");
  return text;
}

// True when the radio path asks for more than white noise and one selective fade: fading,
// drift, interference, clicks, level and clipping work on the whole transmission at once.
bool WholePath(const sim::Channel& c) {
  // Any one of these sends the whole transmission through sim::Apply at the end, in place of the
  // per-block noise and fade below. An --snr or --fade given with any of them is then left to the
  // channel settings.
  return c.twoPath || c.selectiveSpreadHz > 0 || c.driftHz != 0 || !c.interferers.empty() || c.impulses || c.clipDb ||
         c.levelDb != 0;
}

int Encode(const Options& o) {
  const std::string text = ReadText(o.input);
  std::vector<std::uint8_t> codes;
  modem::ita2::Encoder baudot;
  if (o.frame.dataBits == 5) {
    // The Baudot encoder puts in LTRS/FIGS as needed and counts the characters it cannot send.
    for (char c : text) baudot.Add(c, codes);
  } else {
    // 7-bit mode drops each byte's top bit; 8-bit sends bytes unchanged.
    for (char c : text) codes.push_back(static_cast<std::uint8_t>(o.frame.dataBits == 7 ? c & 0x7F : c));
  }
  if (baudot.skipped() > 0)
    std::fprintf(stderr, "ttytu: %d characters have no Baudot code and were left out\n", baudot.skipped());

  modem::Tones sent = o.tones;
  // Moving only the mark moves both tones, since the space is the mark plus the shift.
  sent.markHz += o.mistune;
  modem::Modulator mod(o.rate, sent);
  modem::Frame sentFrame = o.frame;
  // Only the sent frame runs at the wrong speed. A +2 % error makes 45.45 baud go out at 45.459 ×
  // 1.02 ≈ 46.36.
  sentFrame.baud *= 1 + o.speedErrorPct / 100;
  mod.SetFrame(sentFrame);
  const bool whole = WholePath(o.channel);

  // The noise is set against the power of the steady tones (the modulator's amplitude does not
  // change from mark to space), known before the first sample is made.
  std::optional<sim::GaussianNoise> noise;
  double sd = 0, scale = 1;
  // The per-block noise is set up only when the whole path does not handle it.
  if (o.channel.snrDb && !whole) {
    // A second modulator measures the tone's power. Its key-up samples are thrown away, so the
    // mean comes from one second of steady mark only.
    modem::Modulator probe(o.rate, sent);
    std::vector<float> tone;
    probe.KeyUp(tone);
    tone.clear();
    probe.Mark(1.0, tone);
    double power = 0;
    for (float v : tone) power += double(v) * v;
    // The max guards against dividing by zero when no samples are produced.
    power /= double(std::max<std::size_t>(tone.size(), 1));
    const double variance = sim::NoiseVarianceForSnr(power, *o.channel.snrDb, o.rate);
    noise.emplace(o.channel.seed);
    // Signal and noise scaled together so that the sum stays inside the 16-bit range.
    scale = std::min(1.0, 0.25 / std::sqrt(power + variance));
    sd = std::sqrt(variance);
  }
  std::optional<sim::ToneFade> fade;
  // The fade works on the space tone's frequency as sent, mistune included.
  if (o.channel.fadeLength > 0 && !whole) fade.emplace(sent.SpaceOnAir(), o.rate);

  // The audio goes out as it is made, a block at a time, so that memory stays small whatever
  // the length of the text and a reader of standard output hears it at once. A simulated radio
  // path with fading, drift, interference, clicks or clipping needs the whole transmission
  // first: those test files are made in memory.
  auto sink = host::OpenAudioSink(o.output, o.rate, o.audioChannel);
  // Blocks are written once at least this many samples have gathered.
  constexpr std::size_t kBlock = 16384;
  std::vector<float> audio;
  // The running sample count gives each sample its absolute time for the fade.
  std::size_t made = 0;  // samples written so far
  // With whole set, nothing leaves until the final call, which passes the entire transmission to
  // sim::Apply. Otherwise a block goes out once it reaches kBlock, or at the end whatever its
  // size.
  auto write = [&](bool all) {
    if (whole && !all) return;
    if (audio.size() < kBlock && !all) return;
    if (whole) {
      sim::Apply(o.channel, audio, o.rate, sent, o.frame);
    } else {
      for (std::size_t i = 0; i < audio.size(); ++i) {
        if (fade) {
          // A selective fade: the space tone sinks to nothing and comes back, over fadeLength seconds.
          const double t = (double(made + i) / o.rate - o.channel.fadeStart) / o.channel.fadeLength;
          const double depth = (t > 0 && t < 1) ? std::pow(std::sin(3.14159265358979 * t), 2) : 0.0;
          audio[i] = fade->Apply(audio[i], depth);
        }
        // Noise is added first, then signal and noise are scaled together and clipped to ±1.
        if (noise) audio[i] = static_cast<float>(std::clamp((audio[i] + sd * noise->Next()) * scale, -1.0, 1.0));
      }
    }
    sink->Write(audio.data(), audio.size());
    made += audio.size();
    audio.clear();
  };

  // Key-up comes first, so the opening and the text follow it.
  mod.KeyUp(audio);
  // The opening: LTRS characters for Baudot (what a teleprinter sends), plain mark for ASCII.
  if (o.frame.dataBits == 5) {
    // Only whole LTRS frames are sent, as many as fit in the lead; the 1e-9 keeps a rounding error
    // from dropping the last one. With a frame of 0.165 s, a lead of 1 s gives six frames; a lead
    // of 0 gives none.
    const double frameSeconds = sentFrame.BitsPerFrame() / sentFrame.baud;
    for (double t = 0; t + frameSeconds <= o.lead + 1e-9; t += frameSeconds) {
      mod.Character(modem::ita2::kBaudotLtrs, audio);
      write(false);
    }
  } else {
    // The ASCII opening is plain mark in pieces of at most one second, the last one shorter: a
    // lead of 2.5 gives 1, 1 and 0.5 s.
    for (double t = 0; t < o.lead; t += 1.0) {
      mod.Mark(std::min(1.0, o.lead - t), audio);
      write(false);
    }
  }
  for (std::uint8_t c : codes) {
    mod.Character(c, audio);
    write(false);
  }
  // A short mark after the text, then key-down; the final write(true) sends everything still held.
  mod.Mark(0.2, audio);
  mod.KeyDown(audio);
  write(true);
  // Drain runs before returning, after everything has been written to the sink.
  sink->Drain();
  return 0;
}

int Run(int argc, char** argv) {
  // A recording written past the file-size limit fails as a write error, not by a signal.
  host::IgnoreFileSizeSignal();
  Options options;
  try {
    // Usage errors print a hint to --help and end with status 2, before any file is opened.
    options = Parse(argc, argv);
  } catch (const UsageError& e) {
    std::fprintf(stderr, "ttytu: %s; 'ttytu --help' lists the options\n", e.what());
    return 2;
  }
  if (options.command == "help") {
    std::fputs(kHelp, stdout);
    return 0;
  }
  if (options.command == "version") {
    std::puts(kVersion);
    return 0;
  }
  // Listing devices needs no command and no input.
  if (options.command == "list-audio") {
    std::fputs(host::ListAudioDevices().c_str(), stdout);
    return 0;
  }
  if (options.command == "encode") {
    // Never over the text being read, nor over a file that is not a recording.
    const std::string refused = host::CheckAudioOutput(options.output, options.input);
    if (!refused.empty()) {
      std::fprintf(stderr, "ttytu: %s\n", refused.c_str());
      return 2;
    }
  }
  // Failures while running, such as unreadable input or a refused sample rate, end with status 1.
  try {
    if (options.command == "encode") return Encode(options);
    return options.all ? DecodeAll(options) : Decode(options);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "ttytu: %s\n", e.what());
    return 1;
  }
}

}  // namespace

// Whatever goes wrong ends the program with a message and status 1, never with an uncaught
// exception (memory running out included).
int main(int argc, char** argv) {
  // Anything Run did not catch itself, including exceptions that are not std::exception, ends here
  // with status 1.
  try {
    return Run(argc, argv);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "ttytu: %s\n", e.what());
  } catch (...) {
    std::fputs("ttytu: an unexpected error\n", stderr);
  }
  return 1;
}
