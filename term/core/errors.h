// The error handlers: one is in force at a time and receives every platform failure of the
// step that is running. Risky steps run through Attempt.
#pragma once

#include <stdexcept>
#include <string>

#include "platform/dos_error.h"
#include "term/core/station_io.h"

namespace term {

// Ends the program after a failure no handler may continue from. Unwinds to main, which
// restores the terminal before it prints the report.
class FatalError : public std::runtime_error {
 public:
  FatalError(int code, const std::string& report) : std::runtime_error(report), code_(code) {}
  int code() const { return code_; }

 private:
  int code_;
};

// Ends the program normally (the quit key).
struct QuitProgram {
  int status = 0;
  // Why, for standard error once the screen is restored (empty after END).
  std::string reason;
};

// The handler in force takes the failure. Returns true when the failing step is to be run
// again; false when the program continues after it. Throws FatalError to end the program.
bool HandleError(ErrorReport io, const platform::DosError& e);

// How often a step that keeps failing with a retried error runs again before the failure
// ends the program; a disk that answers every write with an I/O error would otherwise hold
// the terminal in the retry for ever.
constexpr int kMaxRetries = 100;

// Ends the program for a step that failed kMaxRetries times in a row.
[[noreturn]] void GiveUpRetrying(const platform::DosError& e);

// Runs one risky step under the handler in force: retried, abandoned (the program goes on
// after it) or fatal, as the handler decides.
template <class Step>
void Attempt(ErrorReport io, Step&& step) {
  for (int retries = 0;; ++retries) {
    try {
      step();
      return;
    } catch (const platform::DosError& e) {
      if (!HandleError(io, e)) return;
      if (retries >= kMaxRetries) GiveUpRetrying(e);
    }
  }
}

// Opens `name` as channel `n` under the handler in force, with fileErrorFlag cleared first.
// A name that the host refuses for a reason DOS had no number for (a folder, no permission)
// is reported like "FILE NOT FOUND" rather than ending the program: such names come from the
// operator or the parameter file, who can give another. Returns whether the file is open;
// when it is not, fileErrorFlag is on and the channel is closed.
// A name that is not a plain file (a FIFO, a device) is refused: the message row says
// kNotRegularFile.
bool OpenChannel(StationIo io, int n, const std::string& name, platform::OpenMode mode);
constexpr const char* kNotRegularFile = "NOT A REGULAR FILE";
// Said once when received bytes were lost (a full receive queue, a UART overrun).
constexpr const char* kReceiveOverrun = "RECEIVE OVERRUN, CHARACTERS LOST";

void InstallStartupErrorHandler(ErrorState& errors);
void InstallMainErrorHandler(ErrorState& errors);

}  // namespace term
