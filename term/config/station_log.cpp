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
void AppendAdif(StationIo io, const common::Contact& contact) {
  const bool fresh = !io.m.files().Exists(kAdifLog);
  if (!OpenChannel(io, kLogChannel, kAdifLog, platform::OpenMode::Append)) return;
  std::string text = fresh ? common::AdifHeader("ttyterm", TTY_VERSION, contact.utcSeconds) : "";
  text += common::AdifRecord(contact);
  Attempt(io, [&] { io.channels.channel[kLogChannel]->Write(text); });
  io.channels.CloseChannel(kLogChannel);
}

}  // namespace

std::string FormatLogRecord(const std::string& dateText, const std::string& timeText, const std::string& call,
                            const std::string& comment) {
  std::string field = call.substr(0, kCallWidth);
  field.resize(kCallWidth, ' ');
  return dateText + "  " + timeText + "  " + field + "  " + comment + "\r\n";
}

void LogContact(StationIo io, std::optional<double> dialHz) {
  SaveCursor(io.screen(), io.status);
  const std::optional<std::string> call =
      AskFieldOnStatusLine(io.m, io.layout, "ENTER CALLSIGN OF STATION WORKED ");
  std::optional<std::string> comment;
  if (call) comment = AskFieldOnStatusLine(io.m, io.layout, "ENTER COMMENTS AND/OR OTHER DATA ");
  // Esc at either question: no record, and neither LOG.RTY nor LOG.ADI is even opened.
  if (!call || !comment) {
    RedrawStatusLine(io.screen(), io.layout, io.status, io.wallClock());
    RestoreCursor(io.screen(), io.status);
    return;
  }
  if (OpenChannel(io, kLogChannel, "LOG.RTY", platform::OpenMode::Append)) {
    // The clock is read when the line is written, not when the questions were asked.
    const std::string record = FormatLogRecord(io.wallClock().DateText(), io.wallClock().TimeText(), *call, *comment);
    Attempt(io, [&] { io.channels.channel[kLogChannel]->Write(record); });
  }
  io.channels.CloseChannel(kLogChannel);
  // Loggers want universal time whatever the clock shows; the record is made after LOG.RTY's
  // line so that a failure of one file leaves the other as it would be alone.
  AppendAdif(io, common::Contact{io.wallClock().UtcSeconds(), *call, *comment, dialHz});
  RedrawStatusLine(io.screen(), io.layout, io.status, io.wallClock());
  RestoreCursor(io.screen(), io.status);
}

}  // namespace term
