// The serial side of the machine: the device behind a COM port (a terminal unit), the 8250
// UART registers through which the terminal programs speed, frame and modem-control lines,
// and the interrupt-driven driver with its 4096-byte receive queue.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace platform {

// 8250 register bits, the vocabulary of the terminal code.
namespace uart {
constexpr std::uint8_t kMcrDtr = 0x01, kMcrRts = 0x02, kMcrOut1 = 0x04, kMcrOut2 = 0x08, kMcrLoop = 0x10;
constexpr std::uint8_t kLsrDataReady = 0x01, kLsrOverrun = 0x02, kLsrThre = 0x20, kLsrTemt = 0x40;
constexpr std::uint8_t kLcrDlab = 0x80;
// Register offsets from the base address.
constexpr int kData = 0, kIer = 1, kIir = 2, kLcr = 3, kMcr = 4, kLsr = 5, kMsr = 6, kScratch = 7;
}  // namespace uart

enum class Parity { None, Odd, Even, Mark, Space };

// A frame and speed as the UART registers define them.
struct LineSettings {
  double baud = 0;  // uart clock / divisor
  int dataBits = 7;
  double stopBits = 2;  // 1, 1.5 (5 data bits) or 2
  Parity parity = Parity::None;
  bool breakOn = false;
  // Bit times of one character: start, data, parity, stop.
  double BitsPerFrame() const { return 1 + dataBits + (parity == Parity::None ? 0 : 1) + stopBits; }
  bool operator==(const LineSettings&) const = default;
};

// Decodes a line-control register value and divisor.
LineSettings DecodeLineControl(std::uint8_t lcr, std::uint16_t divisor, double uartClockHz);

class SerialDriver;
class TuningControl;
class PassbandView;

// The terminal unit (or whatever stands in for it) behind a COM port.
class SerialDevice {
 public:
  virtual ~SerialDevice() = default;
  // Short name for messages, e.g. "loop" or "/dev/ttyUSB0".
  virtual std::string Name() const = 0;
  // Raises "Device Unavailable" (68) when the device cannot be used.
  virtual void Open() {}
  virtual void Close() {}
  virtual void Configure(const LineSettings& s) = 0;
  virtual void SetModemControl(std::uint8_t mcr) = 0;
  // Which modem-control lines (MCR bits 0 and 1) the terminal raises for Receive and for
  // Transmit, for a unit that keys its own transmitter from them.
  virtual void SetKeyingLines(std::uint8_t /*receiveBits*/, std::uint8_t /*transmitBits*/) {}
  // True when the device can take one more byte to send (the transmit holding register).
  virtual bool ReadyToSend() const = 0;
  virtual void Send(std::uint8_t b) = 0;
  // True when the last byte handed over has completely left the line.
  virtual bool TransmitterEmpty() const = 0;
  // Moves bytes that have arrived into the driver's receive queue; never blocks.
  virtual void Service(SerialDriver& driver) = 0;
  // Descriptor to wait on for received bytes, or -1.
  virtual int PollFd() const { return -1; }
  // Milliseconds until the device wants servicing again (a frame completes), or -1.
  virtual std::int64_t MsUntilEvent() const { return -1; }
  // The unit's receive tuning, for a unit with a receiver of its own (the software modem);
  // null for one without.
  virtual TuningControl* Tuning() { return nullptr; }
  // Every station in the passband, for a unit that can decode them all; null for one without.
  virtual PassbandView* Passband() { return nullptr; }
  // True while the transmitter's push-to-talk was released but the release is not confirmed.
  virtual bool PttInDoubt() const { return false; }
  // Notices for the operator (a setting the device could not take, a lost device); each
  // is handed out once.
  std::vector<std::string> TakeNotices() { return std::exchange(notices_, {}); }

 protected:
  void Notice(std::string text) { notices_.push_back(std::move(text)); }

 private:
  std::vector<std::string> notices_;
};

// An 8250 UART: the registers at its base address, translated into device settings.
class Uart8250 {
 public:
  Uart8250(std::uint16_t base, double clockHz) : base_(base), clockHz_(clockHz) {}
  std::uint16_t base() const { return base_; }
  double clockHz() const { return clockHz_; }
  // The crystal the card is fitted with; the divisor already latched takes the new rate.
  void SetClockHz(double hz);
  void Attach(SerialDevice* device, SerialDriver* driver) {
    device_ = device;
    driver_ = driver;
  }
  std::uint8_t In(int offset);
  void Out(int offset, std::uint8_t value);
  std::uint16_t divisor() const { return static_cast<std::uint16_t>(dll_ | (dlm_ << 8)); }
  std::uint8_t lcr() const { return lcr_; }
  std::uint8_t mcr() const { return mcr_; }
  LineSettings Settings() const { return DecodeLineControl(lcr_, divisor(), clockHz_); }
  // Pushes the current registers to the device (after the driver opened it).
  void Apply();

 private:
  std::uint16_t base_;
  double clockHz_;
  std::uint8_t dll_ = 0x0C, dlm_ = 0, ier_ = 0, lcr_ = 0x03, mcr_ = 0, scratch_ = 0;
  SerialDevice* device_ = nullptr;
  SerialDriver* driver_ = nullptr;
};

// The BASIC communications driver: receive queue, output queue, open/close by name.
class SerialDriver {
 public:
  static constexpr std::size_t kReceiveQueueSize = 4096;
  static constexpr std::size_t kOutputQueueSize = 128;

  SerialDriver(std::string name, Uart8250& uart) : name_(std::move(name)), uart_(uart) {}
  const std::string& name() const { return name_; }
  void SetDevice(std::unique_ptr<SerialDevice> d);
  SerialDevice* device() const { return device_.get(); }
  Uart8250& uart() { return uart_; }

  // Opens the port with an option text such as ":110,N,7,2,RS,CS0,DS0,CD0": programs the
  // UART to that speed and frame and raises DTR (and RTS unless RS is given).
  void Open(const std::string& options);
  void Close();
  bool IsOpen() const { return open_; }

  std::size_t BytesWaiting() const { return rx_.size(); }
  // Takes one received byte; raises "Communication buffer overflow" (69) once after bytes
  // were lost because the queue was full.
  std::uint8_t ReadByte();
  // Queues bytes for sending; when the output queue is full, waits for room through `wait`.
  void Write(const std::string& bytes);
  std::size_t OutputQueued() const { return tx_.size(); }
  bool AllSent() const;

  // Device side.
  void Receive(std::uint8_t b);
  // Bytes the device itself lost before they reached the queue (a UART overrun the host
  // counted): reported as the queue's own overflow is.
  void NoteLost(std::size_t count);
  // The next byte waiting to be sent, taken out of the output queue (as the transmit
  // interrupt does when the holding register empties); false when none waits.
  bool TakeOutput(std::uint8_t& b);
  // Feeds the device from the output queue and lets it deliver received bytes.
  void Service();
  // How a blocked writer waits (the machine's activity wait).
  void SetWaiter(std::function<void()> w) { wait_ = std::move(w); }
  std::size_t OverflowCount() const { return overflows_; }

 private:
  std::string name_;
  Uart8250& uart_;
  std::unique_ptr<SerialDevice> device_;
  std::deque<std::uint8_t> rx_;
  std::deque<std::uint8_t> tx_;
  bool open_ = false;
  bool overflowPending_ = false;
  std::size_t overflows_ = 0;
  std::function<void()> wait_;
};

}  // namespace platform
