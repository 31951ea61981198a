// The station log LOG.RTY: the Alt-L dialogue and the layout of its lines.
#include "term/config/station_log.h"

#include "term/core/errors.h"
#include "term/core/operator_input.h"
#include "term/core/screen_layout.h"

namespace term {

namespace {
constexpr std::size_t kCallWidth = 10;
}  // namespace

std::string FormatLogRecord(const std::string& dateText, const std::string& timeText, const std::string& call,
                            const std::string& comment) {
  std::string field = call.substr(0, kCallWidth);
  field.resize(kCallWidth, ' ');
  return dateText + "  " + timeText + "  " + field + "  " + comment + "\r\n";
}

void LogContact(Terminal& t) {
  SaveCursor(t.screen(), t.status);
  const std::optional<std::string> call =
      AskFieldOnStatusLine(t.m, t.layout, "ENTER CALLSIGN OF STATION WORKED ");
  std::optional<std::string> comment;
  if (call) comment = AskFieldOnStatusLine(t.m, t.layout, "ENTER COMMENTS AND/OR OTHER DATA ");
  // Esc at either question: no record, and LOG.RTY is not even opened.
  if (call && comment && OpenChannel(t, kLogChannel, "LOG.RTY", platform::OpenMode::Append)) {
    // The clock is read when the line is written, not when the questions were asked.
    const std::string record = FormatLogRecord(t.wallClock().DateText(), t.wallClock().TimeText(), *call, *comment);
    Attempt(t, [&] { t.channel[kLogChannel]->Write(record); });
  }
  t.CloseChannel(kLogChannel);
  RedrawStatusLine(t.screen(), t.layout, t.status, t.wallClock());
  RestoreCursor(t.screen(), t.status);
}

}  // namespace term
