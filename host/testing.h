// Host facilities the tests need beyond the product: a pseudo-terminal pair whose slave
// settings read back in plain words, temporary folders, the process id, standard output caught
// on a pipe, the environment, child processes and local network ports. Tests use these instead
// of including system headers themselves.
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
  // What has arrived on the master by now, waiting at most `waitMs` for the first byte.
  std::vector<std::uint8_t> ReadNow(int waitMs) const;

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

// Sets an environment variable while this lives; the earlier value (or its absence) comes back.
class ScopedEnvironment {
 public:
  ScopedEnvironment(std::string name, const std::string& value);
  ~ScopedEnvironment();
  ScopedEnvironment(const ScopedEnvironment&) = delete;
  ScopedEnvironment& operator=(const ScopedEnvironment&) = delete;

 private:
  std::string name_;
  bool had_ = false;
  std::string old_;
};

// A program run in the background, its output thrown away, for as long as this lives.
class ChildProcess {
 public:
  // Starts `argv` (argv[0] looked up in PATH); running() says whether that worked.
  explicit ChildProcess(const std::vector<std::string>& argv);
  // Stops it.
  ~ChildProcess();
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;

  // True until it has ended (and been waited for).
  bool running();
  // Asks it to end (SIGTERM), then makes it (SIGKILL) after `patienceMs`, and waits for it;
  // a paused child is woken to end.
  void Stop(int patienceMs = 3000);
  // Stops it where it stands (SIGSTOP), and lets it go on (SIGCONT): a peer that hangs.
  void Pause();
  void Resume();

 private:
  int pid_ = -1;
};

// A TCP port on 127.0.0.1 that nobody listens on now (the kernel's choice), or 0.
int FreeLocalPort();

// A TCP connection to a port on 127.0.0.1, closed when this goes.
class LocalConnection {
 public:
  explicit LocalConnection(int port);
  ~LocalConnection();
  LocalConnection(const LocalConnection&) = delete;
  LocalConnection& operator=(const LocalConnection&) = delete;
  // False when nobody listened there.
  bool ok() const { return fd_ >= 0; }

 private:
  int fd_ = -1;
};

// Runs a shell command line; its last non-empty line of standard output.
std::string LastOutputLine(const std::string& commandLine);

}  // namespace host::testing
