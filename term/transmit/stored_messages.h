// Stored messages, file transmission with its queue, and the station identification.
#pragma once

#include <cstddef>
#include <string>

#include "platform/machine.h"
#include "term/config/settings.h"
#include "term/core/layout.h"
#include "term/core/station_clock.h"
#include "term/core/station_io.h"
#include "term/core/status_line.h"
#include "term/transmit/transmit_state.h"

namespace term {

// Queues a file to be sent after the ones waiting (at most six wait; more are ignored); an
// empty name queues nothing. Starts it at once when no file is being sent.
void QueueFile(StationIo io, TransmitSources& sources, const std::string& name);
// Closes the file being sent and opens the next queued one that can be opened.
void StartNextFile(StationIo io, TransmitSources& sources);
// TX FLE: asks for a file name and queues it; "STOP" abandons the file being sent.
void AskAndQueueFile(StationIo io, TransmitSources& sources);
// TTY ID: the other station's call, the identification with its IdMark, and a CR (or the
// date and time in the zulu layout) on the send queue.
void SendTtyId(platform::Clock& wallClock, const Settings& settings, const StationClock& clock, const TransmitState& tx,
               TransmitSources& sources);
// QSO ID: asks for the other station's call sign.
void AskOtherCall(platform::Machine& m, const ScreenLayout& layout, StatusLine& status, TransmitState& tx);
// Code 19 entered: asks for a new stored message.
void AskStoredMessage(platform::Machine& m, const ScreenLayout& layout, StatusLine& status, TransmitState& tx);
// The transmit half of the not-at-keys answer: two beeps and AWAY.MSG queued.
void SendAwayMessage(StationIo io, TransmitSources& sources);

// The most of TTYID.RTY's first line that is read.
constexpr std::size_t kMaxTtyIdLength = 255;

// Reads the first line of TTYID.RTY into ttyIdText (empty when it cannot be opened).
void ReadTtyId(StationIo io, TransmitState& tx);

}  // namespace term
