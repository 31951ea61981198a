// ErrorContext: what a risky step and its error handler touch. The handler notes the failure
// in the error state, reports it on the message row (screen, clock, layout and status line),
// and on a full disk ends the capture and closes its channel; the step itself reaches the
// files, the serial line or the printer through the machine and the channels.
#pragma once

#include "platform/machine.h"
#include "term/core/channels.h"
#include "term/core/error_state.h"
#include "term/core/layout.h"
#include "term/core/status_line.h"
#include "term/receive/capture_state.h"

namespace term {

struct ErrorContext {
  ErrorState& errors;
  StatusLine& status;
  platform::Machine& m;
  const ScreenLayout& layout;
  CaptureState& capture;
  Channels& channels;

  platform::TextScreen& screen() const { return m.screen(); }
  platform::Clock& wallClock() const { return m.clock(); }
};

}  // namespace term
