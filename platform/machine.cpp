// The stand-in machine and its activity wait.
#include "platform/machine.h"

#include <algorithm>
#include <vector>

namespace platform {

Machine::Machine(const MachineConfig& cfg, TimeSource& time, FileSystem& files, KeySource* keys)
    : bios_(cfg.bios), time_(time), clock_(time), files_(files), screen_(cfg.columns, cfg.rows), keyboard_(keys) {
  for (size_t i = 0; i < 3; ++i) printers_[i] = std::make_unique<PrinterPort>(files_, cfg.printerPaths[i]);
  // With machine id 253 the UARTs run at 111860.625 Hz, so 110 baud needs divisor 1017 instead of
  // 1047 at 115200 Hz.
  double uartHz = bios_.machineId == 253 ? 111860.625 : 115200.0;
  uarts_[0] = std::make_unique<Uart8250>(bios_.com1Base, uartHz);
  uarts_[1] = std::make_unique<Uart8250>(bios_.com2Base, uartHz);
  for (size_t i = 0; i < 2; ++i) {
    com_[i] = std::make_unique<SerialDriver>("COM" + std::to_string(i + 1), *uarts_[i]);
    // A writer blocked on a full output queue waits at most 10 ms per round here, so keys, the
    // screen and stop requests are still served.
    com_[i]->SetWaiter([this] { WaitForActivity(10); });
  }
}

Machine::~Machine() = default;

SerialDriver* Machine::ComByName(const std::string& name) {
  for (auto& c : com_)
    if (c->name() == name) return c.get();
  return nullptr;
}

void Machine::SetUartClock(std::uint16_t base, double hz) {
  // Only the 8-byte block counts: any address from 0x3F8 to 0x3FF selects the UART at 0x3F8; a
  // base of 0 means no UART is there.
  for (auto& u : uarts_)
    if (u->base() != 0 && u->base() == (base & ~7u)) u->SetClockHz(hz);
}

std::uint8_t Machine::In(std::uint16_t port) {
  // Port 0x3FD falls in block 0x3F8 and reaches register offset 5, the line status register.
  for (auto& u : uarts_)
    if (u->base() != 0 && (port & ~7u) == u->base()) return u->In(port & 7);
  return 0xFF;
}

void Machine::Out(std::uint16_t port, std::uint8_t value) {
  for (auto& u : uarts_)
    if (u->base() != 0 && (port & ~7u) == u->base()) u->Out(port & 7, value);
}

void Machine::Poll() {
  keyboard_.Pump();
  for (auto& c : com_) c->Service();
}

void Machine::PresentIfDue() {
  constexpr std::int64_t kFrameMs = 40;
  const std::int64_t now = time_.MonotonicMs();
  // Presents at most once per 40 ms, 25 times a second.
  if (now - lastPresentMs_ < kFrameMs) return;
  lastPresentMs_ = now;
  screen_.Present();
}

void Machine::CheckStop() {
  // After the first throw, stopThrown_ makes every later call return at once, so the clean-up that
  // follows can wait without being interrupted again.
  if (stopThrown_ || !stopSource_) return;
  if (const int signal = stopSource_()) {
    stopThrown_ = true;
    throw StopRequested{signal};
  }
}

void Machine::WaitForActivity(int maxMs) {
  CheckStop();
  screen_.Present();
  lastPresentMs_ = time_.MonotonicMs();
  // The timeout shrinks to the nearest device event: with maxMs 10 and a loop frame ending in 3
  // ms, the wait is 3 ms.
  std::int64_t timeout = maxMs;
  std::vector<int> fds;
  if (keyboard_.source()) {
    int fd = keyboard_.source()->PollFd();
    if (fd >= 0) fds.push_back(fd);
  }
  for (auto& c : com_) {
    SerialDevice* d = c->device();
    // Ports without a device, or not opened, add neither a timeout nor a descriptor.
    if (!d || !c->IsOpen()) continue;
    std::int64_t ev = d->MsUntilEvent();
    if (ev >= 0) timeout = std::min(timeout, ev);
    int fd = d->PollFd();
    // A full receive queue takes nothing more: the bytes waiting in the device are no reason
    // to wake.
    if (fd >= 0 && c->BytesWaiting() < SerialDriver::kReceiveQueueSize) fds.push_back(fd);
  }
  // Afterwards Poll takes in whatever arrived, and the second CheckStop makes a signal received
  // during the wait throw before returning.
  time_.WaitForInput(fds, timeout);
  Poll();
  CheckStop();
}

}  // namespace platform
