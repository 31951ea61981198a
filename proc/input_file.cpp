// Reading the input file in blocks.
#include "proc/input_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/dos_error.h"
#include "platform/posix_io.h"

namespace proc {

namespace {

class HostInput : public InputFile {
 public:
  HostInput(int fd, std::string name) : fd_(fd), name_(std::move(name)) {}
  ~HostInput() override { ::close(fd_); }
  HostInput(const HostInput&) = delete;
  HostInput& operator=(const HostInput&) = delete;

  std::size_t Read(std::uint8_t* buf, std::size_t n) override {
    const ssize_t got = platform::ReadSome(fd_, buf, n);
    if (got < 0) {
      const int err = errno;
      throw platform::DosError(platform::DosErrorFromErrno(err), name_ + ": " + std::strerror(err));
    }
    return static_cast<std::size_t>(got);
  }

  bool SameFileAs(const std::string& name) const override {
    struct stat mine{}, other{};
    if (::fstat(fd_, &mine) != 0 || ::stat(name.c_str(), &other) != 0) return false;
    return mine.st_dev == other.st_dev && mine.st_ino == other.st_ino;
  }

 private:
  int fd_;
  std::string name_;
};

class FileSystemInput : public InputFile {
 public:
  explicit FileSystemInput(std::unique_ptr<platform::File> file) : file_(std::move(file)) {}
  std::size_t Read(std::uint8_t* buf, std::size_t n) override {
    std::size_t got = 0;
    while (got < n && !file_->AtEnd()) buf[got++] = file_->ReadByte();
    return got;
  }
  bool SameFileAs(const std::string& name) const override { return name == file_->name(); }

 private:
  std::unique_ptr<platform::File> file_;
};

}  // namespace

std::unique_ptr<InputFile> OpenHostInput(const std::string& name) {
  if (platform::FileSystem::BadName(name)) throw platform::DosError(platform::kBadFileName, name);
  int fd;
  do {
    fd = ::open(name.c_str(), O_RDONLY | O_CLOEXEC);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) {
    const int err = errno;
    throw platform::DosError(platform::DosErrorFromErrno(err), name + ": " + std::strerror(err));
  }
  struct stat st{};
  if (::fstat(fd, &st) == 0 && S_ISDIR(st.st_mode)) {
    ::close(fd);
    throw platform::DosError(platform::kPathFileAccessError, name + " is a folder");
  }
  ::posix_fadvise(fd, 0, 0, POSIX_FADV_SEQUENTIAL);
  return std::make_unique<HostInput>(fd, name);
}

std::unique_ptr<InputFile> OpenInput(platform::FileSystem& fs, const std::string& name) {
  return std::make_unique<FileSystemInput>(fs.Open(name, platform::OpenMode::Input));
}

}  // namespace proc
