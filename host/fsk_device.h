// The contest set-up: receive through one unit (the sound-card modem), send Baudot frames as
// true FSK on another serial port's TXD, and key the transmitter through a push-to-talk of its
// own (CAT, a CM108 pin, another port's RTS or DTR) as well as the FSK port's own lines.
#pragma once

#include <cstdint>
#include <memory>
#include <set>
#include <string>

#include "platform/clock.h"
#include "platform/ptt.h"
#include "platform/serial.h"

namespace host {

class FskDevice : public platform::SerialDevice {
 public:
  // Keyed by what is sent (the receive and transmit line patterns alike): how long the
  // push-to-talk leads the first character and stays after the last.
  static constexpr std::int64_t kVoxLeadMs = 100;
  static constexpr std::int64_t kVoxHangMs = 200;

  // `receive` supplies the received bytes and is never asked to send: it hears the speed and
  // frame only, so that a sound-card unit never keys its own audio. `transmit` (a TtyDevice on
  // the FSK port) takes the speed, the frame, the modem-control lines and every byte sent;
  // what arrives on its RXD is received as well. `ptt` may be empty.
  FskDevice(std::unique_ptr<platform::SerialDevice> receive, std::unique_ptr<platform::SerialDevice> transmit,
            std::unique_ptr<platform::Ptt> ptt, const platform::TimeSource& time);
  // Releases the push-to-talk.
  ~FskDevice() override;
  FskDevice(const FskDevice&) = delete;
  FskDevice& operator=(const FskDevice&) = delete;

  std::string Name() const override;
  void Open() override;
  void Close() override;
  void Configure(const platform::LineSettings& s) override;
  void SetModemControl(std::uint8_t mcr) override;
  void SetKeyingLines(std::uint8_t receiveBits, std::uint8_t transmitBits) override;
  bool ReadyToSend() const override;
  void Send(std::uint8_t b) override;
  bool TransmitterEmpty() const override;
  void Service(platform::SerialDriver& driver) override;
  // The receiving unit's descriptor (audio arrives steadily); the FSK port's when it has none.
  int PollFd() const override;
  std::int64_t MsUntilEvent() const override;
  // The receiving unit's tuning and its view of every station: it is the receiver.
  platform::TuningControl* Tuning() override { return receive_->Tuning(); }
  platform::PassbandView* Passband() override { return receive_->Passband(); }

  bool PttInDoubt() const override { return ptt_ && ptt_->ReleaseInDoubt(); }

  bool pttKeyed() const { return pttKeyed_; }

 private:
  bool Vox() const { return receiveBits_ == transmitBits_; }
  void KeyPtt(bool on);
  void ServiceVox();
  // Hands on what the two units had to say.
  void PassNotices();

  std::unique_ptr<platform::SerialDevice> receive_;
  std::unique_ptr<platform::SerialDevice> transmit_;
  std::unique_ptr<platform::Ptt> ptt_;
  const platform::TimeSource& time_;
  std::uint8_t receiveBits_ = 0;
  std::uint8_t transmitBits_ = platform::uart::kMcrRts | platform::uart::kMcrDtr;
  bool pttKeyed_ = false;
  std::set<std::string> pttFailuresSaid_;
  // Keyed by what is sent: the first byte waits for the lead, the release for the hang.
  bool holding_ = false;
  std::uint8_t holdByte_ = 0;
  std::int64_t holdUntilMs_ = 0;
  std::int64_t emptySinceMs_ = -1;
};

}  // namespace host
