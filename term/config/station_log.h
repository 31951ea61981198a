// The station log: Alt-L appends one line per contact to LOG.RTY and one ADIF record to
// LOG.ADI.
#pragma once

#include <optional>
#include <string>

#include "term/core/station_io.h"

namespace term {

// Alt-L: asks for the call sign and a comment, appends a LogRecord to LOG.RTY and the same
// contact, in UTC, to LOG.ADI (begun with its header when new). `dialHz` is the radio's dial
// when it is known; it gives the ADIF record its frequency and band.
void LogContact(StationIo io, std::optional<double> dialHz = std::nullopt);

// One LogRecord: date, two blanks, time, two blanks, the call in ten places (cut or filled
// with blanks), two blanks, the comment, CR LF.
std::string FormatLogRecord(const std::string& dateText, const std::string& timeText, const std::string& call,
                            const std::string& comment);

}  // namespace term
