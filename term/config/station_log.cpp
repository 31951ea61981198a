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

void LogContact(ErrorContext io) {
  SaveCursor(io.screen(), io.status);
  PreparePrompt(io.screen(), io.layout);
  const std::string call = AskField(io.m, "ENTER CALLSIGN OF STATION WORKED ");
  PreparePrompt(io.screen(), io.layout);
  const std::string comment = AskField(io.m, "ENTER COMMENTS AND/OR OTHER DATA ");
  if (OpenChannel(io, kLogChannel, "LOG.RTY", platform::OpenMode::Append)) {
    // The clock is read when the line is written, not when the questions were asked.
    const std::string record = FormatLogRecord(io.wallClock().DateText(), io.wallClock().TimeText(), call, comment);
    Attempt(io, [&] { io.channels.channel[kLogChannel]->Write(record); });
  }
  io.channels.CloseChannel(kLogChannel);
  RedrawStatusLine(io.screen(), io.layout, io.status, io.wallClock());
  RestoreCursor(io.screen(), io.status);
}

}  // namespace term
