// What a risky step and its error handler touch. ErrorReport is the handler's part: it notes
// the failure in the error state, reports it on the message row (screen, clock, layout and
// status line), and on a full disk ends the capture and closes its channel. StationIo adds
// the machine, through which a step reaches the files, the serial ports and the printer.
#pragma once

#include "platform/clock.h"
#include "platform/machine.h"
#include "platform/text_screen.h"
#include "term/core/channels.h"
#include "term/core/error_state.h"
#include "term/core/layout.h"
#include "term/core/status_line.h"
#include "term/receive/capture_state.h"

namespace term {

struct ErrorReport {
  ErrorState& errors;
  StatusLine& status;
  platform::TextScreen& scr;
  platform::Clock& clk;
  platform::TimeSource& time;
  const ScreenLayout& layout;
  CaptureState& capture;
  Channels& channels;

  platform::TextScreen& screen() const { return scr; }
  platform::Clock& wallClock() const { return clk; }
};

struct StationIo : ErrorReport {
  platform::Machine& m;

  // The handler's part alone.
  const ErrorReport& report() const { return *this; }
};

}  // namespace term
