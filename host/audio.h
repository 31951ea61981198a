// Audio sources and sinks for the software terminal unit: WAV files (libsndfile) and ALSA
// capture/playback devices. Samples are mono float in -1..1.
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
};

// "-" is standard input/output; a name ending in ".wav" (any case) or an existing regular file
// is a WAV file; anything else is an ALSA device name such as "default" or "hw:1,0".
// Throw std::runtime_error with a readable message when the file or device cannot be opened.
std::unique_ptr<AudioSource> OpenAudioSource(const std::string& name, double preferredRate = 48000);
std::unique_ptr<AudioSink> OpenAudioSink(const std::string& name, double sampleRate = 48000);

}  // namespace host
