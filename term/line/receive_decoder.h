// The receive decoder: one byte from the line to at most one character for the display.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "term/config/settings.h"
#include "term/core/station_clock.h"
#include "term/core/station_io.h"
#include "term/line/line_state.h"
#include "term/receive/receive_state.h"
#include "term/receive/selcal_state.h"
#include "term/transmit/transmit_state.h"

namespace term {

// Watches the history (as it stands before the next byte) for the SELCAL and not-at-keys
// texts and acts on what it finds: starts or ends the SELCAL capture, or sends the answer.
void ActOnHistory(StationIo io, const Settings& settings, const LineState& line, const StationClock& clock,
                  ReceiveState& rx, SelcalState& selcal, TransmitSources& sources);

// Reads one byte from the serial line under the error handler (after an overflow report the
// read is retried); nothing when no line is open or no byte waits.
std::optional<std::uint8_t> ReadReceivedByte(ErrorReport io);

// True while SELCAL or the not-at-keys answer watches the history.
bool WatchingHistory(const SelcalState& selcal);

// What a history (as it stands before the next byte) asks for.
enum class HistoryWatch { None, SelcalStart, AnswerNotAtKeys, SelcalEnd };
HistoryWatch WatchHistory(std::string_view history, const SelcalState& selcal, const Settings& settings, bool baudot);

// One byte read from the line in Baudot (`baudot`) or ASCII mode: follows shifts and, while
// SELCAL or the not-at-keys answer is `watching`, leaves the shift and blank markers in the
// history (Baudot), or drops control codes (ASCII). Returns the character for ShowReceived,
// if the byte gives one.
std::optional<char> DecodeByte(ReceiveState& rx, const CodeTables& codes, bool baudot, bool watching,
                               std::uint8_t byte);

// True when the last characters of `history` equal `text`. An empty text never matches.
bool HistoryEndsWith(std::string_view history, std::string_view text);
// Appends to rxHistory, keeping the last ten characters.
void AppendHistory(ReceiveState& rx, char c);

}  // namespace term
