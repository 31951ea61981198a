// Host facilities the tests need beyond the product: a pseudo-terminal pair whose slave
// settings read back in plain words, temporary folders, the process id, and standard output
// caught on a pipe. Tests use these instead of including system headers themselves.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "platform/serial.h"

namespace host::testing {

// A tty's settings as the kernel holds them (termios2), in the words the tests check.
struct TtyModes {
  // Local modes: ICANON, ECHO, ISIG, IEXTEN.
  bool canonical = false, echo = false, signals = false, extendedInput = false;
  // Input modes: ICRNL, IXON, IXOFF, ISTRIP, INPCK.
  bool crToNl = false, xonOutput = false, xonInput = false, stripEighth = false, parityCheck = false;
  // Output post-processing (OPOST).
  bool postProcess = false;
  // Control modes: CLOCAL, CREAD, CRTSCTS, CSTOPB.
  bool local = false, receiver = false, hardwareFlow = false, twoStopBits = false;
  // The speed is a custom rate (BOTHER), not a standard rate code.
  bool customSpeed = false;
  unsigned ispeed = 0, ospeed = 0;
  int dataBits = 8;
  platform::Parity parity = platform::Parity::None;
  int minChars = 0;  // VMIN
};

// A pseudo-terminal pair: the code under test opens the slave by its path, the test plays the
// far end on the master and reads and sets the slave's settings through a probe descriptor of
// its own.
class PseudoTerminal {
 public:
  // `nonBlocking`: the master's reads return at once when nothing is there.
  explicit PseudoTerminal(bool nonBlocking = true);
  ~PseudoTerminal();
  PseudoTerminal(const PseudoTerminal&) = delete;
  PseudoTerminal& operator=(const PseudoTerminal&) = delete;

  bool ok() const { return master_ >= 0 && probe_ >= 0; }
  const std::string& path() const { return path_; }
  // Closes the master: the slave's device is gone, as an adapter pulled out.
  void CloseMaster();

  TtyModes Modes() const;
  // Cooks the slave as a login terminal might have left it: canonical with echo and signals,
  // CR to NL and XON on input, output post-processing, `rate` baud as a custom rate.
  void MakeCooked(unsigned rate) const;

  // Writes every byte to the master; false when it would not take them all.
  bool Write(const std::vector<std::uint8_t>& bytes) const;
  // Reads from the master until `n` bytes came or `patienceMs` ran out, calling `meanwhile`
  // between attempts.
  std::vector<std::uint8_t> Read(std::size_t n, int patienceMs, const std::function<void()>& meanwhile) const;

 private:
  int master_ = -1;
  int probe_ = -1;
  std::string path_;
};

// Waits up to `timeoutMs` for `fd` to be readable (descriptors a device under test exposes).
void WaitReadable(int fd, int timeoutMs);
// True when `fd` is an open descriptor.
bool DescriptorOpen(int fd);

// The id of this process, for names no parallel test run shares.
int ProcessId();
// A new empty folder under the system's temporary folder, named `prefix` and a unique ending.
std::string MakeTempFolder(const std::string& prefix);

// Makes a named pipe (FIFO) at `path`; false when it cannot.
bool MakeFifo(const std::string& path);

// Standard output sent into a pipe while this lives; Take() restores standard output and
// returns up to `max` bytes written meanwhile.
class CapturedStdout {
 public:
  CapturedStdout();
  ~CapturedStdout();
  CapturedStdout(const CapturedStdout&) = delete;
  CapturedStdout& operator=(const CapturedStdout&) = delete;
  bool ok() const { return readEnd_ >= 0; }
  std::vector<std::uint8_t> Take(std::size_t max);

 private:
  void Restore();
  int readEnd_ = -1;
  int saved_ = -1;
};

}  // namespace host::testing
