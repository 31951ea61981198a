// The `afsk` terminal unit: a software modem behind a COM port. Received audio (a sound card or
// a WAV file) is demodulated into the port's receive queue; bytes the terminal sends become
// tones on the audio output while the modem-control lines say Transmit.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "afsk/receiver.h"
#include "afsk/stations.h"
#include "afsk/transceiver_tuning.h"
#include "host/audio.h"
#include "modem/modem.h"
#include "platform/clock.h"
#include "platform/ptt.h"
#include "platform/serial.h"

namespace afsk {

struct AfskOptions {
  std::string audioIn = "default";                         // ALSA capture device, WAV file, or "-"
  std::string audioOut = "default";                        // ALSA playback device or WAV file
  double outputRate = 48000;                               // sample rate of the transmit audio
  host::AudioChannel channel = host::AudioChannel::Mixed;  // of a stereo device or file
  // Receive only: no audio output is opened and nothing is ever sent (the FSK set-up, where
  // another port transmits).
  bool receiveOnly = false;
  modem::Tones tones;
  modem::DemodulatorOptions demod;
  std::string pttPath;  // serial port whose RTS or DTR keys the transmitter
  std::uint8_t pttLine = platform::uart::kMcrRts;
  bool search = false;  // find a signal in the passband while none is locked
};

// The modem's frame for the line settings the UART holds, at the telegraph speed its rate
// stands for (its 46 baud keys and reads 45.45).
modem::Frame FrameOf(const platform::LineSettings& s);

// Parses "DEVICE:rts" or "DEVICE:dtr" into the options; false with `error` set otherwise.
bool ParsePttOption(const std::string& text, AfskOptions& options, std::string& error);

class AfskDevice : public platform::SerialDevice {
 public:
  // How far ahead of what is playing the transmit audio is written.
  static constexpr double kLeadMs = 60;
  // How much of a WAV file is taken in at a time (it is read at the speed it would play).
  static constexpr std::int64_t kInputStepMs = 20;
  // Keyed by what is sent (both line patterns alike): how long the carrier stays after the last
  // character.
  static constexpr double kVoxHangMs = 200;
  // A capture device is taken no faster than real time allows, with room for a sound card whose
  // clock runs fast and for what its buffer held at the start: one that never runs dry (ALSA's
  // null device) is then not read as fast as the processor can.
  static constexpr double kCaptureSpeedMargin = 1.02;
  static constexpr double kCaptureHeadStartSeconds = 0.5;

  // `ptt` keys the transmitter (the radio by CAT, say); without one, the serial line the options
  // name does, if any.
  AfskDevice(const AfskOptions& options, const platform::TimeSource& time,
             std::unique_ptr<platform::Ptt> ptt = nullptr);
  ~AfskDevice() override;

  std::string Name() const override { return "afsk"; }
  // Opens audio in, audio out and the push-to-talk port; raises "Device Unavailable" (68) with
  // the reason when one cannot be opened. Only the first call opens. An output WAV file is
  // checked here but made only when the transmitter is first keyed, so that a terminal that
  // never transmits (or never starts) leaves the file system as it found it.
  void Open() override;
  void Configure(const platform::LineSettings& s) override;
  void SetModemControl(std::uint8_t mcr) override;
  void SetKeyingLines(std::uint8_t receiveBits, std::uint8_t transmitBits) override;
  bool ReadyToSend() const override { return !holding_; }
  void Send(std::uint8_t b) override;
  // Empty once the last stop bit handed over has been played (or written to the file).
  bool TransmitterEmpty() const override;
  void Service(platform::SerialDriver& driver) override;
  int PollFd() const override;
  std::int64_t MsUntilEvent() const override;

  // The receiver, with where the transmitter sends, once opened.
  platform::TuningControl* Tuning() override { return tuning_.get(); }
  // Every station in the passband, decoded beside the receiver while watched; once opened.
  platform::PassbandView* Passband() override { return passband_.get(); }

  bool PttInDoubt() const override { return ptt_ && ptt_->ReleaseInDoubt(); }

  bool keyed() const { return keyed_; }
  // Samples of received audio taken in so far.
  double inputTaken() const { return inConsumed_; }
  const modem::Demodulator& demodulator() const { return receiver_->demodulator(); }

 private:
  bool TransmitPattern(std::uint8_t mcr) const;
  void KeyTransmitter(bool on);
  void KeyPtt(bool on);
  void ServiceReceive(platform::SerialDriver& driver);
  void ServiceTransmit(platform::SerialDriver& driver);
  // Samples of transmit audio played so far since the transmitter was keyed.
  double PlayedSamples() const;
  void WriteAudio();
  // Samples a capture device may have given by `nowMs`; true when it has given them all.
  double CaptureAllowance(std::int64_t nowMs) const;
  bool CaptureAhead() const;
  void FailInput(const std::exception& e);
  void FailOutput(const std::exception& e);
  // Makes the output file put off at opening; false when it cannot be made.
  bool OpenDeferredOutput();

  AfskOptions options_;
  const platform::TimeSource& time_;
  bool opened_ = false;
  std::unique_ptr<host::AudioSource> in_;
  std::unique_ptr<host::AudioSink> out_;
  std::unique_ptr<platform::Ptt> ptt_;
  bool outputDeferred_ = false;
  std::unique_ptr<Receiver> receiver_;
  std::unique_ptr<TransceiverTuning> tuning_;
  std::unique_ptr<PassbandWatch> passband_;
  std::unique_ptr<modem::Modulator> mod_;
  platform::LineSettings settings_;

  // Receive: a file is taken in at the speed it would play.
  std::int64_t inStartMs_ = -1;
  double inConsumed_ = 0;
  bool inEndSaid_ = false;
  std::vector<float> inBuffer_;
  std::vector<std::uint8_t> codes_;

  // Transmit.
  std::uint8_t mcr_ = 0;
  std::uint8_t receiveBits_ = 0;
  std::uint8_t transmitBits_ = platform::uart::kMcrRts | platform::uart::kMcrDtr;
  bool keyed_ = false;
  bool holding_ = false;
  std::uint8_t holdByte_ = 0;
  std::int64_t keyedAtMs_ = 0;
  double written_ = 0;        // samples written since keying
  double charEnd_ = 0;        // sample where the last character's stop bits end
  double silentUntilMs_ = 0;  // unkeyed: when a dropped byte's frame would have ended
  bool pttOnAir_ = false;
  std::string lastPttFailure_;
  std::vector<float> outBuffer_;
};

}  // namespace afsk
