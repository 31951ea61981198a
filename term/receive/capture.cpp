// The capture file on channel 3.
#include "term/receive/capture.h"

#include "term/core/errors.h"

namespace term {

namespace {

// Two characters 0 read as nothing whatever a cut-short run left at the end of the file: a
// lone escape takes them as a count of 0 and its character, an escape and its count take the
// first as the character of the run, and nothing pending reads them as two dropped control
// codes.
constexpr char kAfterCutRun[2] = {0, 0};

}  // namespace

bool OpenCaptureFile(Terminal& t) {
  auto& s = t.st;
  if (!OpenChannel(t, 3, s.captureFileName, platform::OpenMode::Append)) return false;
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
