// Backspace editing of the waiting text, and parking it in TXBUFFER.RTY.
#pragma once

#include "term/core/station_io.h"
#include "term/transmit/sender.h"
#include "term/transmit/transmit_state.h"

namespace term {

// Code 8 entered: removes the last waiting code from the ring and the window.
void EraseLastEntered(const Sender& s, TransmitRing& ring);
// Alt-T: parks the waiting text in TXBUFFER.RTY, or sends the parked text again.
void SwapTransmitBuffer(StationIo io, TransmitSources& sources, TransmitState& tx, TransmitRing& ring);

}  // namespace term
