// Audio sources and sinks: WAV files through libsndfile, a streamed WAV on a pipe, and ALSA
// capture and playback devices opened non-blocking.
#include "host/audio.h"

#include <alsa/asoundlib.h>
#include <sndfile.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <stdexcept>
#include <vector>

#include "host/posix_io.h"

namespace host {
namespace {

bool EndsWithWav(const std::string& name) {
  if (name.size() < 4) return false;
  std::string tail = name.substr(name.size() - 4);
  for (char& c : tail) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return tail == ".wav";
}

bool IsRegularFile(const std::string& name) {
  struct stat st {};
  return ::stat(name.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

bool IsFileName(const std::string& name) { return name == "-" || EndsWithWav(name) || IsRegularFile(name); }

// ALSA reports every failure on stderr as well, which would scribble over the screen; the
// failures reach the caller as exceptions instead.
void IgnoreAlsaMessage(const char*, int, const char*, int, const char*, ...) {}
void QuietAlsa() { snd_lib_error_set_handler(IgnoreAlsaMessage); }

// ---- WAV file in ----

class WavSource : public AudioSource {
 public:
  explicit WavSource(const std::string& name) {
    const bool stdinput = name == "-";
    file_ = stdinput ? sf_open_fd(STDIN_FILENO, SFM_READ, &info_, 0) : sf_open(name.c_str(), SFM_READ, &info_);
    if (!file_) {
      throw std::runtime_error((stdinput ? std::string("standard input") : name) + ": " + sf_strerror(nullptr));
    }
    if (info_.channels < 1 || info_.samplerate <= 0) {
      sf_close(file_);
      throw std::runtime_error(name + ": no audio in this file");
    }
  }
  ~WavSource() override { sf_close(file_); }
  double sampleRate() const override { return info_.samplerate; }
  bool ended() const override { return ended_; }

  std::size_t Read(float* samples, std::size_t max) override {
    if (ended_ || max == 0) return 0;
    const auto channels = static_cast<std::size_t>(info_.channels);
    if (channels == 1) {
      const sf_count_t n = sf_readf_float(file_, samples, static_cast<sf_count_t>(max));
      if (n <= 0) ended_ = true;
      return n > 0 ? static_cast<std::size_t>(n) : 0;
    }
    // Several channels are mixed down to one.
    frames_.resize(max * channels);
    const sf_count_t n = sf_readf_float(file_, frames_.data(), static_cast<sf_count_t>(max));
    if (n <= 0) {
      ended_ = true;
      return 0;
    }
    for (std::size_t i = 0; i < static_cast<std::size_t>(n); ++i) {
      float sum = 0;
      for (std::size_t c = 0; c < channels; ++c) sum += frames_[i * channels + c];
      samples[i] = sum / static_cast<float>(channels);
    }
    return static_cast<std::size_t>(n);
  }

 private:
  SF_INFO info_{};
  SNDFILE* file_ = nullptr;
  bool ended_ = false;
  std::vector<float> frames_;
};

// ---- WAV file out ----

std::int16_t ToPcm16(float v) {
  const float c = std::clamp(v, -1.0f, 1.0f);
  return static_cast<std::int16_t>(std::lround(c * 32767.0f));
}

class WavFileSink : public AudioSink {
 public:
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
  WavPipeSink(int fd, double rate) : fd_(fd), rate_(rate) {
    const auto r = static_cast<std::uint32_t>(std::lround(rate));
    std::vector<std::uint8_t> h;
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
    put(r * 2, 4);
    put(2, 2);
    put(16, 2);
    tag("data");
    put(0xFFFFFFFFu, 4);
    Put(h.data(), h.size());
  }
  double sampleRate() const override { return rate_; }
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
    if (int err = WriteAll(fd_, data, n)) throw std::runtime_error(std::string("audio output: ") + std::strerror(err));
  }
  int fd_;
  double rate_;
  std::vector<std::uint8_t> bytes_;
};

// ---- ALSA ----

std::string AlsaError(const std::string& name, int err) { return "audio device " + name + ": " + snd_strerror(err); }

// Opens and sets up a mono float PCM at a rate near `rate`, about 20 ms per period.
snd_pcm_t* OpenPcm(const std::string& name, snd_pcm_stream_t stream, double& rate, snd_pcm_uframes_t& bufferFrames) {
  QuietAlsa();
  snd_pcm_t* pcm = nullptr;
  int err = snd_pcm_open(&pcm, name.c_str(), stream, SND_PCM_NONBLOCK);
  if (err < 0) throw std::runtime_error(AlsaError(name, err));
  snd_pcm_hw_params_t* hw = nullptr;
  snd_pcm_hw_params_alloca(&hw);
  unsigned int r = static_cast<unsigned int>(std::lround(rate));
  snd_pcm_uframes_t period = r / 50;
  snd_pcm_uframes_t buffer = r / 2;
  if ((err = snd_pcm_hw_params_any(pcm, hw)) < 0 ||
      (err = snd_pcm_hw_params_set_access(pcm, hw, SND_PCM_ACCESS_RW_INTERLEAVED)) < 0 ||
      (err = snd_pcm_hw_params_set_format(pcm, hw, SND_PCM_FORMAT_FLOAT)) < 0 ||
      (err = snd_pcm_hw_params_set_channels(pcm, hw, 1)) < 0 ||
      (err = snd_pcm_hw_params_set_rate_near(pcm, hw, &r, nullptr)) < 0 ||
      (err = snd_pcm_hw_params_set_period_size_near(pcm, hw, &period, nullptr)) < 0 ||
      (err = snd_pcm_hw_params_set_buffer_size_near(pcm, hw, &buffer)) < 0 || (err = snd_pcm_hw_params(pcm, hw)) < 0 ||
      (err = snd_pcm_prepare(pcm)) < 0) {
    snd_pcm_close(pcm);
    throw std::runtime_error(AlsaError(name, err));
  }
  rate = r;
  bufferFrames = buffer;
  return pcm;
}

class AlsaSource : public AudioSource {
 public:
  AlsaSource(const std::string& name, double rate) : name_(name), rate_(rate) {
    snd_pcm_uframes_t buffer = 0;
    pcm_ = OpenPcm(name, SND_PCM_STREAM_CAPTURE, rate_, buffer);
    pollfd p{};
    if (snd_pcm_poll_descriptors(pcm_, &p, 1) == 1) fd_ = p.fd;
    snd_pcm_start(pcm_);
  }
  ~AlsaSource() override { snd_pcm_close(pcm_); }
  double sampleRate() const override { return rate_; }
  bool ended() const override { return false; }
  bool Paced() const override { return true; }
  int PollFd() const override { return fd_; }
  std::size_t Read(float* samples, std::size_t max) override {
    snd_pcm_sframes_t n = snd_pcm_readi(pcm_, samples, max);
    if (n == -EAGAIN) return 0;
    if (n < 0) {
      // An overrun (the terminal was busy) or a suspended device: start again.
      if (snd_pcm_recover(pcm_, static_cast<int>(n), 1) < 0) throw std::runtime_error(AlsaError(name_, static_cast<int>(n)));
      snd_pcm_start(pcm_);
      return 0;
    }
    return static_cast<std::size_t>(n);
  }

 private:
  std::string name_;
  double rate_;
  snd_pcm_t* pcm_ = nullptr;
  int fd_ = -1;
};

class AlsaSink : public AudioSink {
 public:
  AlsaSink(const std::string& name, double rate) : name_(name), rate_(rate) {
    snd_pcm_uframes_t buffer = 0;
    pcm_ = OpenPcm(name, SND_PCM_STREAM_PLAYBACK, rate_, buffer);
  }
  ~AlsaSink() override { snd_pcm_close(pcm_); }
  bool Paced() const override { return true; }
  double sampleRate() const override { return rate_; }
  void Write(const float* samples, std::size_t count) override {
    queue_.insert(queue_.end(), samples, samples + count);
    Push();
  }
  std::size_t Pending() const override {
    const_cast<AlsaSink*>(this)->Push();
    snd_pcm_sframes_t delay = 0;
    if (snd_pcm_delay(pcm_, &delay) < 0 || delay < 0) delay = 0;
    return queue_.size() + static_cast<std::size_t>(delay);
  }
  void Drain() override {
    // Only called once everything has played; dropping then loses nothing and stops the
    // device from reporting underruns while the transmitter is off.
    if (Pending() != 0) return;
    snd_pcm_drop(pcm_);
    snd_pcm_prepare(pcm_);
  }

 private:
  // Hands the device what fits in its buffer now; the rest waits for the next call.
  void Push() {
    while (!queue_.empty()) {
      snd_pcm_sframes_t n = snd_pcm_writei(pcm_, queue_.data(), queue_.size());
      if (n == -EAGAIN) return;
      if (n < 0) {
        if (snd_pcm_recover(pcm_, static_cast<int>(n), 1) < 0) throw std::runtime_error(AlsaError(name_, static_cast<int>(n)));
        continue;
      }
      queue_.erase(queue_.begin(), queue_.begin() + n);
    }
  }
  std::string name_;
  double rate_;
  snd_pcm_t* pcm_ = nullptr;
  std::vector<float> queue_;
};

}  // namespace

std::unique_ptr<AudioSource> OpenAudioSource(const std::string& name, double preferredRate) {
  if (name.empty()) throw std::runtime_error("no audio input named");
  if (IsFileName(name)) return std::make_unique<WavSource>(name);
  return std::make_unique<AlsaSource>(name, preferredRate);
}

std::unique_ptr<AudioSink> OpenAudioSink(const std::string& name, double sampleRate) {
  if (name.empty()) throw std::runtime_error("no audio output named");
  if (name == "-") {
    struct stat st {};
    const bool seekable = ::fstat(STDOUT_FILENO, &st) == 0 && S_ISREG(st.st_mode);
    if (seekable) return std::make_unique<WavFileSink>("standard output", sampleRate, STDOUT_FILENO);
    return std::make_unique<WavPipeSink>(STDOUT_FILENO, sampleRate);
  }
  if (IsFileName(name)) return std::make_unique<WavFileSink>(name, sampleRate, -1);
  return std::make_unique<AlsaSink>(name, sampleRate);
}

}  // namespace host
