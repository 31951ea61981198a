// The 8250 register model and the communications driver.
#include "platform/serial.h"

#include <cmath>
#include <cstdlib>
#include <sstream>

#include "platform/dos_error.h"

namespace platform {

// Bits 0-1 give 5..8 data bits, bit 2 extra stop, bit 3 parity on, bit 4 even, bit 5 stick, bit 6
// break: 0x1A decodes as 7 data bits, even parity, 1 stop bit.
LineSettings DecodeLineControl(std::uint8_t lcr, std::uint16_t divisor, double uartClockHz) {
  LineSettings s;
  s.dataBits = 5 + (lcr & 0x03);
  bool twoStop = lcr & 0x04;
  s.stopBits = twoStop ? (s.dataBits == 5 ? 1.5 : 2.0) : 1.0;
  if (!(lcr & 0x08)) {
    s.parity = Parity::None;
  } else {
    bool even = lcr & 0x10, stick = lcr & 0x20;
    if (stick)
      s.parity = even ? Parity::Space : Parity::Mark;
    else
      s.parity = even ? Parity::Even : Parity::Odd;
  }
  s.breakOn = lcr & 0x40;
  // Divisor 0 counts as 65536; 115200 Hz / 1047 gives about 110.03 baud.
  s.baud = uartClockHz / (divisor == 0 ? 65536.0 : divisor);
  return s;
}

std::uint8_t Uart8250::In(int offset) {
  // With DLAB set, offsets 0 and 1 read the divisor latch instead of data and IER.
  bool dlab = lcr_ & uart::kLcrDlab;
  switch (offset) {
    case uart::kData:
      if (dlab) return dll_;
      // Reading data with nothing waiting yields 0; ReadByte may still raise overflow error 69.
      return (driver_ && driver_->BytesWaiting()) ? driver_->ReadByte() : 0;
    case uart::kIer: return dlab ? dlm_ : ier_;
    // Always reports no interrupt pending.
    case uart::kIir: return 0x01;
    case uart::kLcr: return lcr_;
    case uart::kMcr: return mcr_;
    // The driver is serviced first so the status shows bytes that have just arrived; THRE needs an
    // empty output queue and a device ready to send, TEMT also an empty transmitter.
    case uart::kLsr: {
      std::uint8_t v = 0;
      if (driver_) {
        driver_->Service();
        if (driver_->BytesWaiting()) v |= uart::kLsrDataReady;
        bool queued = driver_->OutputQueued() != 0;
        bool thre = !queued && (!device_ || device_->ReadyToSend());
        if (thre) v |= uart::kLsrThre;
        if (thre && (!device_ || device_->TransmitterEmpty())) v |= uart::kLsrTemt;
      } else {
        v = uart::kLsrThre | uart::kLsrTemt;
      }
      return v;
    }
    case uart::kMsr: return 0;
    case uart::kScratch: return scratch_;
    default: return 0xFF;
  }
}

void Uart8250::Out(int offset, std::uint8_t value) {
  bool dlab = lcr_ & uart::kLcrDlab;
  switch (offset) {
    case uart::kData:
      if (dlab) {
        dll_ = value;
      } else if (driver_ && driver_->IsOpen()) {
        // A port no program has opened has nobody to hand the byte to: it is dropped.
        driver_->Write(std::string(1, static_cast<char>(value)));
      }
      break;
    case uart::kIer:
      if (dlab)
        dlm_ = value;
      else
        ier_ = value;
      break;
    case uart::kLcr:
      // A value with DLAB set is only stored; the settings reach the device when DLAB is cleared,
      // after both divisor bytes are in.
      lcr_ = value;
      if (!(value & uart::kLcrDlab)) Apply();
      break;
    case uart::kMcr:
      mcr_ = value;
      if (device_ && driver_ && driver_->IsOpen()) device_->SetModemControl(mcr_);
      break;
    case uart::kScratch: scratch_ = value; break;
    default: break;
  }
}

void Uart8250::SetClockHz(double hz) {
  // Non-positive or unchanged rates are ignored; a new rate reapplies the latched divisor.
  if (hz <= 0 || hz == clockHz_) return;
  clockHz_ = hz;
  Apply();
}

void Uart8250::Apply() {
  // Nothing reaches the device until the driver is open.
  if (!device_ || !driver_ || !driver_->IsOpen()) return;
  device_->Configure(Settings());
  device_->SetModemControl(mcr_);
}

void SerialDriver::SetDevice(std::unique_ptr<SerialDevice> d) {
  device_ = std::move(d);
  uart_.Attach(device_.get(), this);
}

void SerialDriver::Open(const std::string& options) {
  if (!device_) throw DosError(kDeviceUnavailable, name_ + " has no device");
  if (open_) throw DosError(kFileAlreadyOpen, name_);
  // Option text: ":speed,parity,data,stop,flags..."
  std::string text = options;
  // Fields after an optional colon; missing or empty ones take 300, E, 7, and 2 stop bits at 110
  // baud or less, else 1: ":110,N,7,2,RS" gives 110 baud, no parity, 7 data bits, 2 stop bits, RTS
  // off.
  if (!text.empty() && text[0] == ':') text.erase(0, 1);
  std::vector<std::string> fields;
  std::stringstream ss(text);
  for (std::string f; std::getline(ss, f, ',');) fields.push_back(f);
  auto field = [&](size_t i, const char* dflt) {
    return i < fields.size() && !fields[i].empty() ? fields[i] : std::string(dflt);
  };
  long speed = std::strtol(field(0, "300").c_str(), nullptr, 10);
  std::string parity = field(1, "E");
  long data = std::strtol(field(2, "7").c_str(), nullptr, 10);
  double stop = std::strtod(field(3, speed <= 110 ? "2" : "1").c_str(), nullptr);
  if (speed <= 0 || data < 4 || data > 8) throw DosError(kBadFileName, options);
  bool rtsOff = false;
  for (size_t i = 4; i < fields.size(); ++i)
    if (fields[i] == "RS") rtsOff = true;

  // 7 data bits with 2 stop bits give 0x06; even parity adds 0x18, making 0x1E. A count of 4
  // passes the check and programs 5 data bits.
  std::uint8_t lcr = static_cast<std::uint8_t>(data >= 5 ? data - 5 : 0);
  if (stop > 1) lcr |= 0x04;
  // N and any unknown letter leave parity off.
  switch (parity.empty() ? 'N' : parity[0]) {
    case 'O': lcr |= 0x08; break;
    case 'E': lcr |= 0x18; break;
    case 'M': lcr |= 0x28; break;
    case 'S': lcr |= 0x38; break;
    default: break;
  }
  // The device opens and open_ is set before the register writes, because Apply does nothing for a
  // closed port.
  device_->Open();
  open_ = true;
  // Resetting the queues and the overflow flag keeps bytes and errors from an earlier session from
  // showing.
  overflowPending_ = false;
  rx_.clear();
  tx_.clear();
  // Rounded: 115200 / 300 gives divisor 384.
  auto divisor = static_cast<std::uint16_t>(std::lround(uart_.clockHz() / static_cast<double>(speed)));
  // DLAB routes the next two writes to the divisor latch (low byte, then high); the final LCR
  // write clears DLAB and calls Apply.
  uart_.Out(uart::kLcr, 0x80);
  uart_.Out(uart::kData, static_cast<std::uint8_t>(divisor & 0xFF));
  uart_.Out(uart::kIer, static_cast<std::uint8_t>(divisor >> 8));
  uart_.Out(uart::kLcr, lcr);
  uart_.Out(uart::kMcr, static_cast<std::uint8_t>(uart::kMcrDtr | uart::kMcrOut2 | (rtsOff ? 0 : uart::kMcrRts)));
}

void SerialDriver::Close() {
  // Unsent output is dropped, but received bytes stay readable until the next Open clears them.
  if (!open_) return;
  open_ = false;
  tx_.clear();
  if (device_) device_->Close();
}

std::uint8_t SerialDriver::ReadByte() {
  Service();
  // The overflow is reported once, before any byte; the queued bytes stay for the next reads.
  if (overflowPending_) {
    overflowPending_ = false;
    throw DosError(kCommBufferOverflow, name_);
  }
  if (rx_.empty()) throw DosError(kInputPastEnd, name_);
  std::uint8_t b = rx_.front();
  rx_.pop_front();
  return b;
}

void SerialDriver::Receive(std::uint8_t b) {
  // At 4096 bytes the new byte is dropped and counted; the report comes on the next ReadByte.
  if (rx_.size() >= kReceiveQueueSize) {
    overflowPending_ = true;
    ++overflows_;
    return;
  }
  rx_.push_back(b);
}

void SerialDriver::NoteLost(std::size_t count) {
  if (count == 0) return;
  overflowPending_ = true;
  overflows_ += count;
}

void SerialDriver::Write(const std::string& bytes) {
  if (!open_) throw DosError(kBadFileNumber, name_);
  for (char c : bytes) {
    // Each round first services the device to drain; only if the queue is still full does it call
    // the waiter, and without one it keeps servicing.
    while (tx_.size() >= kOutputQueueSize) {
      Service();
      if (tx_.size() < kOutputQueueSize) break;
      if (wait_) wait_();
    }
    tx_.push_back(static_cast<std::uint8_t>(c));
  }
  // Starts sending at once, without waiting for the next poll.
  Service();
}

bool SerialDriver::TakeOutput(std::uint8_t& b) {
  if (tx_.empty()) return false;
  b = tx_.front();
  tx_.pop_front();
  return true;
}

bool SerialDriver::AllSent() const { return tx_.empty() && (!device_ || device_->TransmitterEmpty()); }

void SerialDriver::Service() {
  if (!open_ || !device_) return;
  device_->Service(*this);
  // Alternates sending and servicing: on the loop device the first byte starts a frame, the second
  // fills the holding register, then ReadyToSend turns false.
  while (!tx_.empty() && device_->ReadyToSend()) {
    device_->Send(tx_.front());
    tx_.pop_front();
    device_->Service(*this);
  }
}

}  // namespace platform
