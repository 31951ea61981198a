// The file ttyproc processes, read in blocks through the file layer the terminal uses (the
// host's files in the program, the in-memory ones in the tests).
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "platform/files.h"

namespace proc {

class InputFile {
 public:
  virtual ~InputFile() = default;
  // Reads up to `n` bytes into `buf`; 0 at the end. A failure raises platform::DosError.
  virtual std::size_t Read(std::uint8_t* buf, std::size_t n) = 0;
  // True when `name` is this very file (writing to it while it is read would never end).
  virtual bool SameFileAs(const std::string& name) const = 0;
};

// Opens a file of a platform file system for reading, byte 26 and all (the capture format
// ends at its own mark); failures raise platform::DosError with the DOS error number (53 not
// found, 64 bad name, 75 a folder, ...).
std::unique_ptr<InputFile> OpenInput(platform::FileSystem& fs, const std::string& name);

}  // namespace proc
