// Terminal: the machine the terminal runs on, its open channels, and the records of its
// state. Only the program's top level (start-up, the outer cycle, the main loop and the
// key dispatch) takes the whole Terminal; the operations below it take the records they use.
#pragma once

#include <array>
#include <memory>

#include "platform/machine.h"
#include "term/config/settings.h"
#include "term/config/station_log.h"
#include "term/core/channels.h"
#include "term/core/error_state.h"
#include "term/core/layout.h"
#include "term/core/run_control.h"
#include "term/core/station_clock.h"
#include "term/core/station_io.h"
#include "term/core/status_line.h"
#include "term/core/tuning_display.h"
#include "term/line/line_state.h"
#include "term/receive/capture_state.h"
#include "term/receive/receive_state.h"
#include "term/receive/selcal_state.h"
#include "term/transmit/transmit_state.h"

namespace term {

class Terminal;
using KeyAction = void (*)(Terminal&);

// The Terminal is its channels and the records below; the channels are a base so that the
// operations doing I/O can take them alone.
class Terminal : public Channels {
 public:
  explicit Terminal(platform::Machine& machine) : m(machine) {}

  platform::Machine& m;

  Settings settings;
  ScreenLayout layout;
  StatusLine status;
  StationClock clock;
  ErrorState errors;
  LineState line;
  ReceiveState receive;
  CaptureState capture;
  SelcalState selcal;
  TransmitRing ring;
  TransmitState transmit;
  TransmitSources sources;
  RunControl run;
  TuningDisplay tuning;
  WorkedLog worked;

  // Function-key bindings F1..F10 (index 0 unused); null when unbound.
  std::array<KeyAction, 11> keyBinding{};

  platform::TextScreen& screen() { return m.screen(); }
  platform::Clock& wallClock() { return m.clock(); }

  // The parts a risky step and its error handler touch.
  StationIo io() { return StationIo{{errors, status, m.screen(), m.clock(), m.time(), layout, capture, *this}, m}; }

  // The parts the tuning display and the receive keys use.
  TuningParts tuningParts() {
    return TuningParts{tuning, m.screen(), layout, receive, status, capture, sources, *this, m.time(), m.radio()};
  }

  // Every record back to its start value (a full restart).
  void ClearRecords();
};

}  // namespace term
