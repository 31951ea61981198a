// Printer ports backed by append-only files.
#include "platform/printer.h"

#include "platform/dos_error.h"

namespace platform {

void PrinterPort::Write(std::string_view bytes) {
  // Returning before the open means the file is created only when the first byte is written.
  if (bytes.empty()) return;
  if (!file_) {
    try {
      file_ = fs_.Open(path_, OpenMode::Append);
    } catch (const DosError& e) {
      // An open failure becomes error 68.
      throw DosError(kDeviceUnavailable, path_ + ": " + e.what());
    }
  }
  try {
    file_->Write(bytes);
  } catch (const DosError& e) {
    // A failed write drops the file, so the next Write opens it again; a full disk maps to 27,
    // anything else to 25.
    int code = e.code() == kDiskFull ? kOutOfPaper : kDeviceFault;
    file_.reset();
    throw DosError(code, path_ + ": " + e.what());
  }
}

void PrinterPort::Close() {
  if (file_) file_->Close();
  file_.reset();
}

}  // namespace platform
