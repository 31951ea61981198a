// Platform failures, numbered as the DOS/BASIC runtime numbered them.
#pragma once

#include <stdexcept>
#include <string>

namespace platform {

// Error numbers the terminal's error handlers act on.
enum DosErrorCode : int {
  kIllegalFunctionCall = 5,
  kOverflow = 6,
  kDivisionByZero = 11,
  kDeviceTimeout = 24,
  kDeviceFault = 25,
  kOutOfPaper = 27,
  kBadFileNumber = 52,
  kFileNotFound = 53,
  kBadFileMode = 54,
  kFileAlreadyOpen = 55,
  kDeviceIoError = 57,
  kFileAlreadyExists = 58,
  kDiskFull = 61,
  kInputPastEnd = 62,
  kBadFileName = 64,
  kTooManyFiles = 67,
  kDeviceUnavailable = 68,
  kCommBufferOverflow = 69,
  kPermissionDenied = 70,
  kDiskNotReady = 71,
  kDiskMediaError = 72,
  kPathFileAccessError = 75,
  kPathNotFound = 76,
};

// The standard description of an error number ("File not found", ...).
std::string DosErrorDescription(int code);

// A failed platform operation. `detail` carries what the host system said, for reports.
class DosError : public std::runtime_error {
 public:
  explicit DosError(int code, std::string detail = {});
  int code() const { return code_; }
  const std::string& detail() const { return detail_; }

 private:
  int code_;
  std::string detail_;
};

}  // namespace platform
