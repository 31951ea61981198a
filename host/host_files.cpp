// Host files: open, read, write and compare through POSIX, with EINTR and partial writes
// handled by posix_io.
#include "host/host_files.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "host/posix_io.h"
#include "platform/dos_error.h"

namespace host {

namespace {

using platform::DosError;
using platform::File;
using platform::OpenMode;

// Buffers reads in a 64 KiB block inside the object. The text end mark (kEndOfText) stops AtEnd
// and ReadByte but not ReadBlock, so byte-wise readers see the text end while block readers get
// every byte.
class HostFile : public File {
 public:
  HostFile(int fd, int dirFd) : fd_(fd), dirFd_(dirFd) {}
  ~HostFile() override { Close(); }

  // The end mark is looked at, not consumed: it stays buffered, so every later AtEnd is true again
  // and ReadByte keeps throwing kInputPastEnd at it.
  bool AtEnd() override {
    if (!Fill()) return true;
    return buf_[pos_] == platform::kEndOfText;
  }
  std::uint8_t ReadByte() override {
    if (AtEnd()) throw DosError(platform::kInputPastEnd, name_);
    return buf_[pos_++];
  }
  // Hands out what is already buffered first, at most `n` bytes and without refilling. Only with
  // the buffer empty does it read from the descriptor, straight into the caller's buffer. Fewer
  // than `n` bytes is normal; 0 means the physical end or a closed file.
  std::size_t ReadBlock(std::uint8_t* buf, std::size_t n) override {
    if (pos_ < len_) {
      const std::size_t got = std::min(n, len_ - pos_);
      std::memcpy(buf, buf_ + pos_, got);
      pos_ += got;
      return got;
    }
    if (fd_ < 0 || eof_) return 0;
    const ssize_t got = ReadSome(fd_, buf, n);
    if (got < 0) {
      // errno is copied before strerror and the string building, which may change it.
      const int err = errno;
      throw DosError(DosErrorFromErrno(err), name_ + ": " + std::strerror(err));
    }
    if (got == 0) eof_ = true;
    return static_cast<std::size_t>(got);
  }
  // Writes go straight to the descriptor, past the read buffer.
  void Write(std::string_view bytes) override {
    if (fd_ < 0) throw DosError(platform::kBadFileNumber, name_);
    int err = WriteAll(fd_, bytes.data(), bytes.size());
    if (err != 0) throw DosError(DosErrorFromErrno(err), name_ + ": " + std::strerror(err));
  }
  // Can be called twice (the destructor calls it again). Afterwards reads report the end and Write
  // throws kBadFileNumber.
  void Close() override {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
  }
  // Same device and inode means the same file, even under another name or a link. `other` is
  // resolved against the station folder. It is false for a closed file or when either stat fails.
  bool SameFileAs(const std::string& other) const override {
    struct stat mine {
    }, theirs{};
    if (fd_ < 0 || ::fstat(fd_, &mine) != 0 || ::fstatat(dirFd_, other.c_str(), &theirs, 0) != 0) return false;
    return mine.st_dev == theirs.st_dev && mine.st_ino == theirs.st_ino;
  }

 private:
  // Makes sure a byte is buffered; false at the physical end.
  bool Fill() {
    if (pos_ < len_) return true;
    if (fd_ < 0 || eof_) return false;
    ssize_t n = ReadSome(fd_, buf_, sizeof buf_);
    if (n < 0) throw DosError(DosErrorFromErrno(errno), name_);
    if (n == 0) {
      eof_ = true;
      return false;
    }
    // The position is reset only when new bytes came, so a failed or empty read leaves pos_ and
    // len_ as they were.
    pos_ = 0;
    len_ = static_cast<size_t>(n);
    return true;
  }

  int fd_;
  int dirFd_;
  std::uint8_t buf_[65536];
  size_t pos_ = 0, len_ = 0;
  bool eof_ = false;
};

}  // namespace

// The open is retried while a signal interrupts it. Any other failure returns null with `error`
// set.
std::unique_ptr<HostFileSystem> HostFileSystem::InFolder(const std::string& dir, std::string& error) {
  int fd;
  do {
    fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) {
    error = errno == ENOTDIR ? "not a folder" : std::strerror(errno);
    return nullptr;
  }
  // The station's log, captures and parked text are written here.
  if (::faccessat(fd, ".", R_OK | W_OK | X_OK, AT_EACCESS) != 0) {
    error = std::string("cannot be written: ") + std::strerror(errno);
    ::close(fd);
    return nullptr;
  }
  // The constructor is private, so make_unique cannot reach it.
  return std::unique_ptr<HostFileSystem>(new HostFileSystem(fd));
}

// AT_FDCWD is negative, so the destructor's `>= 0` test never closes it.
HostFileSystem::HostFileSystem() : dirFd_(AT_FDCWD) {}

HostFileSystem::~HostFileSystem() {
  if (dirFd_ >= 0) ::close(dirFd_);
}

// Symbolic links are followed, so a link whose target is gone counts as missing.
bool HostFileSystem::ExistsExactly(const std::string& name) const {
  struct stat st {};
  return ::fstatat(dirFd_, name.c_str(), &st, 0) == 0;
}

// O_NONBLOCK keeps a FIFO from holding the open. Only a regular file of one byte or more gives a
// value. pread leaves no file offset to restore, and the descriptor is closed on every path.
std::optional<std::uint8_t> HostFileSystem::LastByteExactly(const std::string& name) const {
  const int fd = ::openat(dirFd_, name.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return std::nullopt;
  std::optional<std::uint8_t> last;
  struct stat st {};
  std::uint8_t b = 0;
  if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size > 0 && ::pread(fd, &b, 1, st.st_size - 1) == 1)
    last = b;
  ::close(fd);
  return last;
}

// An empty `folder` lists the station folder itself. Names come in readdir's order, unsorted, and
// any failure gives an empty list.
std::vector<std::string> HostFileSystem::NamesIn(const std::string& folder) const {
  std::vector<std::string> names;
  int fd;
  do {
    fd = ::openat(dirFd_, folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) return names;
  DIR* dir = ::fdopendir(fd);  // owns fd from here
  if (!dir) {
    ::close(fd);
    return names;
  }
  while (const dirent* e = ::readdir(dir)) {
    const std::string n = e->d_name;
    if (n != "." && n != "..") names.push_back(n);
  }
  ::closedir(dir);
  return names;
}

// True when the name cannot be stat'ed (the open then reports why), or when it is a regular file
// or folder. False for devices, FIFOs and sockets.
bool HostFileSystem::PlainFile(const std::string& name) const {
  struct stat st {};
  // A folder is left to the open, which names it as one.
  return ::fstatat(dirFd_, Resolve(name).c_str(), &st, 0) != 0 || S_ISREG(st.st_mode) || S_ISDIR(st.st_mode);
}

std::unique_ptr<File> HostFileSystem::DoOpen(const std::string& name, OpenMode mode) {
  // Never blocks: a FIFO with no one at the other end fails (for writing) or reads as empty
  // instead of holding the terminal until someone comes.
  int flags = O_CLOEXEC | O_NONBLOCK;
  switch (mode) {
    case OpenMode::Input: flags |= O_RDONLY; break;
    // Output truncates an existing file; Append creates it when missing and writes each time at
    // its end.
    case OpenMode::Output: flags |= O_WRONLY | O_CREAT | O_TRUNC; break;
    case OpenMode::Append: flags |= O_WRONLY | O_CREAT | O_APPEND; break;
  }
  int fd;
  do {
    // The 0666 mode is narrowed by the process umask.
    fd = ::openat(dirFd_, name.c_str(), flags, 0666);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) {
    int err = errno;
    throw DosError(DosErrorFromErrno(err), name + ": " + std::strerror(err));
  }
  struct stat st {};
  // If fstat fails the file is taken as not a folder and opened anyway.
  const bool known = ::fstat(fd, &st) == 0;
  if (known && S_ISDIR(st.st_mode)) {
    ::close(fd);
    throw DosError(platform::kPathFileAccessError, name + " is a directory");
  }
  // Once open, reads and writes wait as they always did (a printer pipe whose reader is slow).
  ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  // Input is read from start to end (ttyproc reads files of any size).
  if (mode == OpenMode::Input) ::posix_fadvise(fd, 0, 0, POSIX_FADV_SEQUENTIAL);
  return std::make_unique<HostFile>(fd, dirFd_);
}

// Any errno not listed becomes kPathFileAccessError; for example EDQUOT and EFBIG both count as
// kDiskFull.
int DosErrorFromErrno(int err) {
  switch (err) {
    case ENOENT: return platform::kFileNotFound;
    case ENOTDIR: return platform::kPathNotFound;
    case ENOSPC:
    case EDQUOT:
    case EFBIG: return platform::kDiskFull;
    case EACCES:
    case EPERM:
    case EROFS: return platform::kPermissionDenied;
    case EISDIR: return platform::kPathFileAccessError;
    case ENAMETOOLONG:
    case EINVAL: return platform::kBadFileName;
    case EMFILE:
    case ENFILE: return platform::kTooManyFiles;
    case EIO: return platform::kDeviceIoError;
    case ENXIO:
    case ENODEV: return platform::kDeviceUnavailable;
    default: return platform::kPathFileAccessError;
  }
}

}  // namespace host
