// The capture file on channel 3.
#include "term/receive/capture.h"

#include "term/core/errors.h"
#include "term/core/screen_layout.h"

namespace term {

namespace {

// Two characters 0 read as nothing whatever a cut-short run left at the end of the file: a
// lone escape takes them as a count of 0 and its character, an escape and its count take the
// first as the character of the run, and nothing pending reads them as two dropped control
// codes.
constexpr char kAfterCutRun[2] = {0, 0};

}  // namespace

bool OpenCaptureFile(StationIo io) {
  // A file that ends inside a line (a capture a full disk cut short) gets the rest of a line
  // end first, so that the new capture starts on a line of its own.
  const std::optional<std::uint8_t> last = io.m.files().LastByte(io.capture.captureFileName);
  const std::string lineEnd = !last || *last == '\n' ? "" : *last == '\r' ? "\n" : "\r\n";
  if (!OpenChannel(io, kCaptureChannel, io.capture.captureFileName, platform::OpenMode::Append)) return false;
  if (io.capture.captureCutName == io.capture.captureFileName) {
    // The last write to this file was cut short by a full disk and may have left a run
    // without its count or character; close it off so that what follows reads as written.
    if (!WriteCapture(io, std::string(kAfterCutRun, sizeof kAfterCutRun))) return false;
    io.capture.captureCutName.clear();
  }
  return WriteCapture(io, lineEnd);
}

bool WriteCapture(ErrorReport io, const std::string& bytes) {
  if (!io.channels.channel[kCaptureChannel]) return false;
  if (bytes.empty()) return true;
  bool written = false;
  const std::string name = io.capture.captureFileName;
  try {
    Attempt(io, [&] {
      io.channels.channel[kCaptureChannel]->Write(bytes);
      written = true;
    });
  } catch (const FatalError& e) {
    // A disk that fails every retry ends the capture, not the station: as after a full disk,
    // what was written stays and the operator is told.
    if (e.code() != platform::kDeviceIoError) throw;
    io.capture.captureOn = false;
    io.channels.CloseChannel(kCaptureChannel);
    ShowStatusMessage(io.screen(), io.layout, io.status, io.wallClock(), kCaptureWriteFailed);
    io.screen().Beep();
  }
  if (!written && bytes.find(static_cast<char>(common::RUN_ESCAPE)) != std::string::npos)
    io.capture.captureCutName = name;
  return written && io.channels.channel[kCaptureChannel];
}

void ReopenCaptureFile(StationIo io) {
  io.channels.CloseChannel(kCaptureChannel);
  if (!OpenCaptureFile(io)) io.capture.captureOn = false;
}

}  // namespace term
