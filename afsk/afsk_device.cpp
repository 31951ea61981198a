// The `afsk` terminal unit: audio in through the demodulator, bytes out through the modulator,
// keyed by the modem-control lines, with optional push-to-talk on another serial port.
#include "afsk/afsk_device.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>

#include "host/tty_device.h"
#include "modem/sample_rate.h"
#include "platform/dos_error.h"

namespace afsk {

using platform::uart::kMcrDtr;
using platform::uart::kMcrRts;

modem::Frame FrameOf(const platform::LineSettings& s) {
  modem::Parity parity = modem::Parity::None;
  switch (s.parity) {
    case platform::Parity::None: parity = modem::Parity::None; break;
    case platform::Parity::Odd: parity = modem::Parity::Odd; break;
    case platform::Parity::Even: parity = modem::Parity::Even; break;
    case platform::Parity::Mark: parity = modem::Parity::Mark; break;
    case platform::Parity::Space: parity = modem::Parity::Space; break;
  }
  return modem::Frame{modem::TelegraphBaud(s.baud), s.dataBits, s.stopBits, parity, s.breakOn};
}

bool ParsePttOption(const std::string& text, AfskOptions& options, std::string& error) {
  const auto colon = text.rfind(':');
  if (colon == std::string::npos || colon == 0) {
    error = "--ptt takes DEVICE:rts or DEVICE:dtr, not '" + text + "'";
    return false;
  }
  std::string line = text.substr(colon + 1);
  for (char& c : line) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  if (line != "rts" && line != "dtr") {
    error = "--ptt line must be rts or dtr, not '" + text.substr(colon + 1) + "'";
    return false;
  }
  options.pttPath = text.substr(0, colon);
  options.pttLine = line == "rts" ? kMcrRts : kMcrDtr;
  return true;
}

AfskDevice::AfskDevice(const AfskOptions& options, const platform::TimeSource& time, std::unique_ptr<platform::Ptt> ptt)
    : options_(options), time_(time), ptt_(std::move(ptt)) {}

AfskDevice::~AfskDevice() {
  if (ptt_) ptt_->Key(false);
}

void AfskDevice::Open() {
  if (opened_) return;
  auto unavailable = [](const std::string& what, const std::exception& e) {
    return platform::DosError(platform::kDeviceUnavailable, what + ": " + e.what());
  };
  if (!options_.receiveOnly) {
    const std::string refused = host::CheckAudioOutput(options_.audioOut, options_.audioIn);
    if (!refused.empty()) throw platform::DosError(platform::kDeviceUnavailable, "audio out: " + refused);
  }
  try {
    in_ = host::OpenAudioSource(options_.audioIn, options_.outputRate, options_.channel);
  } catch (const std::exception& e) {
    throw unavailable("audio in", e);
  }
  if (!options_.receiveOnly) {
    if (host::IsAudioFileName(options_.audioOut)) {
      outputDeferred_ = true;
    } else {
      try {
        out_ = host::OpenAudioSink(options_.audioOut, options_.outputRate, options_.channel);
      } catch (const std::exception& e) {
        in_.reset();
        throw unavailable("audio out", e);
      }
    }
  }
  if (!ptt_ && !options_.pttPath.empty()) {
    try {
      ptt_ = std::make_unique<host::PttLine>(options_.pttPath, options_.pttLine);
    } catch (const platform::DosError& e) {
      in_.reset();
      out_.reset();
      throw platform::DosError(platform::kDeviceUnavailable, "push-to-talk " + e.detail());
    }
  }
  // A rate the modem cannot work at (a damaged or hostile WAV header) is refused before the
  // filters are set up for it.
  std::string badRate = modem::CheckSampleRate(in_->sampleRate(), options_.tones, "audio in " + options_.audioIn);
  if (badRate.empty() && out_)
    badRate = modem::CheckSampleRate(out_->sampleRate(), options_.tones, "audio out " + options_.audioOut);
  if (!badRate.empty()) {
    in_.reset();
    out_.reset();
    throw platform::DosError(platform::kDeviceUnavailable, badRate);
  }
  receiver_ = std::make_unique<Receiver>(in_->sampleRate(), options_.tones, options_.demod, options_.search);
  tuning_ = std::make_unique<TransceiverTuning>(*receiver_, !options_.receiveOnly);
  passband_ = std::make_unique<PassbandWatch>(in_->sampleRate(), options_.demod);
  mod_ = std::make_unique<modem::Modulator>(out_ ? out_->sampleRate() : options_.outputRate, options_.tones);
  // Until the terminal programs the port, the unit listens at the driver's opening frame.
  if (settings_.baud <= 0) settings_.baud = 110;
  receiver_->SetFrame(FrameOf(settings_));
  mod_->SetFrame(FrameOf(settings_));
  opened_ = true;
}

void AfskDevice::Configure(const platform::LineSettings& s) {
  if (s.baud <= 0) return;
  settings_ = s;
  if (receiver_) receiver_->SetFrame(FrameOf(s));
  if (mod_) mod_->SetFrame(FrameOf(s));
}

void AfskDevice::SetKeyingLines(std::uint8_t receiveBits, std::uint8_t transmitBits) {
  receiveBits_ = receiveBits & (kMcrRts | kMcrDtr);
  transmitBits_ = transmitBits & (kMcrRts | kMcrDtr);
  SetModemControl(mcr_);
}

// When the receive and transmit line patterns are the same the lines cannot tell, and the
// transmitter is keyed while there is something to send (as a VOX would).
bool AfskDevice::TransmitPattern(std::uint8_t mcr) const {
  if (receiveBits_ == transmitBits_) return keyed_ || holding_;
  return (mcr & (kMcrRts | kMcrDtr)) == transmitBits_;
}

void AfskDevice::SetModemControl(std::uint8_t mcr) {
  mcr_ = mcr;
  KeyTransmitter(TransmitPattern(mcr));
}

void AfskDevice::KeyTransmitter(bool on) {
  if (on == keyed_ || !opened_) return;
  keyed_ = on;
  outBuffer_.clear();
  if (on) {
    if (outputDeferred_ && !OpenDeferredOutput()) {
      keyed_ = false;
      return;
    }
    if (!pttOnAir_) {
      // A new transmission goes where the receiver listens now (or where the hold keeps it).
      mod_->SetTones(tuning_->TransmitTones());
      keyedAtMs_ = time_.MonotonicMs();
      written_ = 0;
      charEnd_ = 0;
      KeyPtt(true);
      pttOnAir_ = true;
    }
    mod_->KeyUp(outBuffer_);
  } else {
    mod_->KeyDown(outBuffer_);
  }
  WriteAudio();
}

bool AfskDevice::OpenDeferredOutput() {
  outputDeferred_ = false;
  try {
    out_ = host::OpenAudioSink(options_.audioOut, options_.outputRate, options_.channel);
  } catch (const std::exception& e) {
    FailOutput(e);
    return false;
  }
  return true;
}

// A push-to-talk that cannot be switched is said once per direction; the audio goes on.
void AfskDevice::KeyPtt(bool on) {
  if (!ptt_) return;
  const std::string why = ptt_->Key(on);
  if (why.empty()) return;
  const std::string text = "PTT " + ptt_->Name() + (on ? " NOT KEYED: " : " NOT RELEASED: ") + why;
  if (text != lastPttFailure_) Notice(text);
  lastPttFailure_ = text;
}

void AfskDevice::WriteAudio() {
  if (outBuffer_.empty()) return;
  if (!out_) {
    outBuffer_.clear();
    return;
  }
  try {
    out_->Write(outBuffer_.data(), outBuffer_.size());
  } catch (const std::exception& e) {
    FailOutput(e);
  }
  written_ += static_cast<double>(outBuffer_.size());
  outBuffer_.clear();
}

double AfskDevice::PlayedSamples() const {
  if (!pttOnAir_ || !out_) return written_;
  // Nothing plays faster than real time: a file counts as played at the speed it would play,
  // and so does a device that swallows samples at once (ALSA's null device reports no delay).
  const double elapsed = static_cast<double>(time_.MonotonicMs() - keyedAtMs_) * out_->sampleRate() / 1000.0;
  double played = std::min(written_, elapsed);
  if (out_->Paced()) played = std::min(played, std::max(0.0, written_ - static_cast<double>(out_->Pending())));
  return played;
}

void AfskDevice::Send(std::uint8_t b) {
  holding_ = true;
  holdByte_ = b;
  if (receiveBits_ == transmitBits_) KeyTransmitter(true);
}

bool AfskDevice::TransmitterEmpty() const {
  if (holding_) return false;
  if (!keyed_) return static_cast<double>(time_.MonotonicMs()) >= silentUntilMs_;
  return PlayedSamples() >= charEnd_;
}

void AfskDevice::Service(platform::SerialDriver& driver) {
  if (!opened_) return;
  ServiceReceive(driver);
  ServiceTransmit(driver);
}

void AfskDevice::ServiceReceive(platform::SerialDriver& driver) {
  if (!in_ || !receiver_) return;
  const double rate = in_->sampleRate();
  const std::int64_t now = time_.MonotonicMs();
  if (inStartMs_ < 0) inStartMs_ = now;
  // A capture device gives what has arrived, at most half a second per call and no more than
  // real time allows, so that one that never runs dry (ALSA's null device) cannot hold the
  // terminal nor keep it busy.
  auto want = static_cast<std::size_t>(rate / 2);
  if (in_->Paced()) {
    const double allowed = CaptureAllowance(now) - inConsumed_;
    if (allowed < 1) return;
    want = std::min(want, static_cast<std::size_t>(allowed));
  } else {
    const double due = static_cast<double>(now - inStartMs_) * rate / 1000.0 - inConsumed_;
    if (due < 1) return;
    want = static_cast<std::size_t>(due);
  }
  codes_.clear();
  try {
    while (want > 0) {
      inBuffer_.resize(std::min<std::size_t>(want, 8192));
      const std::size_t n = in_->Read(inBuffer_.data(), inBuffer_.size());
      if (n == 0) break;
      inConsumed_ += static_cast<double>(n);
      want -= std::min(want, n);
      receiver_->Process(inBuffer_.data(), n, codes_);
      passband_->Process(inBuffer_.data(), n, receiver_->tones(), FrameOf(settings_));
    }
  } catch (const std::exception& e) {
    FailInput(e);
  }
  if (in_ && in_->ended() && !inEndSaid_) {
    receiver_->Flush(codes_);
    inEndSaid_ = true;
    Notice("AUDIO IN: END OF " + options_.audioIn);
  }
  for (std::uint8_t c : codes_) driver.Receive(c);
}

void AfskDevice::ServiceTransmit(platform::SerialDriver& driver) {
  if (receiveBits_ == transmitBits_ && keyed_ && !holding_ && out_ &&
      PlayedSamples() >= charEnd_ + kVoxHangMs * out_->sampleRate() / 1000.0) {
    KeyTransmitter(false);
  }
  if (!keyed_) {
    if (holding_) {
      // Nothing goes on the air unkeyed; the byte still takes its frame time on the line.
      const double frameMs = settings_.BitsPerFrame() * 1000.0 / (settings_.baud > 0 ? settings_.baud : 110.0);
      silentUntilMs_ = static_cast<double>(time_.MonotonicMs()) + frameMs;
      holding_ = false;
    }
    if (pttOnAir_ && PlayedSamples() >= written_) {
      // The ramp down has played: release the transmitter.
      KeyPtt(false);
      pttOnAir_ = false;
      if (out_) out_->Drain();
    }
    return;
  }
  if (!out_) return;
  const double lead = kLeadMs * out_->sampleRate() / 1000.0;
  while (written_ - PlayedSamples() < lead) {
    if (holding_) {
      mod_->Character(holdByte_, outBuffer_);
      holding_ = false;
      WriteAudio();
      charEnd_ = written_;
      // Refill the holding register at once, as the transmit interrupt would.
      std::uint8_t next;
      if (driver.TakeOutput(next)) {
        holding_ = true;
        holdByte_ = next;
      }
    } else {
      // Steady mark between characters keeps the carrier up.
      mod_->Mark(kInputStepMs / 1000.0, outBuffer_);
      WriteAudio();
    }
    if (!out_) return;
  }
}

// A side that fails is said once and closed; the other side and the terminal go on.
void AfskDevice::FailInput(const std::exception& e) {
  Notice("AUDIO IN FAILED: " + std::string(e.what()));
  in_.reset();
}

void AfskDevice::FailOutput(const std::exception& e) {
  Notice("AUDIO OUT FAILED: " + std::string(e.what()));
  out_.reset();
}

double AfskDevice::CaptureAllowance(std::int64_t nowMs) const {
  const double rate = in_->sampleRate();
  const double elapsed = static_cast<double>(nowMs - inStartMs_) / 1000.0;
  return elapsed * rate * kCaptureSpeedMargin + rate * kCaptureHeadStartSeconds;
}

// Ahead by a step of input: the device's descriptor would wake the terminal for nothing.
bool AfskDevice::CaptureAhead() const {
  if (!in_ || !in_->Paced() || inStartMs_ < 0) return false;
  const double step = in_->sampleRate() * kInputStepMs / 1000.0;
  return inConsumed_ + step > CaptureAllowance(time_.MonotonicMs());
}

int AfskDevice::PollFd() const { return in_ && !CaptureAhead() ? in_->PollFd() : -1; }

std::int64_t AfskDevice::MsUntilEvent() const {
  if (!opened_) return -1;
  if (keyed_ || pttOnAir_) return 5;
  if (holding_ || static_cast<double>(time_.MonotonicMs()) < silentUntilMs_) return 5;
  if (in_ && !in_->Paced() && !in_->ended()) return kInputStepMs;
  if (CaptureAhead()) {
    // When real time has caught up by a step.
    const double rate = in_->sampleRate();
    const double due = (inConsumed_ + rate * kInputStepMs / 1000.0 - rate * kCaptureHeadStartSeconds) /
                       (rate / 1000.0 * kCaptureSpeedMargin);
    const auto ms = static_cast<std::int64_t>(std::ceil(due)) - (time_.MonotonicMs() - inStartMs_);
    return std::max<std::int64_t>(1, ms);
  }
  return -1;
}

}  // namespace afsk
