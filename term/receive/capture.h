// The capture file of ttyterm on channel 3: opening it and writing to it under the error
// handler.
#pragma once

#include <string>

#include "common/capture_file.h"
#include "term/core/station_io.h"

namespace term {

// Opens captureFileName for appending as channel 3 (created when missing). A failure is
// reported on the message row with a beep, sets fileErrorFlag and leaves channel 3 closed;
// returns whether the file is open. Every failure to open is reported this way (an operator's
// mistyped name never ends the program).
bool OpenCaptureFile(StationIo io);

// What the message row says when the capture file's writes fail for good.
constexpr const char* kCaptureWriteFailed = "DISK ERROR, CAPTURE ENDED";

// Writes bytes to the capture file. A full disk ends the capture (the error handler closes
// channel 3 and shows "DISK FULL"), and so does a write that still fails with an I/O error
// after the retries (kCaptureWriteFailed); returns false when nothing more may be written.
bool WriteCapture(ErrorReport io, const std::string& bytes);

// Closes the capture file and opens it again for appending (after every 15 line ends). The
// capture ends when it cannot be opened again.
void ReopenCaptureFile(StationIo io);

}  // namespace term
