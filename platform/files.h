// Files as DOS programs used them: opened by name for input, output or append, read byte by
// byte up to the physical end or the first end-of-text byte 26, and failures reported as DOS
// error numbers. Two backends: an in-memory one here for tests, the host's in host/.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

enum class OpenMode { Input, Output, Append };

constexpr std::uint8_t kEndOfText = 26;

class File {
 public:
  virtual ~File() = default;
  // Input files: true at the physical end or before a byte 26.
  virtual bool AtEnd() = 0;
  // Next byte of an input file; "Input past end" (62) after the end.
  virtual std::uint8_t ReadByte() = 0;
  // Input files read whole: up to `n` bytes as stored, a byte 26 included (for a reader that
  // knows the format's own end mark); 0 at the physical end.
  virtual std::size_t ReadBlock(std::uint8_t* buf, std::size_t n) = 0;
  // Output and append files: writes all of `bytes` or raises an error (61 when the disk is
  // full); whatever was written before stays intact.
  virtual void Write(std::string_view bytes) = 0;
  virtual void Close() = 0;
  // True when `other` names this very file (writing to it while it is read would never end).
  virtual bool SameFileAs(const std::string& other) const { return other == name_; }
  const std::string& name() const { return name_; }
  OpenMode mode() const { return mode_; }

 protected:
  std::string name_;
  OpenMode mode_ = OpenMode::Input;
  friend class FileSystem;
};

class FileSystem {
 public:
  virtual ~FileSystem() = default;

  // Opens a file; raises 64 for a bad name, 53 when an input file is missing, 55 when the
  // file is already open (DOS allowed a second open only when both are for input). A name
  // that is missing as written opens the file its folder holds under the same name in other
  // letter case, as DOS, which knew no case, found it (cq.rty serves for CQ.RTY).
  std::unique_ptr<File> Open(const std::string& name, OpenMode mode);

  // True when `name` cannot be a DOS file name: empty, or holding a control character or one
  // of * ? < > | and the double quote. Directories in the name are allowed.
  static bool BadName(std::string_view name);

  // True when the file is there, under `name` or in other letter case.
  bool Exists(const std::string& name) const { return ExistsExactly(Resolve(name)); }
  // The name a file is found under: `name` itself when it is there or when nothing in its
  // folder matches it without regard to case; else the one that does (the first in byte
  // order when several do).
  std::string Resolve(const std::string& name) const;
  // The last byte of the plain file `name` (found as Open finds it); nothing when it is
  // empty, missing or no plain file.
  std::optional<std::uint8_t> LastByte(const std::string& name) const { return LastByteExactly(Resolve(name)); }
  // False when `name` is a FIFO, a device or a socket: something that may wait for another
  // program.
  virtual bool PlainFile(const std::string& name) const {
    (void)name;
    return true;
  }

 protected:
  virtual std::unique_ptr<File> DoOpen(const std::string& name, OpenMode mode) = 0;
  virtual bool ExistsExactly(const std::string& name) const = 0;
  // The names of the files in `folder` ("" is the station folder; else it ends in '/').
  virtual std::vector<std::string> NamesIn(const std::string& folder) const = 0;
  virtual std::optional<std::uint8_t> LastByteExactly(const std::string& name) const = 0;

 private:
  friend class TrackedFile;
  void Release(const std::string& key, OpenMode mode);
  std::multimap<std::string, OpenMode> open_;
};

// `file` (an input text file) without the UTF-8 byte-order mark a Windows editor may have put
// at its start; a file without one reads as it is. Nothing is read before the first look.
std::unique_ptr<File> WithoutByteOrderMark(std::unique_ptr<File> file);

// Files kept in memory, with an optional capacity to make "Disk full" happen on purpose.
class MemoryFileSystem : public FileSystem {
 public:
  void Put(const std::string& name, std::string contents) { files_[name] = std::move(contents); }
  std::string Get(const std::string& name) const;
  void Remove(const std::string& name) { files_.erase(name); }
  // Total bytes all files may hold; writes beyond it fail with "Disk full".
  void SetCapacity(std::size_t bytes) { capacity_ = bytes; }
  std::size_t Used() const;
  // Every open for output or append fails with this error number (0: none).
  void FailWrites(int code) { failWrites_ = code; }

 protected:
  std::unique_ptr<File> DoOpen(const std::string& name, OpenMode mode) override;
  bool ExistsExactly(const std::string& name) const override { return files_.count(name) != 0; }
  std::vector<std::string> NamesIn(const std::string& folder) const override;
  std::optional<std::uint8_t> LastByteExactly(const std::string& name) const override {
    const auto it = files_.find(name);
    if (it == files_.end() || it->second.empty()) return std::nullopt;
    return static_cast<std::uint8_t>(it->second.back());
  }

 private:
  friend class MemoryFile;
  std::map<std::string, std::string> files_;
  std::size_t capacity_ = SIZE_MAX;
  int failWrites_ = 0;
};

}  // namespace platform
