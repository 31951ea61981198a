// Audio sources and sinks for the software terminal unit: WAV files (libsndfile) and ALSA
// capture/playback devices in whatever format they offer. Samples are mono float in -1..1.
#pragma once

#include <cstddef>
#include <memory>
#include <string>

namespace host {

class AudioSource {
 public:
  virtual ~AudioSource() = default;
  virtual double sampleRate() const = 0;
  // Reads up to `max` samples that are available now, without blocking; returns the count.
  // Returns 0 when none is available yet; `ended()` tells end of input.
  virtual std::size_t Read(float* samples, std::size_t max) = 0;
  virtual bool ended() const = 0;
  // True for a device that delivers samples as they are captured; a file has them all at once.
  virtual bool Paced() const { return false; }
  // Descriptor that becomes readable when samples arrive, or -1 (a file is always ready).
  virtual int PollFd() const { return -1; }
  // How the audio arrives, for messages: "hw:1,0: S16_LE, 2 channels, 48000 Hz".
  virtual std::string Description() const { return {}; }
};

class AudioSink {
 public:
  virtual ~AudioSink() = default;
  virtual double sampleRate() const = 0;
  // Writes samples (a file takes them at once; a device queues them for playing).
  virtual void Write(const float* samples, std::size_t count) = 0;
  // True for a device that plays in real time; a file takes everything at once.
  virtual bool Paced() const { return false; }
  // Samples handed over that have not yet been played (0 for a file).
  virtual std::size_t Pending() const { return 0; }
  // Plays out what is queued and lets the device go idle (end of a transmission).
  virtual void Drain() {}
  virtual std::string Description() const { return {}; }
};

// Which channel of a stereo device or file carries the radio. Mixed: received audio is the
// mean of the channels and transmit audio goes out on all of them.
enum class AudioChannel { Mixed, Left, Right };

// "left" or "right" (any case); false for anything else.
bool ParseAudioChannel(const std::string& text, AudioChannel& channel);

// "-" is standard input/output; a name ending in ".wav" (any case) or an existing regular file
// is a WAV file; anything else is an ALSA device name such as "default" or "hw:1,0".
bool IsAudioFileName(const std::string& name);

// A device is opened in the sample format, channel count and rate it offers (16, 24 or 32-bit
// integer or float; the rate nearest the one asked for, from 8 to 192 kHz), and converted here;
// one whose formats are none of these goes through ALSA's plug layer. Throws std::runtime_error
// with a readable message naming the file or device when it cannot be opened.
std::unique_ptr<AudioSource> OpenAudioSource(const std::string& name, double preferredRate = 48000,
                                             AudioChannel channel = AudioChannel::Mixed);
std::unique_ptr<AudioSink> OpenAudioSink(const std::string& name, double sampleRate = 48000,
                                         AudioChannel channel = AudioChannel::Mixed);

// Why `output` must not be written, or empty when it may: it is the file `input` names (under
// any name), it exists and is not a WAV file (an empty file is taken), or its folder cannot take
// a new file. Device names and "-" pass. Nothing is created or changed.
std::string CheckAudioOutput(const std::string& output, const std::string& input);

// The ALSA capture and playback devices with the names that open them, as lines of text.
std::string ListAudioDevices();

}  // namespace host
