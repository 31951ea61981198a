// SELCAL routing and the unattended (not-at-keys) answer.
#pragma once

#include "platform/machine.h"
#include "term/config/settings.h"
#include "term/core/layout.h"
#include "term/core/station_clock.h"
#include "term/core/station_io.h"
#include "term/core/status_line.h"
#include "term/receive/receive_state.h"
#include "term/receive/selcal_state.h"
#include "term/transmit/transmit_state.h"

namespace term {

// The call or general call text arrived: printer echo on and capture opened, as chosen.
void SelcalStart(StationIo io, ReceiveState& rx, SelcalState& selcal);
// An end text arrived: undoes what SELCAL or the not-at-keys answer switched on.
void SelcalEnd(StationIo io, ReceiveState& rx, SelcalState& selcal);
// The trigger text arrived: the date line and AWAY.MSG queued, WHILE.OUT recording.
void AnswerNotAtKeys(StationIo io, const Settings& settings, const StationClock& clock, ReceiveState& rx,
                     SelcalState& selcal, TransmitSources& sources);
// Opens selcalFileName as an uncompressed capture marked as SELCAL's, unless a capture is open.
void OpenSelcalCapture(StationIo io, SelcalState& selcal);
// Alt-S: SELCAL on or off with its questions.
void SelcalMenu(platform::Machine& m, const ScreenLayout& layout, StatusLine& status, SelcalState& selcal);

}  // namespace term
