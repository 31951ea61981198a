// demod_eval: character error rate of the demodulator over simulated HF conditions (two-path
// Watterson fading, selective fading, clicks, drift and offset, off-speed senders, an interfering
// station, quiet and clipped input, white noise), each made from a seed after a second of noise
// alone, and characters printed from a minute of noise or of a steady carrier; optionally
// minimodem on the same audio, with the CPU time each took. A measuring tool for the decoder.
// Usage: demod_eval [--seed N] [--chars N] [--only NAME] [--minimodem] [--squelch DB]
// DEMOD_EVAL_DUMP=1 prints the sent and decoded text to stderr; DEMOD_EVAL_WAV=PREFIX writes
// each condition's audio to PREFIX_NAME_SNR.wav.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <complex>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <numbers>
#include <sys/resource.h>
#include <string>
#include <vector>

#include "modem/audio.h"
#include "modem/dsp.h"
#include "modem/ita2.h"
#include "modem/modem.h"

namespace {

using cplx = std::complex<double>;
constexpr double kRate = 8000;
constexpr double kCentre = 2210;  // between 2125 and 2295

// The text depends only on `seed`, so each run with the same seed sends the same words. About a
// quarter of the words take 1 to 5 characters from the 13 figures and the rest 1 to 8 letters. A
// newline follows a word once the line's count passes 60, a space otherwise. The loop stops after
// the word that reaches `chars`, so the text can run a few characters past it.
std::string MakeText(std::uint64_t seed, std::size_t chars) {
  modem::GaussianNoise rng(seed);
  const char* letters = "ABCDEFGHIJKLMNOPQRSTUVWXYZ";
  const char* figures = "0123456789-./";
  std::string out;
  std::size_t line = 0;
  while (out.size() < chars) {
    std::string word;
    const bool fig = rng.Uniform() < 0.25;
    const int len = 1 + static_cast<int>(rng.Uniform() * (fig ? 5 : 8)) % (fig ? 5 : 8);
    for (int i = 0; i < len; ++i) word += fig ? figures[int(rng.Uniform() * 13) % 13] : letters[int(rng.Uniform() * 26) % 26];
    line += word.size() + 1;
    out += word;
    if (line > 60) {
      out += '\n';
      line = 0;
    } else {
      out += ' ';
    }
  }
  return out;
}

// Levenshtein distance in two rows of b's length plus one. `row` holds the distances from a's
// first i − 1 characters and `next` those from its first i, and the swap makes `next` the new row.
// For "AB" against "AC" the result is 1, one substitution.
std::size_t EditDistance(const std::string& a, const std::string& b) {
  std::vector<std::size_t> row(b.size() + 1), next(b.size() + 1);
  for (std::size_t j = 0; j <= b.size(); ++j) row[j] = j;
  for (std::size_t i = 1; i <= a.size(); ++i) {
    next[0] = i;
    for (std::size_t j = 1; j <= b.size(); ++j) {
      next[j] = std::min({row[j] + 1, next[j - 1] + 1, row[j - 1] + (a[i - 1] == b[j - 1] ? 0 : 1)});
    }
    std::swap(row, next);
  }
  return row[b.size()];
}

std::string Normalise(std::string s) {
  // Removes every CR and trims newlines and spaces from both ends, so a decoder's extra line ends
  // at the start or end count as no error; spacing inside is compared as it stands.
  s.erase(std::remove(s.begin(), s.end(), '\r'), s.end());
  while (!s.empty() && (s.back() == '\n' || s.back() == ' ')) s.pop_back();
  while (!s.empty() && (s.front() == '\n' || s.front() == ' ')) s.erase(s.begin());
  return s;
}

// Windowed-sinc low-pass, unity gain at DC.
std::vector<double> Lowpass(double cutoffHz, int n) {
  std::vector<double> h(static_cast<std::size_t>(n));
  // fc is the cutoff in cycles per sample (700 Hz gives 0.0875), and `mid` centres the taps so the
  // filter is symmetric with a delay of (n − 1) / 2 samples.
  const double fc = cutoffHz / kRate, mid = (n - 1) / 2.0;
  double sum = 0;
  for (int i = 0; i < n; ++i) {
    const double x = i - mid;
    // At x = 0 the sinc's limit, 2·fc, stands in for the division by zero.
    const double sinc = x == 0 ? 2 * fc : std::sin(2 * std::numbers::pi * fc * x) / (std::numbers::pi * x);
    // Blackman window, tapering the truncated sinc to keep its stopband low.
    const double w = 0.42 - 0.5 * std::cos(2 * std::numbers::pi * i / (n - 1)) + 0.08 * std::cos(4 * std::numbers::pi * i / (n - 1));
    h[std::size_t(i)] = sinc * w;
    sum += sinc * w;
  }
  // Dividing by the tap sum makes the gain at DC exactly one.
  for (double& v : h) v /= sum;
  return h;
}

// Convolution that reads d samples ahead to cancel the symmetric filter's delay, so y[i] lines up
// with x[i]; with 161 taps d is 80. Samples past either end of x count as zero.
std::vector<cplx> Filter(const std::vector<cplx>& x, const std::vector<double>& h) {
  std::vector<cplx> y(x.size());
  const std::size_t d = h.size() / 2;
  for (std::size_t i = 0; i < x.size(); ++i) {
    cplx acc{};
    for (std::size_t k = 0; k < h.size(); ++k) {
      const std::size_t j = i + d;
      if (j >= k && j - k < x.size()) acc += h[k] * x[j - k];
    }
    y[i] = acc;
  }
  return y;
}

// Real passband around kCentre to its analytic baseband and back.
std::vector<cplx> ToBaseband(const std::vector<float>& s) {
  std::vector<cplx> z(s.size());
  // Mixing down by 2210 Hz puts the tones at −85 and +85 Hz. The factor 2 restores the half of a
  // real cosine's amplitude lost to its other image, which the 700 Hz low-pass removes near −4420
  // Hz, so ToPassband's real part gives the input back.
  for (std::size_t i = 0; i < s.size(); ++i) z[i] = 2.0 * s[i] * std::polar(1.0, -2 * std::numbers::pi * kCentre * double(i) / kRate);
  return Filter(z, Lowpass(700, 161));
}
std::vector<float> ToPassband(const std::vector<cplx>& z) {
  std::vector<float> s(z.size());
  // Mixes back up by the same 2210 Hz and keeps the real part, undoing ToBaseband.
  for (std::size_t i = 0; i < z.size(); ++i) s[i] = float((z[i] * std::polar(1.0, 2 * std::numbers::pi * kCentre * double(i) / kRate)).real());
  return s;
}

// A complex Gaussian process of unit power with a Gaussian Doppler spectrum of spread
// `spreadHz` (two standard deviations), one value per audio sample.
std::vector<cplx> FadingGain(std::size_t n, double spreadHz, modem::GaussianNoise& rng) {
  // Gaussian noise at 50 values a second is smoothed by a Gaussian kernel whose width in time,
  // sigmaT, matches the Doppler spread, then interpolated to the audio rate.
  const double slowRate = 50;
  const double sigmaF = spreadHz / 2, sigmaT = 1 / (2 * std::numbers::pi * std::sqrt(2.0) * sigmaF);
  // The kernel reaches 4 sigmaT either side. For a 1 Hz spread, sigmaF is 0.5 and sigmaT about
  // 0.225 s, so half = ceil(45.02) = 46 and there are 93 taps.
  const int half = static_cast<int>(std::ceil(4 * sigmaT * slowRate));
  std::vector<double> h;
  double e = 0;
  for (int k = -half; k <= half; ++k) {
    const double t = k / slowRate;
    h.push_back(std::exp(-t * t / (2 * sigmaT * sigmaT)));
    e += h.back() * h.back();
  }
  // Scaling the taps to unit energy keeps the filtered noise at the power of the white noise.
  for (double& v : h) v /= std::sqrt(e);
  // The 3 spare values, and white's extra h.size(), keep slow[j + 1] and white[i + k] in range at
  // the last audio sample.
  const std::size_t slowN = static_cast<std::size_t>(double(n) / kRate * slowRate) + 3;
  std::vector<cplx> white(slowN + h.size());
  // Dividing by √2 splits the power between the real and imaginary parts.
  for (cplx& w : white) w = cplx(rng.Next(), rng.Next()) / std::sqrt(2.0);
  std::vector<cplx> slow(slowN);
  for (std::size_t i = 0; i < slowN; ++i) {
    cplx acc{};
    for (std::size_t k = 0; k < h.size(); ++k) acc += h[k] * white[i + k];
    slow[i] = acc;
  }
  std::vector<cplx> g(n);
  for (std::size_t i = 0; i < n; ++i) {
    const double p = double(i) / kRate * slowRate;
    const std::size_t j = static_cast<std::size_t>(p);
    const double f = p - double(j);
    // Linear interpolation between neighbouring slow values gives one gain per audio sample.
    g[i] = slow[j] * (1 - f) + slow[j + 1] * f;
  }
  return g;
}

struct Condition {
  std::string name;
  std::vector<double> snrs;
};

double Power(const std::vector<float>& s) {
  double p = 0;
  for (float v : s) p += double(v) * v;
  return p / double(s.size());
}

// `power`: the signal power the SNR refers to.
std::vector<float> Channel(const std::string& name, const std::vector<float>& clean, double power, double snrDb,
                           std::uint64_t seed) {
  // Every impairment and the noise draw on this one generator, seeded per run, so a condition at a
  // given SNR yields the same audio each time.
  modem::GaussianNoise rng(seed);
  std::vector<float> s = clean;
  auto twoPath = [&](double delayMs, double spread) {
    auto z = ToBaseband(clean);
    const auto g1 = FadingGain(z.size(), spread, rng), g2 = FadingGain(z.size(), spread, rng);
    // The second path is delayed by d samples (2 ms is 16) and fades independently of the first.
    // Dividing the sum by √2 keeps two unit-power paths at the input's power on average.
    const auto d = static_cast<std::size_t>(std::lround(delayMs * kRate / 1000));
    std::vector<cplx> out(z.size());
    for (std::size_t i = 0; i < z.size(); ++i) out[i] = (g1[i] * z[i] + (i >= d ? g2[i] * z[i - d] : cplx{})) / std::sqrt(2.0);
    s = ToPassband(out);
  };
  if (name == "poor") twoPath(2, 1);
  if (name == "moderate") twoPath(1, 0.5);
  if (name == "good") twoPath(0.5, 0.1);
  // Shifting up 85 Hz brings the 2125 Hz tone (−85 Hz at baseband) to 0 Hz, where an 85 Hz
  // low-pass keeps it alone. Shifted back, it is the mark part, and the rest (z − m) is faded with
  // its own gain, so mark and space fade independently.
  if (name == "selective") {
    auto z = ToBaseband(clean);
    std::vector<cplx> shifted(z.size());
    for (std::size_t i = 0; i < z.size(); ++i) shifted[i] = z[i] * std::polar(1.0, 2 * std::numbers::pi * 85 * double(i) / kRate);
    auto markPart = Filter(shifted, Lowpass(85, 161));
    const auto gm = FadingGain(z.size(), 0.5, rng), gs = FadingGain(z.size(), 0.5, rng);
    std::vector<cplx> out(z.size());
    for (std::size_t i = 0; i < z.size(); ++i) {
      const cplx m = markPart[i] * std::polar(1.0, -2 * std::numbers::pi * 85 * double(i) / kRate);
      out[i] = gm[i] * m + gs[i] * (z[i] - m);
    }
    s = ToPassband(out);
  }
  if (name == "drift" || name == "offset") {
    auto z = ToBaseband(clean);
    double phase = 0;
    for (std::size_t i = 0; i < z.size(); ++i) {
      // "offset" holds −50 Hz throughout, while "drift" sweeps from −50 Hz at the start to +50 Hz
      // at the end. The phase is accumulated, not taken from hz·t, so the frequency changes
      // without phase jumps.
      const double hz = name == "offset" ? -50 : -50 + 100 * double(i) / double(z.size());
      phase += 2 * std::numbers::pi * hz / kRate;
      z[i] *= std::polar(1.0, phase);
    }
    s = ToPassband(z);
  }
  // The noise is set from `power`, the clean signal's power, so fading moves the signal's level
  // but never the noise.
  const double sd = std::sqrt(modem::NoiseVarianceForSnr(power, snrDb, kRate));
  for (float& v : s) v = static_cast<float>(v + sd * rng.Next());
  if (name == "impulse") {
    // Clicks: 1 ms of noise 30 dB above the signal, 20 a second at random.
    const double clickSd = std::sqrt(power * 1000);
    // 1 ms is 8 samples at 8 kHz.
    const auto len = static_cast<std::size_t>(kRate / 1000);
    for (std::size_t i = 0; i < s.size();) {
      // Exponential gaps with a mean of 8000 / 20 = 400 samples place clicks at random, 20 a
      // second on average.
      i += static_cast<std::size_t>(-std::log(rng.Uniform()) * kRate / 20);
      for (std::size_t k = 0; k < len && i + k < s.size(); ++k) s[i + k] = static_cast<float>(s[i + k] + clickSd * rng.Next());
    }
  }
  return s;
}

std::string Decode(const std::vector<float>& s, const modem::DemodulatorOptions& options) {
  // Default tones, with a frame of 45.45 baud, five data bits, 1.5 stop bits and no parity.
  modem::Demodulator demod(kRate, modem::Tones{}, options);
  demod.SetFrame(modem::Frame{45.45, 5, 1.5, platform::Parity::None, false});
  std::vector<std::uint8_t> codes;
  // The audio goes in blocks of 4096 samples, the last one shorter; Flush then collects any
  // character still held at the end.
  for (std::size_t i = 0; i < s.size(); i += 4096) demod.Process(s.data() + i, std::min<std::size_t>(4096, s.size() - i), codes);
  demod.Flush(codes);
  modem::ita2::Decoder baudot(true);
  std::string text;
  for (std::uint8_t c : codes) text += baudot.Add(c);
  return text;
}

// minimodem's text for the audio, and the CPU time it took (user + system).
std::string Minimodem(const std::vector<float>& s, double* cpu) {
  // The steady clock's count names the temporary file, so runs in a row do not share one.
  const std::string wav = "/tmp/demod_eval_" + std::to_string(std::chrono::steady_clock::now().time_since_epoch().count()) + ".wav";
  {
    // The block ends the sink's lifetime before the command reads the file.
    auto sink = modem::OpenAudioSink(wav, kRate);
    sink->Write(s.data(), s.size());
  }
  std::string cmd = "minimodem --rx -q -f " + wav + " rtty -M 2125 -S 2295 2>/dev/null";
  std::string out;
  // RUSAGE_CHILDREN counts only children that have been waited for. pclose waits, so the reading
  // after it includes the command's CPU time.
  rusage before{}, after{};
  ::getrusage(RUSAGE_CHILDREN, &before);
  if (FILE* p = ::popen(cmd.c_str(), "r")) {
    char buf[4096];
    std::size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
    ::pclose(p);
  }
  ::getrusage(RUSAGE_CHILDREN, &after);
  auto seconds = [](const timeval& t) { return double(t.tv_sec) + 1e-6 * double(t.tv_usec); };
  *cpu = seconds(after.ru_utime) - seconds(before.ru_utime) + seconds(after.ru_stime) - seconds(before.ru_stime);
  // Deletes the temporary file once its text is read.
  std::remove(wav.c_str());
  return out;
}

// Processor time of this process; the two readings are taken around Decode only.
double CpuSeconds() { return double(std::clock()) / CLOCKS_PER_SEC; }

}  // namespace

int main(int argc, char** argv) {
  std::uint64_t seed = 16;
  std::size_t chars = 2443;
  std::string only;
  bool withMinimodem = false;
  modem::DemodulatorOptions options;
  // An unknown argument, or an option without its value, prints the usage and exits with 2.
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    if (a == "--seed" && i + 1 < argc) seed = std::strtoull(argv[++i], nullptr, 10);
    else if (a == "--chars" && i + 1 < argc) chars = std::strtoull(argv[++i], nullptr, 10);
    else if (a == "--only" && i + 1 < argc) only = argv[++i];
    else if (a == "--squelch" && i + 1 < argc) options.squelchDb = std::strtod(argv[++i], nullptr);
    else if (a == "--minimodem") withMinimodem = true;
    else {
      std::fprintf(stderr, "usage: demod_eval [--seed N] [--chars N] [--only NAME] [--squelch DB] [--minimodem]\n");
      return 2;
    }
  }
  const std::string text = MakeText(seed, chars);
  // Only the first 30 characters are shown.
  if (std::getenv("DEMOD_EVAL_DUMP")) std::fprintf(stderr, "sent: %s\n", text.substr(0, 30).c_str());
  std::vector<std::uint8_t> codes;
  modem::ita2::Encoder enc;
  for (char c : text) enc.Add(c, codes);
  // A second of silence (noise only, once the channel adds it), then the transmission: LTRS
  // for 22 characters' time and the text. `speed`: the sender's speed against 45.45 baud.
  auto transmit = [&](const std::vector<std::uint8_t>& sent, double speed, const modem::Tones& tones) {
    modem::Modulator mod(kRate, tones);
    mod.SetFrame(modem::Frame{45.45 * speed, 5, 1.5, platform::Parity::None, false});
    // One second of zero samples before keying, which the channel fills with noise.
    std::vector<float> out(static_cast<std::size_t>(kRate), 0.0f);
    mod.KeyUp(out);
    // 22 LTRS characters before the text let the decoder find the character timing.
    for (int i = 0; i < 22; ++i) mod.Character(modem::ita2::kLtrs, out);
    for (std::uint8_t c : sent) mod.Character(c, out);
    // 0.2 s of mark follows the text before key-down.
    mod.Mark(0.2, out);
    mod.KeyDown(out);
    // The level is scaled to a tenth; the carrier conditions use the same 0.1 amplitude.
    for (float& v : out) v *= 0.1f;
    return out;
  };
  const std::vector<float> clean = transmit(codes, 1.0, modem::Tones{});
  // The average runs over all of `clean`, including the silent second, and every condition's SNR
  // refers to it.
  const double cleanPower = Power(clean);
  // Another station on 1700/1870 Hz as strong as this one, sending other text.
  std::vector<std::uint8_t> otherCodes;
  modem::ita2::Encoder otherEnc;
  // seed + 1 makes the interfering text differ from the sent one.
  for (char c : MakeText(seed + 1, chars)) otherEnc.Add(c, otherCodes);
  const std::vector<float> other = transmit(otherCodes, 1.0, modem::Tones{1700, 170, false});

  // Each name lists the SNRs it runs at. Only seven names pick a channel in Channel; the others
  // change the input or the level and pass through the white channel.
  const std::vector<Condition> conditions = {
      {"white", {-10, -7.3, -6}},  {"poor", {20, 10}},       {"moderate", {20, 10}},     {"good", {10, 6}},
      {"selective", {6, 2, 0}},    {"impulse", {6, 0, -2}}, {"drift", {6, 0, -2}}, {"offset", {6}},
      {"slow", {6, 0, -2}},        {"fast", {6, 0, -2}},    {"interference", {6, 0, -2}},
      {"quiet", {6, 0, -2}},       {"clipped", {6, 0, -2}},
      {"noise", {0}},              {"carrier", {20, 0}},    {"midcarrier", {20, 0}}};
  std::printf("demod_eval: %zu characters, 45.45 Bd, 170 Hz, 8 kHz, seed %llu%s\n", text.size(),
              static_cast<unsigned long long>(seed), options.squelchDb > 0 ? " (squelch)" : "");
  std::printf("%-10s %6s %9s %9s %9s %9s\n", "condition", "SNR dB", "ours CER", "cpu s", withMinimodem ? "minimodem" : "", withMinimodem ? "cpu s" : "");
  // Sums the CER of the runs that send text.
  double total = 0;
  for (const Condition& c : conditions) {
    if (!only.empty() && only != c.name) continue;
    for (double snr : c.snrs) {
      // Noise alone, or a steady carrier (on the mark tone, or between the tones) in noise, for
      // a minute: the count of characters printed, not an error rate.
      const bool nothingSent = c.name == "noise" || c.name.ends_with("carrier");
      std::vector<float> none;
      if (nothingSent) {
        // 60 s at 8 kHz is 480000 samples. For "noise" they stay zero, so only the channel's noise
        // reaches the decoder.
        none.assign(static_cast<std::size_t>(60 * kRate), 0.0f);
        // 2125 Hz for "carrier", and 2210 Hz, midway between the tones, for "midcarrier".
        const double hz = c.name == "carrier" ? 2125 : 2210;
        if (c.name != "noise") {
          for (std::size_t i = 0; i < none.size(); ++i) none[i] = 0.1f * float(std::sin(2 * std::numbers::pi * hz * double(i) / kRate));
        }
      }
      std::vector<float> input = nothingSent ? none : clean;
      // Sent at 0.98 and 1.02 times 45.45 baud (44.54 and 46.36), while Decode stays at 45.45.
      if (c.name == "slow" || c.name == "fast") input = transmit(codes, c.name == "slow" ? 0.98 : 1.02, modem::Tones{});
      if (c.name == "interference") {
        // Adds only over the shorter of the two signals.
        for (std::size_t i = 0; i < input.size() && i < other.size(); ++i) input[i] += other[i];
      }
      const std::string channel = c.name == "drift" || c.name == "offset" || c.name == "poor" || c.name == "moderate" ||
                                          c.name == "good" || c.name == "selective" || c.name == "impulse"
                                      ? c.name
                                      : "white";
      // SNR −7.3 adds size_t(−73 + 500) = 427 to the seed. std::hash of a string is not fixed
      // across standard libraries, so a seed can give other audio in another build.
      auto s = Channel(channel, input, cleanPower, snr, seed * 1000 + std::hash<std::string>{}(c.name) % 997 + std::size_t(snr * 10 + 500));
      // Levels: 60 dB below the usual, or so loud that the sound card clips at a third of the peaks.
      if (c.name == "quiet") {
        // An amplitude factor of 0.001 is −60 dB.
        for (float& v : s) v *= 0.001f;
      }
      if (c.name == "clipped") {
        float peak = 0;
        for (float v : s) peak = std::max(peak, std::fabs(v));
        // Clamping at a third of the peak flattens every sample louder than that.
        for (float& v : s) v = std::clamp(v, -peak / 3, peak / 3);
      }
      if (const char* wav = std::getenv("DEMOD_EVAL_WAV")) {
        // The name takes int(snr), so −7.3 writes "_-7".
        auto sink = modem::OpenAudioSink(std::string(wav) + "_" + c.name + "_" + std::to_string(int(snr)) + ".wav", kRate);
        sink->Write(s.data(), s.size());
      }
      const double t0 = CpuSeconds();
      const std::string ours = Decode(s, options);
      const double t1 = CpuSeconds();
      if (std::getenv("DEMOD_EVAL_DUMP")) {
        std::fprintf(stderr, "---- %s %.1f\n%s\n", c.name.c_str(), snr, ours.c_str());
      }
      // CER is the edit distance over the sent text's length, after Normalise on both; 24 edits
      // over 2400 characters gives 1.00%. Runs that send nothing compute it but do not print it.
      const double cer = double(EditDistance(Normalise(text), Normalise(ours))) / double(Normalise(text).size());
      if (nothingSent) {
        // Characters decoded from noise or a carrier, where any output is an error.
        std::printf("%-10s %6.1f %6zu ch %9.3f", c.name.c_str(), snr, Normalise(ours).size(), t1 - t0);
      } else {
        total += cer;
        std::printf("%-10s %6.1f %8.2f%% %9.3f", c.name.c_str(), snr, 100 * cer, t1 - t0);
      }
      if (withMinimodem) {
        double cpu = 0;
        const std::string theirs = Minimodem(s, &cpu);
        const double mcer = double(EditDistance(Normalise(text), Normalise(theirs))) / double(Normalise(text).size());
        if (nothingSent) {
          std::printf(" %6zu ch %9.3f", Normalise(theirs).size(), cpu);
        } else {
          std::printf(" %8.2f%% %9.3f", 100 * mcer, cpu);
        }
      }
      std::printf("\n");
      std::fflush(stdout);
    }
  }
  // A sum over the runs that send text, not an average.
  std::printf("sum of CER %.2f%%\n", 100 * total);
  return 0;
}
