// The clock's templates and the time set-up dialogue.
#pragma once

#include <string>
#include <string_view>

#include "platform/machine.h"
#include "term/core/station_clock.h"
#include "term/core/station_io.h"
#include "term/transmit/transmit_state.h"

namespace term {

// True when a time type names universal time: UTC, GMT, Z or ZULU (ZUL, as the three
// characters kept of it), in any case. The clock then runs on the host's UTC.
bool NamesUniversalTime(std::string_view timeType);
// Month names and lengths (February set again by TimeSetUp).
void FillMonthTables(StationClock& clock);
// The time-type, time and date questions, February's length and the zulu difference.
void TimeSetUp(platform::Machine& m, const Settings& settings, StationClock& clock);
// Appends the filled dateTimeTemplate and a CR to messageText; turns sendingMessage on.
void FormatDateTime(platform::Clock& wallClock, const Settings& settings, const StationClock& clock,
                    TransmitSources& sources);
// Writes the filled packetDateTemplate and CR LF straight to the serial line.
void SendPacketDate(ErrorReport io, const Settings& settings);

// The template filling itself, for a given date text (MM-DD-YYYY) and time text (HH:MM:SS),
// shifted by the zulu difference and named with the month tables and time type of `clock`.
std::string FillDateTimeTemplate(const std::string& tmpl, const StationClock& clock, const std::string& dateText,
                                 const std::string& timeText);
std::string FillPacketDateTemplate(const std::string& tmpl, const std::string& dateText, const std::string& timeText);

}  // namespace term
