// Sound-card receive with FSK transmit: one unit hears, the FSK port speaks, and the
// push-to-talk follows the modem-control lines (or, with no lines to follow, the text sent).
#include "host/fsk_device.h"

#include <algorithm>

namespace host {

using platform::uart::kMcrDtr;
using platform::uart::kMcrRts;

FskDevice::FskDevice(std::unique_ptr<platform::SerialDevice> receive, std::unique_ptr<platform::SerialDevice> transmit,
                     std::unique_ptr<platform::Ptt> ptt, const platform::TimeSource& time)
    : receive_(std::move(receive)), transmit_(std::move(transmit)), ptt_(std::move(ptt)), time_(time) {}

FskDevice::~FskDevice() { KeyPtt(false); }

std::string FskDevice::Name() const { return receive_->Name() + "+" + transmit_->Name(); }

void FskDevice::Open() {
  receive_->Open();
  try {
    transmit_->Open();
  } catch (...) {
    receive_->Close();
    throw;
  }
  PassNotices();
}

void FskDevice::Close() {
  holding_ = false;
  KeyPtt(false);
  transmit_->Close();
  receive_->Close();
  PassNotices();
}

void FskDevice::Configure(const platform::LineSettings& s) {
  receive_->Configure(s);
  transmit_->Configure(s);
  PassNotices();
}

void FskDevice::SetKeyingLines(std::uint8_t receiveBits, std::uint8_t transmitBits) {
  receiveBits_ = receiveBits & (kMcrRts | kMcrDtr);
  transmitBits_ = transmitBits & (kMcrRts | kMcrDtr);
  transmit_->SetKeyingLines(receiveBits, transmitBits);
}

void FskDevice::SetModemControl(std::uint8_t mcr) {
  // The FSK port's own lines follow the terminal: a radio keyed by that port's RTS or DTR
  // needs nothing more.
  transmit_->SetModemControl(mcr);
  if (!Vox()) KeyPtt((mcr & (kMcrRts | kMcrDtr)) == transmitBits_);
  PassNotices();
}

// A push-to-talk that cannot be switched is said once, not at every over, until it works
// again; the text still goes out.
void FskDevice::KeyPtt(bool on) {
  if (on == pttKeyed_) return;
  pttKeyed_ = on;
  emptySinceMs_ = -1;
  if (!ptt_) return;
  const std::string why = ptt_->Key(on);
  if (why.empty()) {
    pttFailuresSaid_.clear();
    return;
  }
  const std::string text = "PTT " + ptt_->Name() + (on ? " NOT KEYED: " : " NOT RELEASED: ") + why;
  if (pttFailuresSaid_.insert(text).second) Notice(text);
}

bool FskDevice::ReadyToSend() const { return !holding_ && transmit_->ReadyToSend(); }

void FskDevice::Send(std::uint8_t b) {
  emptySinceMs_ = -1;
  if (Vox() && !pttKeyed_) {
    KeyPtt(true);
    // The radio takes a moment to go over to transmit; the first character waits for it.
    if (ptt_) {
      holding_ = true;
      holdByte_ = b;
      holdUntilMs_ = time_.MonotonicMs() + kVoxLeadMs;
      return;
    }
  }
  transmit_->Send(b);
  PassNotices();
}

bool FskDevice::TransmitterEmpty() const { return !holding_ && transmit_->TransmitterEmpty(); }

void FskDevice::ServiceVox() {
  if (!Vox() || !pttKeyed_) return;
  const std::int64_t now = time_.MonotonicMs();
  if (holding_) {
    if (now < holdUntilMs_) return;
    holding_ = false;
    transmit_->Send(holdByte_);
  }
  if (!transmit_->TransmitterEmpty()) {
    emptySinceMs_ = -1;
    return;
  }
  if (emptySinceMs_ < 0) emptySinceMs_ = now;
  if (now - emptySinceMs_ >= kVoxHangMs) KeyPtt(false);
}

void FskDevice::Service(platform::SerialDriver& driver) {
  receive_->Service(driver);
  transmit_->Service(driver);
  ServiceVox();
  PassNotices();
}

int FskDevice::PollFd() const {
  const int fd = receive_->PollFd();
  return fd >= 0 ? fd : transmit_->PollFd();
}

std::int64_t FskDevice::MsUntilEvent() const {
  std::int64_t soonest = -1;
  auto consider = [&soonest](std::int64_t ms) {
    if (ms >= 0) soonest = soonest < 0 ? ms : std::min(soonest, ms);
  };
  consider(receive_->MsUntilEvent());
  consider(transmit_->MsUntilEvent());
  if (Vox() && pttKeyed_) {
    const std::int64_t now = time_.MonotonicMs();
    if (holding_) {
      consider(std::max<std::int64_t>(0, holdUntilMs_ - now));
    } else if (emptySinceMs_ >= 0) {
      consider(std::max<std::int64_t>(0, emptySinceMs_ + kVoxHangMs - now));
    } else {
      // Waiting for the last frame to leave the port, which says nothing when it has.
      consider(10);
    }
  }
  return soonest;
}

void FskDevice::PassNotices() {
  for (auto& text : receive_->TakeNotices()) Notice(std::move(text));
  for (auto& text : transmit_->TakeNotices()) Notice(std::move(text));
}

}  // namespace host
