// Audio sources and sinks: WAV files through libsndfile, a streamed WAV on a pipe, and ALSA
// capture and playback devices opened non-blocking in the formats they offer.
#include "host/audio.h"

#include <alsa/asoundlib.h>
#include <sndfile.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <vector>

#include "host/posix_io.h"

namespace host {
namespace {

// Compares the last four characters after lowering their case, so "TAKE.WAV" and "x.Wav" match; a
// name shorter than four characters never does.
bool EndsWithWav(const std::string& name) {
  if (name.size() < 4) return false;
  std::string tail = name.substr(name.size() - 4);
  for (char& c : tail) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return tail == ".wav";
}

// True only when stat succeeds and the path is a regular file; a missing path, a directory or a
// device node give false.
bool IsRegularFile(const std::string& name) {
  struct stat st {};
  return ::stat(name.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// ALSA reports every failure on stderr as well, which would scribble over the screen; the
// failures reach the caller as exceptions instead.
void IgnoreAlsaMessage(const char*, int, const char*, int, const char*, ...) {}
// The handler is set for the whole process; it is set again before each open and before listing
// devices.
void QuietAlsa() { snd_lib_error_set_handler(IgnoreAlsaMessage); }

// ---- WAV file in ----

class WavSource : public AudioSource {
 public:
  // "-" means standard input; sf_open_fd with a close flag of 0 leaves descriptor 0 open when the
  // file is closed.
  WavSource(const std::string& name, AudioChannel channel) {
    const bool stdinput = name == "-";
    file_ = stdinput ? sf_open_fd(STDIN_FILENO, SFM_READ, &info_, 0) : sf_open(name.c_str(), SFM_READ, &info_);
    if (!file_) {
      // With a null handle sf_strerror gives the message of the last failed open.
      throw std::runtime_error((stdinput ? std::string("standard input") : name) + ": " + sf_strerror(nullptr));
    }
    // The file is closed here because the destructor never runs when a constructor throws.
    if (info_.channels < 1 || info_.samplerate <= 0) {
      sf_close(file_);
      throw std::runtime_error(name + ": no audio in this file");
    }
    // pick_ stays -1 (mix every channel) for mono files and for Mixed; Right takes index 1, which
    // exists because there are at least two channels.
    if (info_.channels >= 2 && channel != AudioChannel::Mixed) pick_ = channel == AudioChannel::Left ? 0 : 1;
  }
  ~WavSource() override { sf_close(file_); }
  double sampleRate() const override { return info_.samplerate; }
  bool ended() const override { return ended_; }

  // Returns frames, one mono float each; once a read yields none, ended_ stays set and every later
  // call returns 0 without touching the file.
  std::size_t Read(float* samples, std::size_t max) override {
    if (ended_ || max == 0) return 0;
    const auto channels = static_cast<std::size_t>(info_.channels);
    // Mono frames are the samples themselves, so they go straight into the caller's buffer.
    if (channels == 1) {
      const sf_count_t n = ReadFrames(samples, max);
      if (n <= 0) ended_ = true;
      return n > 0 ? static_cast<std::size_t>(n) : 0;
    }
    // Several channels are mixed down to one, unless one was chosen.
    frames_.resize(max * channels);
    const sf_count_t n = ReadFrames(frames_.data(), max);
    if (n <= 0) {
      ended_ = true;
      return 0;
    }
    // Example: the stereo frame (0.5, -0.25) mixes to 0.125; with Left picked it gives 0.5.
    for (std::size_t i = 0; i < static_cast<std::size_t>(n); ++i) {
      if (pick_ >= 0) {
        samples[i] = frames_[i * channels + static_cast<std::size_t>(pick_)];
        continue;
      }
      float sum = 0;
      for (std::size_t c = 0; c < channels; ++c) sum += frames_[i * channels + c];
      samples[i] = sum / static_cast<float>(channels);
    }
    return static_cast<std::size_t>(n);
  }

 private:
  // Up to `max` frames as floats, every channel. 16-bit files, the usual kind, are read as they
  // are stored and scaled here, where the loop runs lanes-wide: the same values as libsndfile's
  // own conversion (a sample over 32768), for less.
  sf_count_t ReadFrames(float* out, std::size_t max) {
    // Every other sample format goes through libsndfile's own float conversion.
    if ((info_.format & SF_FORMAT_SUBMASK) != SF_FORMAT_PCM_16)
      return sf_readf_float(file_, out, static_cast<sf_count_t>(max));
    const std::size_t channels = static_cast<std::size_t>(info_.channels);
    pcm_.resize(max * channels);
    // n counts frames; count counts values, so a stereo read of 100 frames scales 200 values.
    const sf_count_t n = sf_readf_short(file_, pcm_.data(), static_cast<sf_count_t>(max));
    const std::size_t count = n > 0 ? static_cast<std::size_t>(n) * channels : 0;
    using Pcm8 = std::int16_t __attribute__((vector_size(16)));
    using Float8 = float __attribute__((vector_size(32)));
    std::size_t i = 0;
    // Eight 16-bit values (16 bytes) are widened to eight floats (32 bytes) and scaled; memcpy
    // makes no alignment assumption about either buffer. E.g. -32768 becomes -1.0 and 16384
    // becomes 0.5.
    for (; i + 8 <= count; i += 8) {
      Pcm8 v;
      std::memcpy(&v, pcm_.data() + i, sizeof v);
      const Float8 f = __builtin_convertvector(v, Float8) * (1.0f / 32768.0f);
      std::memcpy(out + i, &f, sizeof f);
    }
    // The last values, fewer than eight, scaled the same way.
    for (; i < count; ++i) out[i] = static_cast<float>(pcm_[i]) * (1.0f / 32768.0f);
    return n;
  }

  SF_INFO info_{};
  SNDFILE* file_ = nullptr;
  bool ended_ = false;
  // -1 mixes every channel; 0 or 1 is the one channel taken.
  int pick_ = -1;
  // Scratch buffers kept between calls so each read does not allocate again.
  std::vector<float> frames_;
  std::vector<std::int16_t> pcm_;
};

// ---- WAV file out ----

std::int16_t ToPcm16(float v) {
  // Clamps, then scales by 32767 and rounds halves away from zero: 1.0 gives 32767, -1.0 gives
  // -32767, 0.5 gives 16384 (from 16383.5).
  const float c = std::clamp(v, -1.0f, 1.0f);
  return static_cast<std::int16_t>(std::lround(c * 32767.0f));
}

class WavFileSink : public AudioSink {
 public:
  // With fd >= 0 the file is written on that open descriptor; otherwise `name` is created or
  // overwritten. The header's rate is rounded to whole hertz (44100.4 gives 44100) while rate_
  // keeps the value as given.
  WavFileSink(const std::string& name, double rate, int fd) : rate_(rate) {
    SF_INFO info{};
    info.samplerate = static_cast<int>(std::lround(rate));
    info.channels = 1;
    info.format = SF_FORMAT_WAV | SF_FORMAT_PCM_16;
    file_ = fd >= 0 ? sf_open_fd(fd, SFM_WRITE, &info, 0) : sf_open(name.c_str(), SFM_WRITE, &info);
    if (!file_) throw std::runtime_error(name + ": " + sf_strerror(nullptr));
  }
  ~WavFileSink() override { sf_close(file_); }
  double sampleRate() const override { return rate_; }
  void Write(const float* samples, std::size_t count) override {
    pcm_.resize(count);
    for (std::size_t i = 0; i < count; ++i) pcm_[i] = ToPcm16(samples[i]);
    // A short write throws with libsndfile's message for this file.
    if (sf_write_short(file_, pcm_.data(), static_cast<sf_count_t>(count)) != static_cast<sf_count_t>(count)) {
      throw std::runtime_error(std::string("audio output: ") + sf_strerror(file_));
    }
    // The header's sizes are brought up to date, so the file plays even if the program is killed.
    sf_command(file_, SFC_UPDATE_HEADER_NOW, nullptr, 0);
  }

 private:
  double rate_;
  SNDFILE* file_ = nullptr;
  std::vector<std::int16_t> pcm_;
};

// A WAV stream on a pipe: the header cannot be rewritten, so it states the largest sizes, as
// streaming programs do; readers take the data up to the end of the stream.
class WavPipeSink : public AudioSink {
 public:
  // Builds the 44-byte little-endian header: 12 bytes of RIFF/WAVE, 24 of the fmt chunk, 8 of the
  // data chunk's header.
  WavPipeSink(int fd, double rate) : fd_(fd), rate_(rate) {
    const auto r = static_cast<std::uint32_t>(std::lround(rate));
    std::vector<std::uint8_t> h;
    // Writes the low `bytes` bytes of v, least significant first: put(8000, 4) gives 40 1F 00 00.
    auto put = [&](std::uint32_t v, int bytes) {
      for (int i = 0; i < bytes; ++i) h.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
    };
    auto tag = [&](const char* t) { h.insert(h.end(), t, t + 4); };
    tag("RIFF");
    put(0xFFFFFFFFu, 4);
    tag("WAVE");
    tag("fmt ");
    put(16, 4);
    put(1, 2);  // PCM
    put(1, 2);  // mono
    put(r, 4);
    // Byte rate is rate times two bytes a mono sample: 48000 Hz gives 96000.
    put(r * 2, 4);
    // Block align of two bytes, then 16 bits a sample.
    put(2, 2);
    put(16, 2);
    tag("data");
    put(0xFFFFFFFFu, 4);
    // The header is sent before any sample, so a pipe that fails already makes construction throw.
    Put(h.data(), h.size());
  }
  double sampleRate() const override { return rate_; }
  // Each sample becomes two bytes, low first, whatever the host's byte order; the cast keeps the
  // two's-complement bits, so -1 goes out as FF FF.
  void Write(const float* samples, std::size_t count) override {
    bytes_.resize(count * 2);
    for (std::size_t i = 0; i < count; ++i) {
      const auto v = static_cast<std::uint16_t>(ToPcm16(samples[i]));
      bytes_[2 * i] = static_cast<std::uint8_t>(v & 0xFF);
      bytes_[2 * i + 1] = static_cast<std::uint8_t>(v >> 8);
    }
    Put(bytes_.data(), bytes_.size());
  }

 private:
  void Put(const std::uint8_t* data, std::size_t n) {
    // A nonzero result from WriteAll is taken as an errno value for the message.
    if (int err = WriteAll(fd_, data, n)) throw std::runtime_error(std::string("audio output: ") + std::strerror(err));
  }
  int fd_;
  double rate_;
  std::vector<std::uint8_t> bytes_;
};

// ---- ALSA ----

const char* const kListHint = " (--list-audio shows the devices)";

// Every ALSA failure message ends with the hint pointing at the device list.
std::string AlsaError(const std::string& name, int err) {
  return "audio device " + name + ": " + snd_strerror(err) + kListHint;
}

constexpr unsigned kMinDeviceRate = 8000;
constexpr unsigned kMaxDeviceRate = 192000;

// The sample formats taken as they come, best first; anything else goes through ALSA's plug.
struct SampleFormat {
  snd_pcm_format_t alsa;
  int bytes;
};
// Order is preference: the first format the device passes wins. bytes is the storage per sample,
// so S24_LE holds 24 bits in four bytes and S24_3LE packs them in three.
constexpr SampleFormat kFormats[] = {
    {SND_PCM_FORMAT_FLOAT_LE, 4}, {SND_PCM_FORMAT_S32_LE, 4}, {SND_PCM_FORMAT_S24_LE, 4},
    {SND_PCM_FORMAT_S24_3LE, 3},  {SND_PCM_FORMAT_S16_LE, 2},
};

// A PCM set up for interleaved access at a rate near the one asked for, about 20 ms a period.
struct OpenedPcm {
  snd_pcm_t* pcm = nullptr;
  SampleFormat format{};
  unsigned channels = 1;
  unsigned rate = 0;
  bool plug = false;  // opened again through ALSA's plug layer, which converts
};

// One attempt on `device`; returns 0 or ALSA's error, with `out` set on success.
int TryOpenPcm(const std::string& device, snd_pcm_stream_t stream, double wantedRate, OpenedPcm& out) {
  snd_pcm_t* pcm = nullptr;
  // Non-blocking, so reads and writes return -EAGAIN instead of waiting; Read and Push rely on
  // that to return at once.
  int err = snd_pcm_open(&pcm, device.c_str(), stream, SND_PCM_NONBLOCK);
  if (err < 0) return err;
  snd_pcm_hw_params_t* hw = nullptr;
  snd_pcm_hw_params_alloca(&hw);
  // Closes the half-set-up handle, so no error path leaves a PCM open.
  auto fail = [&](int e) {
    snd_pcm_close(pcm);
    return e;
  };
  if ((err = snd_pcm_hw_params_any(pcm, hw)) < 0) return fail(err);
  if ((err = snd_pcm_hw_params_set_access(pcm, hw, SND_PCM_ACCESS_RW_INTERLEAVED)) < 0) return fail(err);
  const SampleFormat* format = nullptr;
  for (const SampleFormat& f : kFormats) {
    if (snd_pcm_hw_params_test_format(pcm, hw, f.alsa) == 0) {
      format = &f;
      break;
    }
  }
  // None of the listed formats gives -EINVAL, which OpenPcm takes as the cue to retry through the
  // plug layer.
  if (!format) return fail(-EINVAL);
  if ((err = snd_pcm_hw_params_set_format(pcm, hw, format->alsa)) < 0) return fail(err);
  // One channel when the device has it, else the fewest it takes (a USB codec: two).
  unsigned channels = 1;
  // test_channels returns 0 when one channel is allowed; otherwise the device's minimum is read
  // and used.
  if (snd_pcm_hw_params_test_channels(pcm, hw, 1) != 0 && (err = snd_pcm_hw_params_get_channels_min(hw, &channels)) < 0)
    return fail(err);
  if ((err = snd_pcm_hw_params_set_channels(pcm, hw, channels)) < 0) return fail(err);
  // The request is clamped first (4000 asks for 8000), and set_rate_near may then move it to a
  // rate the device has.
  unsigned rate = static_cast<unsigned>(std::lround(std::clamp<double>(wantedRate, kMinDeviceRate, kMaxDeviceRate)));
  if ((err = snd_pcm_hw_params_set_rate_near(pcm, hw, &rate, nullptr)) < 0) return fail(err);
  // A rate the device settles on outside the range also gives -EINVAL and so a plug retry.
  if (rate < kMinDeviceRate || rate > kMaxDeviceRate) return fail(-EINVAL);
  // A period of rate/50 (20 ms) and a buffer of rate/2 (half a second): 960 and 24000 frames at
  // 48000 Hz, both adjustable by the device.
  snd_pcm_uframes_t period = rate / 50;
  snd_pcm_uframes_t buffer = rate / 2;
  if ((err = snd_pcm_hw_params_set_period_size_near(pcm, hw, &period, nullptr)) < 0 ||
      (err = snd_pcm_hw_params_set_buffer_size_near(pcm, hw, &buffer)) < 0 || (err = snd_pcm_hw_params(pcm, hw)) < 0 ||
      (err = snd_pcm_prepare(pcm)) < 0)
    return fail(err);
  // plug is left false here; OpenPcm sets it on the second attempt.
  out = OpenedPcm{pcm, *format, channels, rate};
  return 0;
}

// Opens `name` as it is; a device that offers none of the formats taken here, or no rate in the
// range, is opened again through ALSA's plug layer, which converts.
OpenedPcm OpenPcm(const std::string& name, snd_pcm_stream_t stream, double rate) {
  QuietAlsa();
  OpenedPcm opened;
  int err = TryOpenPcm(name, stream, rate, opened);
  // Only -EINVAL is retried, and never on a name already starting with "plug", so a plug device is
  // not wrapped twice; other errors such as a busy device throw straight away.
  if (err == -EINVAL && name.rfind("plug", 0) != 0) {
    // A backslash goes before each quote and backslash so the name fits inside plug:'...'; hw:1,0
    // becomes plug:'hw:1,0'.
    std::string quoted;
    for (char c : name) {
      if (c == '\'' || c == '\\') quoted += '\\';
      quoted += c;
    }
    if (TryOpenPcm("plug:'" + quoted + "'", stream, rate, opened) == 0) {
      opened.plug = true;
      return opened;
    }
  }
  // When the plug attempt fails too, the error reported is the first attempt's.
  if (err < 0) throw std::runtime_error(AlsaError(name, err));
  return opened;
}

// Decodes one little-endian sample to about -1..1: S32 divides by 2^31, so 0x80000000 gives -1.0.
float SampleToFloat(const std::uint8_t* p, snd_pcm_format_t format) {
  switch (format) {
    case SND_PCM_FORMAT_FLOAT_LE: {
      float f;
      std::memcpy(&f, p, 4);
      return f;
    }
    case SND_PCM_FORMAT_S32_LE: {
      const std::uint32_t u = p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
      const auto v = static_cast<std::int32_t>(u);
      return static_cast<float>(v / 2147483648.0);
    }
    case SND_PCM_FORMAT_S24_LE:
    case SND_PCM_FORMAT_S24_3LE: {
      // Both 24-bit forms read the first three bytes and sign-extend bit 23: FF FF FF gives -1,
      // about -1.19e-7; the fourth byte of an S24_LE slot is not read.
      std::int32_t v = p[0] | (p[1] << 8) | (p[2] << 16);
      if (v & 0x800000) v -= 0x1000000;
      return static_cast<float>(v / 8388608.0);
    }
    default: {
      const auto v = static_cast<std::int16_t>(p[0] | (p[1] << 8));
      return static_cast<float>(v / 32768.0);
    }
  }
}

// Clamps to -1..1 and scales by the format's largest positive value, so 1.0 gives 0x7FFFFFFF in
// S32 and -1.0 gives -32767 in S16; put writes the low bytes of the two's-complement value, so -1
// in three bytes is FF FF FF.
void FloatToSample(float value, std::uint8_t* p, snd_pcm_format_t format) {
  const double v = std::clamp(static_cast<double>(value), -1.0, 1.0);
  auto put = [p](std::int64_t x, int bytes) {
    for (int i = 0; i < bytes; ++i) p[i] = static_cast<std::uint8_t>((static_cast<std::uint64_t>(x) >> (8 * i)) & 0xFF);
  };
  switch (format) {
    case SND_PCM_FORMAT_FLOAT_LE: {
      const float f = static_cast<float>(v);
      std::memcpy(p, &f, 4);
      break;
    }
    case SND_PCM_FORMAT_S32_LE: put(std::llround(v * 2147483647.0), 4); break;
    case SND_PCM_FORMAT_S24_LE: put(std::llround(v * 8388607.0), 4); break;
    case SND_PCM_FORMAT_S24_3LE: put(std::llround(v * 8388607.0), 3); break;
    default: put(std::llround(v * 32767.0), 2); break;
  }
}

// Reads e.g. "hw:1: S16_LE, 2 channels, 48000 Hz", with the plug note after the name when the plug
// layer converts.
std::string Describe(const std::string& name, const OpenedPcm& p) {
  return name + (p.plug ? " (converted by ALSA's plug layer)" : "") + ": " + snd_pcm_format_name(p.format.alsa) + ", " +
         std::to_string(p.channels) + (p.channels == 1 ? " channel, " : " channels, ") + std::to_string(p.rate) + " Hz";
}

// The channel of a frame that carries the radio; -1: all of them.
int ChannelIndex(AudioChannel channel, unsigned channels) {
  // A mono device or Mixed yields -1; otherwise Left is 0 and Right 1.
  if (channels < 2 || channel == AudioChannel::Mixed) return -1;
  return channel == AudioChannel::Left ? 0 : 1;
}

class AlsaSource : public AudioSource {
 public:
  AlsaSource(const std::string& name, double rate, AudioChannel channel) : name_(name) {
    pcm_ = OpenPcm(name, SND_PCM_STREAM_CAPTURE, rate);
    pick_ = ChannelIndex(channel, pcm_.channels);
    pollfd p{};
    // The first poll descriptor is handed out through PollFd for the caller's wait; fd_ stays -1
    // when none is given.
    if (snd_pcm_poll_descriptors(pcm_.pcm, &p, 1) == 1) fd_ = p.fd;
    // Capture starts at once, so samples collect in the device from construction on.
    snd_pcm_start(pcm_.pcm);
  }
  ~AlsaSource() override { snd_pcm_close(pcm_.pcm); }
  double sampleRate() const override { return pcm_.rate; }
  bool ended() const override { return false; }
  bool Paced() const override { return true; }
  int PollFd() const override { return fd_; }
  std::string Description() const override { return Describe(name_, pcm_); }
  std::size_t Read(float* samples, std::size_t max) override {
    const std::size_t frameBytes = pcm_.channels * static_cast<std::size_t>(pcm_.format.bytes);
    // At most 8192 frames a call, which bounds raw_.
    max = std::min<std::size_t>(max, 8192);
    raw_.resize(max * frameBytes);
    snd_pcm_sframes_t n = snd_pcm_readi(pcm_.pcm, raw_.data(), max);
    // Nothing captured yet: with a non-blocking PCM this is no error, just 0 frames.
    if (n == -EAGAIN) return 0;
    if (n < 0) {
      // An overrun (the terminal was busy) or a suspended device: start again.
      if (snd_pcm_recover(pcm_.pcm, static_cast<int>(n), 1) < 0)
        throw std::runtime_error(AlsaError(name_, static_cast<int>(n)));
      // After recovery the stream is only prepared, so capture is started again explicitly.
      snd_pcm_start(pcm_.pcm);
      return 0;
    }
    const auto bytes = static_cast<std::size_t>(pcm_.format.bytes);
    for (std::size_t i = 0; i < static_cast<std::size_t>(n); ++i) {
      const std::uint8_t* frame = raw_.data() + i * frameBytes;
      // The same pick or mix as the WAV reader, per frame of the device's format.
      if (pick_ >= 0) {
        samples[i] = SampleToFloat(frame + static_cast<std::size_t>(pick_) * bytes, pcm_.format.alsa);
        continue;
      }
      float sum = 0;
      for (unsigned c = 0; c < pcm_.channels; ++c) sum += SampleToFloat(frame + c * bytes, pcm_.format.alsa);
      samples[i] = sum / static_cast<float>(pcm_.channels);
    }
    return static_cast<std::size_t>(n);
  }

 private:
  std::string name_;
  OpenedPcm pcm_;
  int pick_ = -1;
  int fd_ = -1;
  std::vector<std::uint8_t> raw_;
};

class AlsaSink : public AudioSink {
 public:
  AlsaSink(const std::string& name, double rate, AudioChannel channel) : name_(name) {
    pcm_ = OpenPcm(name, SND_PCM_STREAM_PLAYBACK, rate);
    pick_ = ChannelIndex(channel, pcm_.channels);
  }
  ~AlsaSink() override { snd_pcm_close(pcm_.pcm); }
  bool Paced() const override { return true; }
  double sampleRate() const override { return pcm_.rate; }
  std::string Description() const override { return Describe(name_, pcm_); }
  void Write(const float* samples, std::size_t count) override {
    // Write never waits: samples join the queue and the device takes what fits.
    queue_.insert(queue_.end(), samples, samples + count);
    Push();
  }
  // Frames still queued here plus the device's own delay; a failing or negative delay counts as
  // none.
  std::size_t Pending() const override {
    const_cast<AlsaSink*>(this)->Push();
    snd_pcm_sframes_t delay = 0;
    if (snd_pcm_delay(pcm_.pcm, &delay) < 0 || delay < 0) delay = 0;
    return queue_.size() + static_cast<std::size_t>(delay);
  }
  void Drain() override {
    // Only called once everything has played; dropping then loses nothing and stops the
    // device from reporting underruns while the transmitter is off.
    if (Pending() != 0) return;
    // Drop stops the stream and discards its buffer; prepare leaves it ready for the next Write.
    snd_pcm_drop(pcm_.pcm);
    snd_pcm_prepare(pcm_.pcm);
  }

 private:
  // Hands the device what fits in its buffer now; the rest waits for the next call.
  void Push() {
    const auto bytes = static_cast<std::size_t>(pcm_.format.bytes);
    const std::size_t frameBytes = pcm_.channels * bytes;
    // Runs until the queue is empty or the device is full (-EAGAIN), in chunks of at most 4096
    // frames.
    while (!queue_.empty()) {
      const std::size_t frames = std::min<std::size_t>(queue_.size(), 4096);
      raw_.assign(frames * frameBytes, 0);  // channels other than the chosen one stay silent
      for (std::size_t i = 0; i < frames; ++i) {
        std::uint8_t* frame = raw_.data() + i * frameBytes;
        for (unsigned c = 0; c < pcm_.channels; ++c) {
          // When mixing, each mono sample goes to every channel; otherwise only the chosen channel
          // is filled.
          if (pick_ < 0 || static_cast<int>(c) == pick_) FloatToSample(queue_[i], frame + c * bytes, pcm_.format.alsa);
        }
      }
      // n may be fewer than frames when the buffer fills partway; only those n leave the queue,
      // and the next pass encodes again from the new front.
      snd_pcm_sframes_t n = snd_pcm_writei(pcm_.pcm, raw_.data(), frames);
      if (n == -EAGAIN) return;
      if (n < 0) {
        // After an underrun or suspend is recovered the same frames are tried again.
        if (snd_pcm_recover(pcm_.pcm, static_cast<int>(n), 1) < 0)
          throw std::runtime_error(AlsaError(name_, static_cast<int>(n)));
        continue;
      }
      queue_.erase(queue_.begin(), queue_.begin() + n);
    }
  }
  std::string name_;
  OpenedPcm pcm_;
  int pick_ = -1;
  std::vector<float> queue_;
  std::vector<std::uint8_t> raw_;
};

// A WAV file is told apart by its first twelve bytes.
bool LooksLikeWav(const std::string& name) {
  // Accepts RIFF, RIFX and RF64 containers with WAVE at offset 8; an unreadable file or one under
  // twelve bytes is no WAV.
  std::FILE* f = std::fopen(name.c_str(), "rb");
  if (!f) return false;
  char head[12] = {};
  const std::size_t n = std::fread(head, 1, sizeof head, f);
  std::fclose(f);
  if (n < sizeof head) return false;
  const std::string riff(head, 4), wave(head + 8, 4);
  return (riff == "RIFF" || riff == "RIFX" || riff == "RF64") && wave == "WAVE";
}

}  // namespace

// Case does not matter; only left and right are accepted, and for anything else `channel` is
// unchanged.
bool ParseAudioChannel(const std::string& text, AudioChannel& channel) {
  std::string t = text;
  for (char& c : t) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  if (t == "left")
    channel = AudioChannel::Left;
  else if (t == "right")
    channel = AudioChannel::Right;
  else
    return false;
  return true;
}

// "-", any name ending in .wav (existing or not) and any existing regular file count as files;
// every other name is taken as an ALSA device.
bool IsAudioFileName(const std::string& name) { return name == "-" || EndsWithWav(name) || IsRegularFile(name); }

std::unique_ptr<AudioSource> OpenAudioSource(const std::string& name, double preferredRate, AudioChannel channel) {
  if (name.empty()) throw std::runtime_error("no audio input named");
  // preferredRate matters only for devices: a file keeps its own rate.
  if (IsAudioFileName(name)) return std::make_unique<WavSource>(name, channel);
  return std::make_unique<AlsaSource>(name, preferredRate, channel);
}

std::unique_ptr<AudioSink> OpenAudioSink(const std::string& name, double sampleRate, AudioChannel channel) {
  if (name.empty()) throw std::runtime_error("no audio output named");
  // A regular file on standard output can be seeked, so its header sizes can be updated; a pipe or
  // terminal gets the streamed header instead.
  if (name == "-") {
    struct stat st {};
    const bool seekable = ::fstat(STDOUT_FILENO, &st) == 0 && S_ISREG(st.st_mode);
    if (seekable) return std::make_unique<WavFileSink>("standard output", sampleRate, STDOUT_FILENO);
    return std::make_unique<WavPipeSink>(STDOUT_FILENO, sampleRate);
  }
  // Files are always written mono, so `channel` is not used for them.
  if (IsAudioFileName(name)) return std::make_unique<WavFileSink>(name, sampleRate, -1);
  return std::make_unique<AlsaSink>(name, sampleRate, channel);
}

// Empty when the output may be written, else a message; "-" and device names are not checked.
std::string CheckAudioOutput(const std::string& output, const std::string& input) {
  if (output == "-" || !IsAudioFileName(output)) return {};
  struct stat out {};
  if (::stat(output.c_str(), &out) != 0) {
    // A new file: its folder must be there to take it.
    const auto slash = output.rfind('/');
    // "take.wav" gives ".", "/take.wav" gives "/", "out/take.wav" gives "out".
    const std::string folder = slash == std::string::npos ? "." : slash == 0 ? "/" : output.substr(0, slash);
    if (::access(folder.c_str(), W_OK) != 0)
      return output + ": cannot make the file there (" + std::strerror(errno) + ")";
    return {};
  }
  struct stat in {};
  // Same device and inode means the same file even under another name or a link, so writing would
  // overwrite the input being read.
  if (!input.empty() && input != "-" && ::stat(input.c_str(), &in) == 0 && in.st_dev == out.st_dev &&
      in.st_ino == out.st_ino)
    return output + " is the audio input as well; name another file for the output";
  if (!S_ISREG(out.st_mode)) return output + " is not a regular file";
  // An existing empty file may be overwritten; a non-empty one must already look like a WAV.
  if (out.st_size > 0 && !LooksLikeWav(output)) return output + " exists and is not a WAV file; it is left as it is";
  if (::access(output.c_str(), W_OK) != 0) return output + ": " + std::strerror(errno);
  return {};
}

std::string ListAudioDevices() {
  QuietAlsa();
  void** hints = nullptr;
  std::string capture, playback;
  // Card -1 asks for the hints of every card.
  if (snd_device_name_hint(-1, "pcm", &hints) == 0 && hints) {
    for (void** h = hints; *h; ++h) {
      char* name = snd_device_name_get_hint(*h, "NAME");
      char* desc = snd_device_name_get_hint(*h, "DESC");
      char* ioid = snd_device_name_get_hint(*h, "IOID");
      if (name) {
        std::string line = "  " + std::string(name) + "\n";
        if (desc) {
          // Descriptions come in two lines: the card, then what the name does with it.
          std::string d = desc;
          for (char& c : d)
            if (c == '\n') c = ';';
          line += "      " + d + "\n";
        }
        // A device with no IOID works both ways and is listed under both headings; "Output" only
        // under playback and "Input" only under capture.
        const std::string io = ioid ? ioid : "";
        if (io != "Output") capture += line;
        if (io != "Input") playback += line;
      }
      // The hint strings are allocated copies owned here; free does nothing with a null pointer.
      std::free(name);
      std::free(desc);
      std::free(ioid);
    }
    snd_device_name_free_hint(hints);
  }
  if (capture.empty()) capture = "  (none)\n";
  if (playback.empty()) playback = "  (none)\n";
  return "Capture devices (--audio-in):\n" + capture + "Playback devices (--audio-out):\n" + playback +
         "A WAV file name (ending in .wav) may stand for either.\n";
}

}  // namespace host
