// The station log: Alt-L appends one line per contact to LOG.RTY and one ADIF record to
// LOG.ADI; the calls worked before, read back from both.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

#include "term/core/station_io.h"

namespace term {

// The last contact with a call, as the logs hold it.
struct LastContact {
  std::int64_t utcSeconds = 0;
  std::string band;  // "20M", or empty when the log has none
};

// The calls in LOG.ADI and LOG.RTY, each with its most recent contact: read once, at the
// first question asked of them, then kept and added to with each Alt-L entry.
struct WorkedLog {
  bool read = false;
  std::unordered_map<std::string, LastContact> calls;  // keyed by the call in capitals
};

// Alt-L: asks for the call sign and a comment, appends a LogRecord to LOG.RTY and the same
// contact, in UTC, to LOG.ADI (begun with its header when new). `dialHz` is the radio's dial
// when it is known; it gives the ADIF record its frequency and band. With a QSO ID, its call
// (in capitals) stands as the answer to the call question: Enter keeps it, typing replaces
// it. The call answered becomes the QSO ID; WORKED BEFORE is shown when the logs held it
// before, and the contact is added to `worked`.
void LogContact(StationIo io, WorkedLog& worked, std::string& qsoId, std::optional<double> dialHz);
// The same dialogue without a QSO ID to offer or a worked-before look-up.
void LogContact(StationIo io, std::optional<double> dialHz = std::nullopt);

// One LogRecord: date, two blanks, time, two blanks, the call in ten places (cut or filled
// with blanks), two blanks, the comment, CR LF.
std::string FormatLogRecord(const std::string& dateText, const std::string& timeText, const std::string& call,
                            const std::string& comment);

// The most recent contact with `call` (any case) in the logs, reading them the first time.
std::optional<LastContact> FindWorked(StationIo io, WorkedLog& worked, std::string_view call);
// "WORKED BEFORE MM-DD-YYYY HH:MM" in UTC, and the band when known.
std::string WorkedBeforeText(const LastContact& last);
// A call taken into the QSO ID: WORKED BEFORE on the message row when the logs hold it,
// after `lead` (nothing is shown when they do not and `lead` is empty).
void ShowWorkedBefore(StationIo io, WorkedLog& worked, std::string_view call, const std::string& lead = "");

}  // namespace term
