// The printer ports LPT1..LPT3, each appending to a file that is created at the first byte.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "platform/files.h"

namespace platform {

class PrinterPort {
 public:
  PrinterPort(FileSystem& fs, std::string path) : fs_(fs), path_(std::move(path)) {}
  const std::string& path() const { return path_; }
  void SetPath(std::string p) {
    Close();
    path_ = std::move(p);
  }
  // Appends bytes; a failure raises "Device Unavailable" (68), "Out of Paper" (27, the disk
  // is full) or "Device Fault" (25).
  void Write(std::string_view bytes);
  void Close();

 private:
  FileSystem& fs_;
  std::string path_;
  std::unique_ptr<File> file_;
};

}  // namespace platform
