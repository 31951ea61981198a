// CaptureState: the capture file (channel 3) and what the compressing writer holds back.
#pragma once

#include <string>

#include "common/capture_file.h"
#include "term/config/settings.h"

namespace term {

struct CaptureState {
  bool captureOn = false;
  std::string captureFileName;
  bool captureCompress = false;
  // Line ends written since the file was last opened; it is reopened after fifteen.
  int16 captureLines = 0;
  // The run the compressing capture writer holds back.
  common::PendingRun pendingRun;
  // A capture file whose last write was cut short by a full disk, possibly inside a run.
  std::string captureCutName;
};

}  // namespace term
