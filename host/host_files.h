// The host file system behind the DOS-style file layer: names are paths relative to the
// working directory, and host failures become the DOS error numbers the programs know.
#pragma once

#include <memory>
#include <string>

#include "platform/files.h"

namespace host {

class HostFileSystem : public platform::FileSystem {
 public:
  bool Exists(const std::string& name) const override;
  bool PlainFile(const std::string& name) const override;

 protected:
  std::unique_ptr<platform::File> DoOpen(const std::string& name, platform::OpenMode mode) override;
};

// Maps a host errno from a file operation to the nearest DOS error number.
int DosErrorFromErrno(int err);

}  // namespace host
