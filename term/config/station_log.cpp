// The station log LOG.RTY and its ADIF twin LOG.ADI: the Alt-L dialogue and the layout of
// their lines.
#include "term/config/station_log.h"

#include "common/adif.h"

#include "term/core/errors.h"
#include "term/core/operator_input.h"
#include "term/core/screen_layout.h"
#include "version.h"

namespace term {

namespace {
constexpr std::size_t kCallWidth = 10;
constexpr const char* kAdifLog = "LOG.ADI";

// Appends the contact to LOG.ADI, giving a new file its header first.
void AppendAdif(Terminal& t, const common::Contact& contact) {
  const bool fresh = !t.m.files().Exists(kAdifLog);
  if (!OpenChannel(t, kLogChannel, kAdifLog, platform::OpenMode::Append)) return;
  std::string text = fresh ? common::AdifHeader("ttyterm", TTY_VERSION, contact.utcSeconds) : "";
  text += common::AdifRecord(contact);
  Attempt(t, [&] { t.channel[kLogChannel]->Write(text); });
  t.CloseChannel(kLogChannel);
}

}  // namespace

std::string FormatLogRecord(const std::string& dateText, const std::string& timeText, const std::string& call,
                            const std::string& comment) {
  std::string field = call.substr(0, kCallWidth);
  field.resize(kCallWidth, ' ');
  return dateText + "  " + timeText + "  " + field + "  " + comment + "\r\n";
}

void LogContact(Terminal& t, std::optional<double> dialHz) {
  SaveCursor(t.screen(), t.status);
  const std::string call = AskFieldOnStatusLine(t.m, t.layout, "ENTER CALLSIGN OF STATION WORKED ");
  const std::string comment = AskFieldOnStatusLine(t.m, t.layout, "ENTER COMMENTS AND/OR OTHER DATA ");
  if (OpenChannel(t, kLogChannel, "LOG.RTY", platform::OpenMode::Append)) {
    // The clock is read when the line is written, not when the questions were asked.
    const std::string record = FormatLogRecord(t.wallClock().DateText(), t.wallClock().TimeText(), call, comment);
    Attempt(t, [&] { t.channel[kLogChannel]->Write(record); });
  }
  t.CloseChannel(kLogChannel);
  // Loggers want universal time whatever the clock shows; the record is made after LOG.RTY's
  // line so that a failure of one file leaves the other as it would be alone.
  AppendAdif(t, common::Contact{t.wallClock().UtcSeconds(), call, comment, dialHz});
  RedrawStatusLine(t.screen(), t.layout, t.status, t.wallClock());
  RestoreCursor(t.screen(), t.status);
}

}  // namespace term
