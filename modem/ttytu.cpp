// ttytu: the software terminal unit on the command line. `decode` turns RTTY audio into text,
// `encode` turns text into RTTY audio, optionally through a simulated radio path.
#include <getopt.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <exception>
#include <fstream>
#include <iostream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "host/audio.h"
#include "host/host_time.h"
#include "modem/dsp.h"
#include "modem/ita2.h"
#include "modem/modem.h"
#include "modem/sample_rate.h"
#include "version.h"

namespace {

constexpr const char* kVersion = "ttytu " TTY_VERSION;

constexpr const char* kHelp = R"(Usage: ttytu decode [OPTIONS] [FILE.wav|-]
       ttytu encode [OPTIONS] [TEXTFILE|-] -o OUT.wav|-

Software RTTY terminal unit (AFSK). decode prints the text received in an audio file, on
standard input (a WAV stream) or from an ALSA capture device; encode writes text as audio.

Frame and tones (both directions)
  -b, --baud RATE       speed in baud (default 45.45)
      --bits N          5 (Baudot, ITA2 with US figures; 1.5 stop bits), 7 or 8 (ASCII) (default 5)
      --stop N          stop bits: 1, 1.5 or 2 (default 1.5 for Baudot, 1 for ASCII)
  -m, --mark HZ         mark tone (default 2125)
  -s, --shift HZ        shift: space = mark + shift (default 170)
  -r, --reverse         mark and space swapped on the air
decode
      --squelch DB      deliver characters only with the signal this far above the noise
      --no-afc          no automatic frequency correction
      --no-usos         stay in figures after a space (default: a space returns to letters)
      --raw             print the received codes, one per line in two hex digits, instead of text
      --channel left|right  the channel of a stereo device or file that carries the signal
                        (default: both channels mixed)
      --list-audio      list the ALSA capture and playback devices and exit
encode
  -o, --output FILE     WAV file to write, "-" for standard output (required)
      --rate HZ         sample rate (default 48000)
      --lead SECONDS    mark (LTRS for Baudot) before the text, 0 to 60 (default 1)
      --snr DB          add white Gaussian noise: signal power over noise power in 3 kHz
      --seed N          noise seed (default 1)
      --fade START:LEN  the space tone fades away for LEN seconds from START (a selective fade)
      --mistune HZ      send both tones this far off the given ones
  -h, --help            this text
  -V, --version         version

Baudot text: letters are sent upper case, LTRS/FIGS inserted as needed, a line end goes out as
CR LF; received CR and LF print as carriage return and line feed. Exit status: 0 success,
1 runtime failure, 2 usage error.
)";

struct Options {
  std::string command;
  std::string input = "-";
  std::string output;
  modem::Frame frame{45.45, 5, 1.5, modem::Parity::None, false};
  bool stopGiven = false;
  modem::Tones tones;
  modem::DemodulatorOptions demod;
  host::AudioChannel channel = host::AudioChannel::Mixed;
  bool raw = false;
  bool usos = true;
  double rate = 48000;
  double lead = 1.0;
  std::optional<double> snrDb;
  unsigned long long seed = 1;
  double fadeStart = -1, fadeLength = 0;
  double mistune = 0;
};

// The longest opening encode makes before the text.
constexpr double kMaxLeadSeconds = 60;

class UsageError : public std::runtime_error {
  using std::runtime_error::runtime_error;
};

double Number(const char* text, const char* option) {
  char* end = nullptr;
  const double v = std::strtod(text, &end);
  if (end == text || *end != '\0' || !std::isfinite(v)) throw UsageError(std::string("bad number for ") + option + ": " + text);
  return v;
}

Options Parse(int argc, char** argv) {
  if (argc < 2) throw UsageError("missing command: decode or encode (see --help)");
  enum { kBits = 1000, kStop, kSquelch, kNoAfc, kNoUsos, kRaw, kRate, kLead, kSnr, kSeed, kFade, kMistune,
         kChannel, kListAudio };
  static const option longOptions[] = {
      {"baud", required_argument, nullptr, 'b'},  {"bits", required_argument, nullptr, kBits},
      {"stop", required_argument, nullptr, kStop}, {"mark", required_argument, nullptr, 'm'},
      {"shift", required_argument, nullptr, 's'}, {"reverse", no_argument, nullptr, 'r'},
      {"squelch", required_argument, nullptr, kSquelch}, {"no-afc", no_argument, nullptr, kNoAfc}, {"no-usos", no_argument, nullptr, kNoUsos},
      {"raw", no_argument, nullptr, kRaw},        {"output", required_argument, nullptr, 'o'},
      {"rate", required_argument, nullptr, kRate}, {"lead", required_argument, nullptr, kLead},
      {"snr", required_argument, nullptr, kSnr},  {"noise-db", required_argument, nullptr, kSnr},
      {"seed", required_argument, nullptr, kSeed}, {"fade", required_argument, nullptr, kFade},
      {"mistune", required_argument, nullptr, kMistune}, {"help", no_argument, nullptr, 'h'},
      {"version", no_argument, nullptr, 'V'},     {"channel", required_argument, nullptr, kChannel},
      {"list-audio", no_argument, nullptr, kListAudio}, {nullptr, 0, nullptr, 0}};
  Options o;
  // The command comes first; options may stand before or after the file name.
  const bool hasCommand = argv[1][0] != '-';
  if (hasCommand) {
    o.command = argv[1];
    --argc;
    ++argv;
  }
  opterr = 0;
  int c;
  while ((c = getopt_long(argc, argv, "b:m:s:ro:hV", longOptions, nullptr)) != -1) {
    switch (c) {
      case 'b': o.frame.baud = Number(optarg, "--baud"); break;
      case kBits: o.frame.dataBits = static_cast<int>(Number(optarg, "--bits")); break;
      case kStop: o.frame.stopBits = Number(optarg, "--stop"); o.stopGiven = true; break;
      case 'm': o.tones.markHz = Number(optarg, "--mark"); break;
      case 's': o.tones.shiftHz = Number(optarg, "--shift"); break;
      case 'r': o.tones.reverse = true; break;
      case kSquelch: o.demod.squelchDb = Number(optarg, "--squelch"); break;
      case kNoAfc: o.demod.afc = false; break;
      case kNoUsos: o.usos = false; break;
      case kRaw: o.raw = true; break;
      case 'o': o.output = optarg; break;
      case kRate: o.rate = Number(optarg, "--rate"); break;
      case kLead: o.lead = Number(optarg, "--lead"); break;
      case kSnr: o.snrDb = Number(optarg, "--snr"); break;
      case kSeed: o.seed = static_cast<unsigned long long>(Number(optarg, "--seed")); break;
      case kFade: {
        const char* colon = std::strchr(optarg, ':');
        if (!colon) throw UsageError("--fade wants START:LENGTH in seconds");
        o.fadeStart = Number(std::string(optarg, static_cast<std::size_t>(colon - optarg)).c_str(), "--fade");
        o.fadeLength = Number(colon + 1, "--fade");
        break;
      }
      case kMistune: o.mistune = Number(optarg, "--mistune"); break;
      case kChannel:
        if (!host::ParseAudioChannel(optarg, o.channel))
          throw UsageError(std::string("--channel takes left or right, not ") + optarg);
        break;
      case kListAudio: o.command = "list-audio"; return o;
      case 'h': o.command = "help"; return o;
      case 'V': o.command = "version"; return o;
      default:
        throw UsageError(std::string("unknown option or missing value: ") + (optind > 0 ? argv[optind - 1] : "?"));
    }
  }
  if (!hasCommand) throw UsageError("missing command: decode or encode (see --help)");
  if (o.command != "decode" && o.command != "encode") throw UsageError("unknown command: " + o.command);
  if (optind < argc) o.input = argv[optind++];
  if (optind < argc) throw UsageError(std::string("unexpected argument: ") + argv[optind]);

  if (!(o.frame.baud >= 10 && o.frame.baud <= 1200)) throw UsageError("--baud must be between 10 and 1200");
  if (o.frame.dataBits != 5 && o.frame.dataBits != 7 && o.frame.dataBits != 8) throw UsageError("--bits must be 5, 7 or 8");
  if (!o.stopGiven) o.frame.stopBits = o.frame.dataBits == 5 ? 1.5 : 1;
  if (o.frame.stopBits != 1 && o.frame.stopBits != 1.5 && o.frame.stopBits != 2) throw UsageError("--stop must be 1, 1.5 or 2");
  if (!(o.tones.markHz > 100 && o.tones.shiftHz > 0)) throw UsageError("--mark and --shift must be positive");
  if (!(o.rate >= 4000 && o.rate <= 192000)) throw UsageError("--rate must be between 4000 and 192000");
  if (!(o.lead >= 0 && o.lead <= kMaxLeadSeconds)) throw UsageError("--lead must be from 0 to 60 seconds");
  if (o.command == "encode" && o.output.empty()) throw UsageError("encode needs -o OUT.wav or -o -");
  if (o.tones.markHz + o.tones.shiftHz + std::fabs(o.mistune) >= o.rate / 2) throw UsageError("tones above half the sample rate");
  return o;
}

// ---- decode ----

int Decode(const Options& o) {
  auto source = host::OpenAudioSource(o.input, 48000, o.channel);
  const std::string what = o.input == "-" ? "standard input" : o.input;
  const std::string refused = modem::CheckSampleRate(source->sampleRate(), o.tones, what);
  if (!refused.empty()) throw std::runtime_error(refused);
  modem::Demodulator demod(source->sampleRate(), o.tones, o.demod);
  demod.SetFrame(o.frame);
  modem::ita2::Decoder baudot(o.usos);
  std::vector<float> buffer(8192);
  std::vector<std::uint8_t> codes;
  std::string text;
  auto emit = [&] {
    for (std::uint8_t c : codes) {
      if (o.raw) {
        char line[8];
        std::snprintf(line, sizeof line, "%02x\n", c);
        text += line;
      } else if (o.frame.dataBits == 5) {
        text += baudot.Add(c);
      } else {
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
  while (!source->ended()) {
    const std::size_t n = source->Read(buffer.data(), buffer.size());
    if (n == 0) {
      if (source->ended()) break;
      // A capture device with nothing yet: wait for it rather than spin.
      const int fd = source->PollFd();
      host::WaitReadable(fd, fd >= 0 ? 100 : 10);
      continue;
    }
    demod.Process(buffer.data(), n, codes);
    emit();
  }
  demod.Flush(codes);
  emit();
  return 0;
}

// ---- encode ----

std::string ReadText(const std::string& name) {
  if (name == "-") return {std::istreambuf_iterator<char>(std::cin), std::istreambuf_iterator<char>()};
  std::ifstream in(name, std::ios::binary);
  if (!in) throw std::runtime_error(name + ": " + std::strerror(errno));
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

int Encode(const Options& o) {
  const std::string text = ReadText(o.input);
  std::vector<std::uint8_t> codes;
  modem::ita2::Encoder baudot;
  if (o.frame.dataBits == 5) {
    for (char c : text) baudot.Add(c, codes);
  } else {
    for (char c : text) codes.push_back(static_cast<std::uint8_t>(o.frame.dataBits == 7 ? c & 0x7F : c));
  }
  if (baudot.skipped() > 0) std::fprintf(stderr, "ttytu: %d characters have no Baudot code and were left out\n", baudot.skipped());

  modem::Tones sent = o.tones;
  sent.markHz += o.mistune;
  modem::Modulator mod(o.rate, sent);
  mod.SetFrame(o.frame);

  // The noise is set against the power of the steady tones (the modulator's amplitude does not
  // change from mark to space), known before the first sample is made.
  std::optional<modem::GaussianNoise> noise;
  double sd = 0, scale = 1;
  if (o.snrDb) {
    modem::Modulator probe(o.rate, sent);
    std::vector<float> tone;
    probe.KeyUp(tone);
    tone.clear();
    probe.Mark(1.0, tone);
    double power = 0;
    for (float v : tone) power += double(v) * v;
    power /= double(std::max<std::size_t>(tone.size(), 1));
    const double variance = modem::NoiseVarianceForSnr(power, *o.snrDb, o.rate);
    noise.emplace(o.seed);
    // Signal and noise scaled together so that the sum stays inside the 16-bit range.
    scale = std::min(1.0, 0.25 / std::sqrt(power + variance));
    sd = std::sqrt(variance);
  }
  std::optional<modem::ToneFade> fade;
  if (o.fadeLength > 0) fade.emplace(sent.SpaceOnAir(), o.rate);

  // The audio goes out as it is made, a block at a time, so that memory stays small whatever
  // the length of the text and a reader of standard output hears it at once.
  auto sink = host::OpenAudioSink(o.output, o.rate, o.channel);
  constexpr std::size_t kBlock = 16384;
  std::vector<float> audio;
  std::size_t made = 0;  // samples written so far
  auto write = [&](bool all) {
    if (audio.size() < kBlock && !all) return;
    for (std::size_t i = 0; i < audio.size(); ++i) {
      if (fade) {
        // A selective fade: the space tone sinks to nothing and comes back, over fadeLength seconds.
        const double t = (double(made + i) / o.rate - o.fadeStart) / o.fadeLength;
        const double depth = (t > 0 && t < 1) ? std::pow(std::sin(3.14159265358979 * t), 2) : 0.0;
        audio[i] = fade->Apply(audio[i], depth);
      }
      if (noise) audio[i] = static_cast<float>(std::clamp((audio[i] + sd * noise->Next()) * scale, -1.0, 1.0));
    }
    sink->Write(audio.data(), audio.size());
    made += audio.size();
    audio.clear();
  };

  mod.KeyUp(audio);
  // The opening: LTRS characters for Baudot (what a teleprinter sends), plain mark for ASCII.
  if (o.frame.dataBits == 5) {
    const double frameSeconds = o.frame.BitsPerFrame() / o.frame.baud;
    for (double t = 0; t + frameSeconds <= o.lead + 1e-9; t += frameSeconds) {
      mod.Character(modem::ita2::kLtrs, audio);
      write(false);
    }
  } else {
    for (double t = 0; t < o.lead; t += 1.0) {
      mod.Mark(std::min(1.0, o.lead - t), audio);
      write(false);
    }
  }
  for (std::uint8_t c : codes) {
    mod.Character(c, audio);
    write(false);
  }
  mod.Mark(0.2, audio);
  mod.KeyDown(audio);
  write(true);
  sink->Drain();
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  Options options;
  try {
    options = Parse(argc, argv);
  } catch (const UsageError& e) {
    std::fprintf(stderr, "ttytu: %s\n", e.what());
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
  try {
    return options.command == "decode" ? Decode(options) : Encode(options);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "ttytu: %s\n", e.what());
    return 1;
  }
}
