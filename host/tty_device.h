// A terminal unit on a real serial device (or a pseudo-terminal): termios, modem-control
// lines, non-blocking reads and writes, and riding out a device that goes away.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "host/tty_speed.h"
#include "platform/clock.h"
#include "platform/ptt.h"
#include "platform/serial.h"

// Kept opaque so that code above the platform layer never sees <termios.h>.
struct termios;

namespace host {

class TtyDevice : public platform::SerialDevice {
 public:
  // How long a lost device waits between attempts to open it again.
  static constexpr std::int64_t kRetryMs = 1000;

  TtyDevice(std::string path, const platform::TimeSource& time);
  // Restores the tty settings found at opening and closes the device.
  ~TtyDevice() override;
  TtyDevice(const TtyDevice&) = delete;
  TtyDevice& operator=(const TtyDevice&) = delete;

  std::string Name() const override { return path_; }
  // Opens the device in raw mode. The first time, a device that cannot be opened raises
  // "Device Unavailable" (68) with the system's reason as detail; once it has worked, a
  // failure only marks the device lost and reopening is retried.
  void Open() override;
  void Close() override;
  // Settings the device refuses are named in one notice; the rest still take effect.
  void Configure(const platform::LineSettings& s) override;
  // Raises or lowers DTR and RTS (the 8250's MCR bits 0 and 1).
  void SetModemControl(std::uint8_t mcr) override;
  // While the device is lost these report ready and empty; bytes sent then are dropped.
  bool ReadyToSend() const override;
  void Send(std::uint8_t b) override;
  bool TransmitterEmpty() const override;
  void Service(platform::SerialDriver& driver) override;
  int PollFd() const override { return fd_; }
  std::int64_t MsUntilEvent() const override;

  bool lost() const { return lost_; }

 protected:
  // Bytes the port's UART and the kernel's buffer have lost since the port was opened (the
  // overrun counters of TIOCGICOUNT), or nothing where the driver keeps none (a pseudo-terminal).
  virtual std::optional<std::uint64_t> KernelLostCount(int fd) const;

 private:
  // Opens the path and saves its settings; returns 0 or the errno of the failure.
  int OpenDevice();
  void CloseDevice(bool restore);
  void MarkLost();
  void TryReopen();
  void ApplySettings();
  void ApplyModemControl();
  void Flush();
  void ReadAvailable(platform::SerialDriver& driver);
  // Hands bytes the kernel counted as lost since the last look to the driver.
  void PassKernelLosses(platform::SerialDriver& driver);
  // A failure that means the device itself has gone, not a refused request.
  static bool DeviceGone(int err);
  // Adds "<path>: <what>" as a notice, the path shortened to fit the message row.
  void Say(const std::string& what);
  // As Say, once per text until the device is opened afresh.
  void SayOnce(const std::string& what);

  std::string path_;
  const platform::TimeSource& time_;
  int fd_ = -1;
  bool open_ = false;        // between Open and Close
  bool everOpened_ = false;  // the path has worked once
  bool lost_ = false;
  std::int64_t nextRetryMs_ = 0;
  std::unique_ptr<::termios> original_;  // as found at opening
  TtySpeedState originalSpeed_;
  std::optional<platform::LineSettings> settings_;
  std::optional<platform::LineSettings> applied_;
  std::uint8_t mcr_ = 0;
  std::optional<std::uint8_t> appliedMcr_;
  std::vector<std::uint8_t> pending_;  // bytes the kernel would not take yet
  mutable bool lsrQuery_ = true;       // the driver answers TIOCSERGETLSR
  // The kernel's count of lost bytes when last read; empty: the driver keeps none.
  std::optional<std::uint64_t> kernelLost_;
  std::set<std::string> said_;
};

// A transmitter's push-to-talk wired to RTS or DTR of a serial port that carries nothing else.
// Both lines are lowered at opening and again when it is closed.
class PttLine : public platform::Ptt {
 public:
  // Takes the port exclusively, as TtyDevice does. Raises "Device Unavailable" (68) with the
  // reason when the port cannot be opened or another program holds it.
  PttLine(std::string path, std::uint8_t mcrLine);
  ~PttLine() override;
  PttLine(const PttLine&) = delete;
  PttLine& operator=(const PttLine&) = delete;
  // Keys or unkeys the transmitter; returns the system's reason for a failure, or empty.
  std::string Key(bool on) override;
  std::string Name() const override { return path_; }
  bool ReleaseInDoubt() const override { return releaseFailed_; }

 private:
  std::string path_;
  std::uint8_t line_;
  bool releaseFailed_ = false;
  int fd_ = -1;
};

}  // namespace host
