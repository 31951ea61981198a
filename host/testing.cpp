// Pseudo-terminals, temporary folders, a caught standard output, the environment, child
// processes and local ports for the tests.
#include "host/testing.h"

#include <arpa/inet.h>
#include <asm/termbits.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <stdexcept>
#include <thread>

extern char** environ;

namespace host::testing {

// When opening, granting or unlocking the master fails, the path stays empty and no probe is
// opened, so ok() is false. The probe opens the slave without blocking and without becoming its
// controlling terminal, and gives the test its own handle for reading and setting the slave's
// modes.
PseudoTerminal::PseudoTerminal(bool nonBlocking) {
  master_ = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC | (nonBlocking ? O_NONBLOCK : 0));
  if (master_ < 0 || ::grantpt(master_) != 0 || ::unlockpt(master_) != 0) return;
  path_ = ::ptsname(master_);
  probe_ = ::open(path_.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
}

PseudoTerminal::~PseudoTerminal() {
  CloseMaster();
  if (probe_ >= 0) ::close(probe_);
}

void PseudoTerminal::CloseMaster() {
  if (master_ >= 0) ::close(master_);
  master_ = -1;
}

TtyModes PseudoTerminal::Modes() const {
  termios2 t{};
  // The termios2 form is read so that a custom rate shows up as plain numbers in c_ispeed and
  // c_ospeed. A failed read throws rather than returning modes that look valid.
  if (::ioctl(probe_, TCGETS2, &t) != 0) throw std::runtime_error("TCGETS2 failed on " + path_);
  TtyModes m;
  m.canonical = t.c_lflag & ICANON;
  m.echo = t.c_lflag & ECHO;
  m.signals = t.c_lflag & ISIG;
  m.extendedInput = t.c_lflag & IEXTEN;
  m.crToNl = t.c_iflag & ICRNL;
  m.xonOutput = t.c_iflag & IXON;
  m.xonInput = t.c_iflag & IXOFF;
  m.stripEighth = t.c_iflag & ISTRIP;
  m.parityCheck = t.c_iflag & INPCK;
  m.postProcess = t.c_oflag & OPOST;
  m.local = t.c_cflag & CLOCAL;
  m.receiver = t.c_cflag & CREAD;
  m.hardwareFlow = t.c_cflag & CRTSCTS;
  m.twoStopBits = t.c_cflag & CSTOPB;
  // Only the output speed field is checked for BOTHER. Standard rate codes make this false.
  m.customSpeed = (t.c_cflag & CBAUD) == BOTHER;
  m.ispeed = t.c_ispeed;
  m.ospeed = t.c_ospeed;
  // Any size other than CS5, CS6 or CS7 counts as 8 bits, which covers CS8.
  switch (t.c_cflag & CSIZE) {
    case CS5: m.dataBits = 5; break;
    case CS6: m.dataBits = 6; break;
    case CS7: m.dataBits = 7; break;
    default: m.dataBits = 8; break;
  }
  // Parity stays None unless PARENB is set. With CMSPAR (stick parity), PARODD selects mark and
  // its absence selects space.
  if (t.c_cflag & PARENB) {
    const bool odd = t.c_cflag & PARODD;
    if (t.c_cflag & CMSPAR)
      m.parity = odd ? platform::Parity::Mark : platform::Parity::Space;
    else
      m.parity = odd ? platform::Parity::Odd : platform::Parity::Even;
  }
  m.minChars = t.c_cc[VMIN];
  return m;
}

void PseudoTerminal::MakeCooked(unsigned rate) const {
  termios2 t{};
  if (::ioctl(probe_, TCGETS2, &t) != 0) throw std::runtime_error("TCGETS2 failed on " + path_);
  t.c_lflag |= ICANON | ECHO | ISIG;
  t.c_iflag |= ICRNL | IXON;
  t.c_oflag |= OPOST;
  // Both the output and the input rate-code fields are cleared, and each is set to BOTHER. The
  // input field sits IBSHIFT bits higher. The kernel then takes the rates from c_ispeed and
  // c_ospeed; for example, 9600 is stored there as is.
  t.c_cflag = (t.c_cflag & ~(CBAUD | CIBAUD)) | BOTHER | (BOTHER << IBSHIFT);
  t.c_ispeed = t.c_ospeed = rate;
  if (::ioctl(probe_, TCSETS2, &t) != 0) throw std::runtime_error("TCSETS2 failed on " + path_);
}

bool PseudoTerminal::Write(const std::vector<std::uint8_t>& bytes) const {
  // This is a single write, so a short write counts as failure even though some bytes went out.
  return ::write(master_, bytes.data(), bytes.size()) == static_cast<ssize_t>(bytes.size());
}

std::vector<std::uint8_t> PseudoTerminal::Read(std::size_t n, int patienceMs,
                                               const std::function<void()>& meanwhile) const {
  using Clock = std::chrono::steady_clock;
  std::vector<std::uint8_t> got;
  const auto until = Clock::now() + std::chrono::milliseconds(patienceMs);
  // Each round first calls `meanwhile`, then waits at most 10 ms for input before reading. A read
  // of nothing, which is EAGAIN on a non-blocking master, is simply skipped. A patience of 0
  // returns empty without calling `meanwhile`. One read may take up to 4096 bytes, so more than
  // `n` can come back.
  while (got.size() < n && Clock::now() < until) {
    if (meanwhile) meanwhile();
    pollfd p{master_, POLLIN, 0};
    ::poll(&p, 1, 10);
    std::uint8_t buf[4096];
    const ssize_t r = ::read(master_, buf, sizeof buf);
    if (r > 0) got.insert(got.end(), buf, buf + r);
  }
  return got;
}

std::vector<std::uint8_t> PseudoTerminal::ReadNow(int waitMs) const {
  std::vector<std::uint8_t> got;
  pollfd p{master_, POLLIN, 0};
  // Only the first byte is waited for. After that, the loop drains whatever is already there until
  // a read returns nothing.
  if (::poll(&p, 1, waitMs) <= 0) return got;
  std::uint8_t buf[4096];
  for (ssize_t r; (r = ::read(master_, buf, sizeof buf)) > 0;) got.insert(got.end(), buf, buf + r);
  return got;
}

void WaitReadable(int fd, int timeoutMs) {
  pollfd p{fd, POLLIN, 0};
  ::poll(&p, 1, timeoutMs);
}

bool DescriptorOpen(int fd) { return ::fcntl(fd, F_GETFD) != -1; }

int ProcessId() { return static_cast<int>(::getpid()); }

std::string MakeTempFolder(const std::string& prefix) {
  std::string tmpl = (std::filesystem::temp_directory_path() / (prefix + "XXXXXX")).string();
  // mkdtemp replaces the XXXXXX in the buffer itself, so `tmpl` ends up holding the created
  // folder's name.
  if (!::mkdtemp(tmpl.data())) throw std::runtime_error("cannot make a folder like " + tmpl);
  return tmpl;
}

bool MakeFifo(const std::string& path) { return ::mkfifo(path.c_str(), 0600) == 0; }

CapturedStdout::CapturedStdout() {
  int fds[2];
  // If the pipe cannot be made, standard output is left alone and ok() is false.
  if (::pipe(fds) != 0) return;
  saved_ = ::dup(STDOUT_FILENO);
  ::dup2(fds[1], STDOUT_FILENO);
  ::close(fds[1]);
  readEnd_ = fds[0];
}

CapturedStdout::~CapturedStdout() {
  Restore();
  if (readEnd_ >= 0) ::close(readEnd_);
}

void CapturedStdout::Restore() {
  if (saved_ < 0) return;
  ::dup2(saved_, STDOUT_FILENO);
  ::close(saved_);
  saved_ = -1;
}

std::vector<std::uint8_t> CapturedStdout::Take(std::size_t max) {
  // Restoring first is what lets the read loop end at end-of-file. A later Take reads on from
  // where the earlier one stopped.
  Restore();
  std::vector<std::uint8_t> bytes(max);
  std::size_t got = 0;
  while (got < max) {
    const ssize_t n = ::read(readEnd_, bytes.data() + got, max - got);
    if (n <= 0) break;
    got += static_cast<std::size_t>(n);
  }
  bytes.resize(got);
  return bytes;
}

ScopedEnvironment::ScopedEnvironment(std::string name, const std::string& value) : name_(std::move(name)) {
  // The old value is copied into `old_` before setenv can replace the string getenv pointed to.
  if (const char* old = ::getenv(name_.c_str())) {
    had_ = true;
    old_ = old;
  }
  ::setenv(name_.c_str(), value.c_str(), 1);
}

ScopedEnvironment::~ScopedEnvironment() {
  if (had_)
    ::setenv(name_.c_str(), old_.c_str(), 1);
  else
    ::unsetenv(name_.c_str());
}

ChildProcess::ChildProcess(const std::vector<std::string>& argv) {
  // The copy gives writable strings, because the spawn call wants non-const char pointers.
  std::vector<std::string> args = argv;
  std::vector<char*> pointers;
  for (auto& a : args) pointers.push_back(a.data());
  pointers.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  // A session of its own: a child paused (SIGSTOP) in this process group would get SIGHUP and
  // SIGCONT from the kernel when the group is orphaned (as under ctest) and a member ends.
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSID);
  pid_t pid = -1;
  // posix_spawnp looks argv[0] up in PATH. On failure pid_ stays -1, so running() is false and
  // Stop does nothing.
  if (::posix_spawnp(&pid, pointers[0], &actions, &attributes, pointers.data(), environ) == 0) pid_ = pid;
  posix_spawnattr_destroy(&attributes);
  posix_spawn_file_actions_destroy(&actions);
}

ChildProcess::~ChildProcess() { Stop(); }

bool ChildProcess::running() {
  if (pid_ <= 0) return false;
  // Once the child has been reaped, pid_ becomes -1, so no later signal reaches a process that has
  // reused the id.
  if (::waitpid(pid_, nullptr, WNOHANG) == pid_) pid_ = -1;
  return pid_ > 0;
}

void ChildProcess::Pause() {
  if (pid_ > 0) ::kill(pid_, SIGSTOP);
}

void ChildProcess::Resume() {
  if (pid_ > 0) ::kill(pid_, SIGCONT);
}

void ChildProcess::Stop(int patienceMs) {
  if (pid_ <= 0) return;
  ::kill(pid_, SIGTERM);
  ::kill(pid_, SIGCONT);
  const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(patienceMs);
  // The child is checked every 20 ms. An error from waitpid, such as a child already reaped, also
  // ends the loop.
  while (::waitpid(pid_, nullptr, WNOHANG) == 0) {
    if (std::chrono::steady_clock::now() > until) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  pid_ = -1;
}

namespace {

sockaddr_in Loopback(int port) {
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(static_cast<std::uint16_t>(port));
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  return a;
}

}  // namespace

int FreeLocalPort() {
  const int s = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (s < 0) return 0;
  sockaddr_in a = Loopback(0);
  socklen_t len = sizeof a;
  int port = 0;
  // Binding to port 0 lets the kernel pick a free port, which getsockname then reports. The socket
  // is closed before returning, so the port is only free at that moment. Any failure returns 0.
  if (::bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 &&
      ::getsockname(s, reinterpret_cast<sockaddr*>(&a), &len) == 0)
    port = ntohs(a.sin_port);
  ::close(s);
  return port;
}

LocalConnection::LocalConnection(int port) {
  const int s = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (s < 0) return;
  const sockaddr_in a = Loopback(port);
  // This is a blocking connect. If it is refused, the socket is closed and fd_ stays -1.
  if (::connect(s, reinterpret_cast<const sockaddr*>(&a), sizeof a) == 0) {
    fd_ = s;
    return;
  }
  ::close(s);
}

LocalConnection::~LocalConnection() {
  if (fd_ >= 0) ::close(fd_);
}

std::string LastOutputLine(const std::string& commandLine) {
  // The pclose deleter closes the pipe and waits for the shell on every return path.
  std::unique_ptr<FILE, int (*)(FILE*)> p(::popen(commandLine.c_str(), "r"), ::pclose);
  if (!p) return "";
  std::string out;
  char buf[256];
  // Lines are read in pieces of up to 255 characters. A longer line is split, and its last piece
  // is what counts. Blank lines, after stripping CR and LF, never replace the line kept so far.
  while (std::fgets(buf, sizeof buf, p.get())) {
    std::string line = buf;
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.pop_back();
    if (!line.empty()) out = line;
  }
  return out;
}

}  // namespace host::testing
