// DOS-style files on the host file system and in memory.
#include "platform/files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/dos_error.h"
#include "platform/posix_io.h"

namespace platform {

bool FileSystem::BadName(std::string_view name) {
  if (name.empty()) return true;
  for (char c : name) {
    auto b = static_cast<unsigned char>(c);
    if (b < 32 || b == 127 || c == '*' || c == '?' || c == '<' || c == '>' || c == '|' || c == '"') return true;
  }
  return false;
}

// Forwards to the backend's file and tells the file system when it is closed.
class TrackedFile : public File {
 public:
  TrackedFile(FileSystem& fs, std::unique_ptr<File> inner, std::string key)
      : fs_(fs), inner_(std::move(inner)), key_(std::move(key)) {
    name_ = inner_->name();
    mode_ = inner_->mode();
  }
  ~TrackedFile() override {
    try {
      Close();
    } catch (...) {
    }
  }
  bool AtEnd() override { return inner_->AtEnd(); }
  std::uint8_t ReadByte() override { return inner_->ReadByte(); }
  void Write(std::string_view bytes) override { inner_->Write(bytes); }
  void Close() override {
    if (closed_) return;
    closed_ = true;
    fs_.Release(key_, mode_);
    inner_->Close();
  }

 private:
  FileSystem& fs_;
  std::unique_ptr<File> inner_;
  std::string key_;
  bool closed_ = false;
};

std::unique_ptr<File> FileSystem::Open(const std::string& name, OpenMode mode) {
  if (BadName(name)) throw DosError(kBadFileName, name);
  auto range = open_.equal_range(name);
  for (auto it = range.first; it != range.second; ++it) {
    if (mode != OpenMode::Input || it->second != OpenMode::Input) throw DosError(kFileAlreadyOpen, name);
  }
  auto inner = DoOpen(name, mode);
  inner->name_ = name;
  inner->mode_ = mode;
  open_.emplace(name, mode);
  return std::make_unique<TrackedFile>(*this, std::move(inner), name);
}

void FileSystem::Release(const std::string& key, OpenMode mode) {
  auto range = open_.equal_range(key);
  for (auto it = range.first; it != range.second; ++it) {
    if (it->second == mode) {
      open_.erase(it);
      return;
    }
  }
}

// ---- host files ----

namespace {

class HostFile : public File {
 public:
  explicit HostFile(int fd) : fd_(fd) {}
  ~HostFile() override { Close(); }

  bool AtEnd() override {
    if (!Fill()) return true;
    return buf_[pos_] == kEndOfText;
  }
  std::uint8_t ReadByte() override {
    if (AtEnd()) throw DosError(kInputPastEnd, name_);
    return buf_[pos_++];
  }
  void Write(std::string_view bytes) override {
    if (fd_ < 0) throw DosError(kBadFileNumber, name_);
    int err = WriteAll(fd_, bytes.data(), bytes.size());
    if (err != 0) throw DosError(DosErrorFromErrno(err), name_ + ": " + std::strerror(err));
  }
  void Close() override {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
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
    pos_ = 0;
    len_ = static_cast<size_t>(n);
    return true;
  }

  int fd_;
  std::uint8_t buf_[65536];
  size_t pos_ = 0, len_ = 0;
  bool eof_ = false;
};

}  // namespace

bool HostFileSystem::Exists(const std::string& name) const {
  struct stat st{};
  return ::stat(name.c_str(), &st) == 0;
}

std::unique_ptr<File> HostFileSystem::DoOpen(const std::string& name, OpenMode mode) {
  int flags = O_CLOEXEC;
  switch (mode) {
    case OpenMode::Input: flags |= O_RDONLY; break;
    case OpenMode::Output: flags |= O_WRONLY | O_CREAT | O_TRUNC; break;
    case OpenMode::Append: flags |= O_WRONLY | O_CREAT | O_APPEND; break;
  }
  int fd;
  do {
    fd = ::open(name.c_str(), flags, 0666);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) {
    int err = errno;
    throw DosError(DosErrorFromErrno(err), name + ": " + std::strerror(err));
  }
  struct stat st{};
  if (::fstat(fd, &st) == 0 && S_ISDIR(st.st_mode)) {
    ::close(fd);
    throw DosError(kPathFileAccessError, name + " is a directory");
  }
  return std::make_unique<HostFile>(fd);
}

// ---- memory files ----

class MemoryFile : public File {
 public:
  MemoryFile(MemoryFileSystem& fs, std::string key, OpenMode mode) : fs_(fs), key_(std::move(key)), mode_(mode) {}
  bool AtEnd() override {
    const std::string& s = fs_.files_[key_];
    return pos_ >= s.size() || static_cast<std::uint8_t>(s[pos_]) == kEndOfText;
  }
  std::uint8_t ReadByte() override {
    if (AtEnd()) throw DosError(kInputPastEnd, key_);
    return static_cast<std::uint8_t>(fs_.files_[key_][pos_++]);
  }
  void Write(std::string_view bytes) override {
    if (mode_ == OpenMode::Input) throw DosError(kBadFileMode, key_);
    std::size_t room = fs_.capacity_ > fs_.Used() ? fs_.capacity_ - fs_.Used() : 0;
    std::string& s = fs_.files_[key_];
    if (bytes.size() > room) {
      s.append(bytes.substr(0, room));
      throw DosError(kDiskFull, key_);
    }
    s.append(bytes);
  }
  void Close() override {}

 private:
  MemoryFileSystem& fs_;
  std::string key_;
  OpenMode mode_;
  std::size_t pos_ = 0;
};

std::string MemoryFileSystem::Get(const std::string& name) const {
  auto it = files_.find(name);
  return it == files_.end() ? std::string() : it->second;
}

std::size_t MemoryFileSystem::Used() const {
  std::size_t n = 0;
  for (const auto& [k, v] : files_) n += v.size();
  return n;
}

std::unique_ptr<File> MemoryFileSystem::DoOpen(const std::string& name, OpenMode mode) {
  if (mode == OpenMode::Input) {
    if (!files_.count(name)) throw DosError(kFileNotFound, name);
  } else {
    if (failWrites_) throw DosError(failWrites_, name);
    if (mode == OpenMode::Output || !files_.count(name)) files_[name].clear();
  }
  return std::make_unique<MemoryFile>(*this, name, mode);
}

}  // namespace platform
