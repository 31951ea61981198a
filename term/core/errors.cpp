// The start-up and main error handlers.
#include "term/core/errors.h"

#include "common/parameter_file.h"
#include "term/core/screen_layout.h"

namespace term {

namespace {

// Failures of an open that the main error handler itself reports and goes on from.
bool HandledByMainHandler(int code) {
  using namespace platform;
  return code == kFileNotFound || code == kFileAlreadyOpen || code == kBadFileName || code == kDiskFull ||
         code == kDeviceIoError || code == kCommBufferOverflow;
}

}  // namespace

bool OpenChannel(StationIo io, int n, const std::string& name, platform::OpenMode mode) {
  io.channels.CloseChannel(n);
  io.errors.fileErrorFlag = false;
  if (!io.m.files().PlainFile(name)) {
    // A pipe or a device may wait for another program for ever (a FIFO nobody writes to
    // would hold the whole terminal); only plain files are taken.
    io.errors.fileErrorFlag = true;
    if (io.errors.errorHandler == ErrorHandler::Main) {
      ShowStatusMessage(io.screen(), io.layout, io.status, io.wallClock(), kNotRegularFile);
      io.screen().Beep();
    }
    return false;
  }
  Attempt(io, [&] {
    try {
      // Files read are text (parked text, files to send, TTYID.RTY): a byte-order mark at the
      // start is no part of the text.
      auto file = io.m.files().Open(name, mode);
      if (mode == platform::OpenMode::Input) file = platform::WithoutByteOrderMark(std::move(file));
      io.channels.channel[static_cast<size_t>(n)] = std::move(file);
    } catch (const platform::DosError& e) {
      if (io.errors.errorHandler != ErrorHandler::Main || HandledByMainHandler(e.code())) throw;
      io.errors.lastErrorCode = e.code();
      io.errors.fileErrorFlag = true;
      ShowStatusMessage(io.screen(), io.layout, io.status, io.wallClock(),
                        common::UpperCase(platform::DosErrorDescription(e.code())));
      io.screen().Beep();
    }
  });
  if (io.errors.fileErrorFlag || !io.channels.channel[static_cast<size_t>(n)]) {
    io.channels.CloseChannel(n);
    io.errors.fileErrorFlag = true;
    return false;
  }
  return true;
}

void InstallStartupErrorHandler(ErrorState& errors) { errors.errorHandler = ErrorHandler::Startup; }
void InstallMainErrorHandler(ErrorState& errors) { errors.errorHandler = ErrorHandler::Main; }

void GiveUpRetrying(const platform::DosError& e) {
  throw FatalError(e.code(), "Error " + std::to_string(e.code()) + ": " + e.what() + ", still failing after " +
                                 std::to_string(kMaxRetries) + " retries");
}

bool HandleError(ErrorReport io, const platform::DosError& e) {
  const int code = e.code();
  io.errors.lastErrorCode = code;
  switch (io.errors.errorHandler) {
    case ErrorHandler::Startup: io.errors.fileErrorFlag = true; return false;
    case ErrorHandler::SilentPrinter: return false;
    case ErrorHandler::Main: break;
  }
  using namespace platform;
  if (code == kCommBufferOverflow) io.errors.lastReceiveLossMs = io.time.MonotonicMs();
  if (code == kCommBufferOverflow && !io.errors.receiveLossSaid) {
    io.errors.receiveLossSaid = true;
    auto& scr = io.screen();
    const int fg = scr.fg(), bg = scr.bg();
    ShowStatusMessage(scr, io.layout, io.status, io.wallClock(), kReceiveOverrun);
    RestoreCursor(scr, io.status);
    scr.SetColour(fg, bg);
    scr.Beep();
  }
  if (code == kDeviceIoError || code == kCommBufferOverflow) return true;
  const char* message = nullptr;
  switch (code) {
    case kFileNotFound: message = "FILE NOT FOUND"; break;
    case kFileAlreadyOpen: message = "FILE ALREADY OPEN"; break;
    case kBadFileName: message = "BAD FILE NAME"; break;
    case kDiskFull: message = "DISK FULL"; break;
    default: break;
  }
  if (!message) {
    // Nothing to continue with: end the program with the failure in words.
    throw FatalError(code, "Error " + std::to_string(code) + ": " + e.what());
  }
  if (code == kDiskFull) {
    io.capture.captureOn = false;
    io.channels.CloseChannel(kCaptureChannel);
  } else {
    io.errors.fileErrorFlag = true;
  }
  ShowStatusMessage(io.screen(), io.layout, io.status, io.wallClock(), message);
  io.screen().Beep();
  return false;
}

}  // namespace term
