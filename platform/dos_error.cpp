// Descriptions of DOS error numbers.
#include "platform/dos_error.h"

namespace platform {

std::string DosErrorDescription(int code) {
  switch (code) {
    case kIllegalFunctionCall: return "Illegal function call";
    case kOverflow: return "Overflow";
    case kDivisionByZero: return "Division by zero";
    case kDeviceTimeout: return "Device Timeout";
    case kDeviceFault: return "Device Fault";
    case kOutOfPaper: return "Out of Paper";
    case kBadFileNumber: return "Bad file number";
    case kFileNotFound: return "File not found";
    case kBadFileMode: return "Bad file mode";
    case kFileAlreadyOpen: return "File already open";
    case kDeviceIoError: return "Device I/O Error";
    case kFileAlreadyExists: return "File already exists";
    case kDiskFull: return "Disk full";
    case kInputPastEnd: return "Input past end";
    case kBadFileName: return "Bad file name";
    case kTooManyFiles: return "Too many files";
    case kDeviceUnavailable: return "Device Unavailable";
    case kCommBufferOverflow: return "Communication buffer overflow";
    case kPermissionDenied: return "Permission Denied";
    case kDiskNotReady: return "Disk not Ready";
    case kDiskMediaError: return "Disk media error";
    case kPathFileAccessError: return "Path/File Access Error";
    case kPathNotFound: return "Path not found";
    // Any number outside the table, 0 or 1 for instance, reads as "Unprintable error".
    default: return "Unprintable error";
  }
}

static std::string Compose(int code, const std::string& detail) {
  std::string s = DosErrorDescription(code);
  // With a detail the message reads, for example, "File not found (cq.rty)"; without one, just the
  // description.
  if (!detail.empty()) s += " (" + detail + ")";
  return s;
}

// The base class is built before the members, so Compose reads `detail` before it is moved into
// detail_; the text what() returns is fixed here.
DosError::DosError(int code, std::string detail)
    : std::runtime_error(Compose(code, detail)), code_(code), detail_(std::move(detail)) {}

}  // namespace platform
