// The host file system behind the DOS-style file layer: names are paths relative to the
// station folder (the working directory unless one is given), and host failures become the
// DOS error numbers the programs know.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "platform/files.h"

namespace host {

class HostFileSystem : public platform::FileSystem {
 public:
  // Names relative to the working directory.
  HostFileSystem();
  // Names relative to the folder `dir`, which is held open: renaming it later changes
  // nothing. Returns null with `error` set when `dir` is missing, not a folder, or cannot be
  // read, searched and written. Absolute names stay absolute.
  static std::unique_ptr<HostFileSystem> InFolder(const std::string& dir, std::string& error);
  ~HostFileSystem() override;
  HostFileSystem(const HostFileSystem&) = delete;
  HostFileSystem& operator=(const HostFileSystem&) = delete;

  bool PlainFile(const std::string& name) const override;

 protected:
  std::unique_ptr<platform::File> DoOpen(const std::string& name, platform::OpenMode mode) override;
  bool ExistsExactly(const std::string& name) const override;
  std::vector<std::string> NamesIn(const std::string& folder) const override;
  std::optional<std::uint8_t> LastByteExactly(const std::string& name) const override;

 private:
  explicit HostFileSystem(int dirFd) : dirFd_(dirFd) {}
  int dirFd_;  // the folder names are relative to (AT_FDCWD: the working directory)
};

// Maps a host errno from a file operation to the nearest DOS error number.
int DosErrorFromErrno(int err);

}  // namespace host
