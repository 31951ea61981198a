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

bool OpenChannel(Terminal& t, int n, const std::string& name, platform::OpenMode mode) {
  t.CloseChannel(n);
  t.errors.fileErrorFlag = false;
  if (!t.m.files().PlainFile(name)) {
    // A pipe or a device may wait for another program for ever (a FIFO nobody writes to
    // would hold the whole terminal); only plain files are taken.
    t.errors.fileErrorFlag = true;
    if (t.errors.errorHandler == ErrorHandler::Main) {
      ShowStatusMessage(t.screen(), t.layout, t.status, t.wallClock(), kNotRegularFile);
      t.screen().Beep();
    }
    return false;
  }
  Attempt(t, [&] {
    try {
      t.channel[static_cast<size_t>(n)] = t.m.files().Open(name, mode);
    } catch (const platform::DosError& e) {
      if (t.errors.errorHandler != ErrorHandler::Main || HandledByMainHandler(e.code())) throw;
      t.errors.lastErrorCode = e.code();
      t.errors.fileErrorFlag = true;
      ShowStatusMessage(t.screen(), t.layout, t.status, t.wallClock(), common::UpperCase(platform::DosErrorDescription(e.code())));
      t.screen().Beep();
    }
  });
  if (t.errors.fileErrorFlag || !t.channel[static_cast<size_t>(n)]) {
    t.CloseChannel(n);
    t.errors.fileErrorFlag = true;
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

bool HandleError(Terminal& t, const platform::DosError& e) {
  const int code = e.code();
  t.errors.lastErrorCode = code;
  switch (t.errors.errorHandler) {
    case ErrorHandler::Startup:
      t.errors.fileErrorFlag = true;
      return false;
    case ErrorHandler::SilentPrinter:
      return false;
    case ErrorHandler::Main:
      break;
  }
  using namespace platform;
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
    t.capture.captureOn = false;
    t.CloseChannel(kCaptureChannel);
  } else {
    t.errors.fileErrorFlag = true;
  }
  ShowStatusMessage(t.screen(), t.layout, t.status, t.wallClock(), message);
  t.screen().Beep();
  return false;
}

}  // namespace term
