// The station log: Alt-L appends one line per contact to LOG.RTY.
#pragma once

#include <string>

#include "term/core/error_context.h"

namespace term {

// Alt-L: asks for the call sign and a comment and appends a LogRecord to LOG.RTY.
void LogContact(ErrorContext io);

// One LogRecord: date, two blanks, time, two blanks, the call in ten places (cut or filled
// with blanks), two blanks, the comment, CR LF.
std::string FormatLogRecord(const std::string& dateText, const std::string& timeText, const std::string& call,
                            const std::string& comment);

}  // namespace term
