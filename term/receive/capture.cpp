// The capture file on channel 3.
#include "term/receive/capture.h"

#include "common/parameter_file.h"
#include "platform/dos_error.h"
#include "term/core/errors.h"
#include "term/core/screen_layout.h"

namespace term {

namespace {

// Failures of an open that the main error handler itself reports and goes on from.
bool HandledByMainHandler(int code) {
  using namespace platform;
  return code == kFileNotFound || code == kFileAlreadyOpen || code == kBadFileName || code == kDiskFull ||
         code == kDeviceIoError || code == kCommBufferOverflow;
}

// Two characters 0 read as nothing whatever a cut-short run left at the end of the file: a
// lone escape takes them as a count of 0 and its character, an escape and its count take the
// first as the character of the run, and nothing pending reads them as two dropped control
// codes.
constexpr char kAfterCutRun[2] = {0, 0};

}  // namespace

bool OpenCaptureFile(Terminal& t) {
  auto& s = t.st;
  t.CloseChannel(3);
  s.fileErrorFlag = false;
  Attempt(t, [&] {
    try {
      t.channel[3] = t.m.files().Open(s.captureFileName, platform::OpenMode::Append);
    } catch (const platform::DosError& e) {
      if (HandledByMainHandler(e.code())) throw;
      // A name the host refuses (a folder, no permission, no such folder): the operator can
      // type another one, so the program goes on as for "FILE NOT FOUND".
      t.lastErrorCode = e.code();
      s.fileErrorFlag = true;
      s.statusMessage = common::UpperCase(platform::DosErrorDescription(e.code()));
      ShowStatusMessage(t);
      t.screen().Beep();
    }
  });
  if (s.fileErrorFlag || !t.channel[3]) {
    t.CloseChannel(3);
    return false;
  }
  if (s.captureCutName == s.captureFileName) {
    // The last write to this file was cut short by a full disk and may have left a run
    // without its count or character; close it off so that what follows reads as written.
    if (!WriteCapture(t, std::string(kAfterCutRun, sizeof kAfterCutRun))) return false;
    s.captureCutName.clear();
  }
  return true;
}

bool WriteCapture(Terminal& t, const std::string& bytes) {
  auto& s = t.st;
  if (!t.channel[3]) return false;
  if (bytes.empty()) return true;
  bool written = false;
  const std::string name = s.captureFileName;
  Attempt(t, [&] {
    t.channel[3]->Write(bytes);
    written = true;
  });
  if (!written && bytes.find(static_cast<char>(common::RUN_ESCAPE)) != std::string::npos) s.captureCutName = name;
  return written && t.channel[3];
}

void ReopenCaptureFile(Terminal& t) {
  t.CloseChannel(3);
  if (!OpenCaptureFile(t)) t.st.captureOn = false;
}

common::PendingRun LoadPendingRun(const TerminalState& s) {
  const bool holding = !s.runChar.empty();
  return common::PendingRun(holding, holding ? static_cast<std::uint8_t>(s.runChar[0]) : 0, s.runCount);
}

void StorePendingRun(TerminalState& s, const common::PendingRun& run) {
  if (run.holding()) s.runChar.assign(1, static_cast<char>(run.held()));
  else s.runChar.clear();
  s.runCount = static_cast<int16>(run.count());
}

}  // namespace term
