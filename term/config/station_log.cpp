// The station log LOG.RTY and its ADIF twin LOG.ADI: the Alt-L dialogue, the layout of their
// lines, and the calls worked before as both files hold them.
#include "term/config/station_log.h"

#include <cctype>
#include <cstdio>

#include "common/adif.h"
#include "common/band.h"
#include "platform/clock.h"
#include "platform/dos_error.h"
#include "term/core/errors.h"
#include "term/core/operator_input.h"
#include "term/core/screen_layout.h"
#include "version.h"

namespace term {

namespace {
constexpr std::size_t kCallWidth = 10;
constexpr const char* kAdifLog = "LOG.ADI";
constexpr const char* kTextLog = "LOG.RTY";
constexpr std::int64_t kDaySeconds = 86400;
// LOG.RTY's line and LOG.ADI's record of one Alt-L are a moment apart: within this they are
// one contact, and the band of either serves.
constexpr std::int64_t kSameContactSeconds = 120;
constexpr std::size_t kLongestLog = 64u << 20;

std::string Upper(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return out;
}

// Appends the contact to LOG.ADI, giving a new file its header first.
void AppendAdif(StationIo io, const common::Contact& contact) {
  const bool fresh = !io.m.files().Exists(kAdifLog);
  if (!OpenChannel(io, kLogChannel, kAdifLog, platform::OpenMode::Append)) return;
  std::string text = fresh ? common::AdifHeader("ttyterm", TTY_VERSION, contact.utcSeconds) : "";
  text += common::AdifRecord(contact);
  Attempt(io, [&] { io.channels.channel[kLogChannel]->Write(text); });
  io.channels.CloseChannel(kLogChannel);
}

// A whole log file, or nothing when it is missing or cannot be read: the look-up is a help
// to the operator and never an error of its own. FIFOs and devices are not read (they may
// wait for another program), and a file beyond kLongestLog (some half a million contacts) is
// read only that far.
std::string ReadWholeFile(platform::FileSystem& files, const std::string& name) {
  std::string text;
  if (!files.Exists(name) || !files.PlainFile(name)) return text;
  try {
    auto f = files.Open(name, platform::OpenMode::Input);
    std::uint8_t buf[65536];
    while (text.size() < kLongestLog) {
      const std::size_t n = f->ReadBlock(buf, sizeof buf);
      if (n == 0) break;
      text.append(reinterpret_cast<const char*>(buf), n);
    }
  } catch (const platform::DosError&) {
  }
  return text;
}

// Keeps the later of two contacts; the same contact from both files keeps the band one has.
void Merge(std::unordered_map<std::string, LastContact>& calls, const std::string& call, LastContact add) {
  if (call.empty()) return;
  auto [it, fresh] = calls.try_emplace(call, add);
  if (fresh) return;
  LastContact& have = it->second;
  const std::int64_t apart = add.utcSeconds - have.utcSeconds;
  if (apart > kSameContactSeconds) {
    have = add;
  } else if (apart >= -kSameContactSeconds) {
    if (add.utcSeconds > have.utcSeconds) have.utcSeconds = add.utcSeconds;
    if (have.band.empty()) have.band = add.band;
  }
}

// The terminal's clock minus UTC, as LOG.ADI's records of LOG.RTY's lines were made.
std::int64_t ClockAheadOfUtc(platform::Clock& clock) {
  const auto now = common::ReadLogRecord(clock.DateText() + "  " + clock.TimeText());
  return now ? now->utcSeconds - clock.UtcSeconds() : 0;
}

void ReadLogs(StationIo io, WorkedLog& worked) {
  worked.read = true;
  for (const common::LoggedContact& c : common::ReadAdif(ReadWholeFile(io.m.files(), kAdifLog))) {
    Merge(worked.calls, c.call, LastContact{c.utcSeconds, c.band});
  }
  const std::string log = ReadWholeFile(io.m.files(), kTextLog);
  const std::int64_t zone = ClockAheadOfUtc(io.wallClock());
  std::size_t start = 0;
  while (start < log.size()) {
    std::size_t end = log.find('\n', start);
    if (end == std::string::npos) end = log.size();
    if (auto c = common::ReadLogRecord(std::string_view(log).substr(start, end - start), zone)) {
      Merge(worked.calls, Upper(c->call), LastContact{c->utcSeconds, ""});
    }
    start = end + 1;
  }
}

// The dialogue itself; `worked` and `qsoId` are null for the plain dialogue.
void RunLogDialogue(StationIo io, WorkedLog* worked, std::string* qsoId, std::optional<double> dialHz) {
  SaveCursor(io.screen(), io.status);
  const std::string offered = qsoId ? Upper(*qsoId) : "";
  const std::optional<std::string> call =
      AskFieldOnStatusLine(io.m, io.layout, "ENTER CALLSIGN OF STATION WORKED ", offered);
  // Shown while the comment is asked: the contact about to be written is not yet counted.
  if (call && worked && !call->empty()) ShowWorkedBefore(io, *worked, *call);
  std::optional<std::string> comment;
  if (call) comment = AskFieldOnStatusLine(io.m, io.layout, "ENTER COMMENTS AND/OR OTHER DATA ");
  // Esc at either question: no record, and neither LOG.RTY nor LOG.ADI is even opened.
  if (!call || !comment) {
    RedrawStatusLine(io.screen(), io.layout, io.status, io.wallClock());
    RestoreCursor(io.screen(), io.status);
    return;
  }
  if (qsoId && !call->empty()) *qsoId = *call;
  if (OpenChannel(io, kLogChannel, kTextLog, platform::OpenMode::Append)) {
    // The clock is read when the line is written, not when the questions were asked.
    const std::string record = FormatLogRecord(io.wallClock().DateText(), io.wallClock().TimeText(), *call, *comment);
    Attempt(io, [&] { io.channels.channel[kLogChannel]->Write(record); });
  }
  io.channels.CloseChannel(kLogChannel);
  // Loggers want universal time whatever the clock shows; the record is made after LOG.RTY's
  // line so that a failure of one file leaves the other as it would be alone.
  const std::int64_t utc = io.wallClock().UtcSeconds();
  AppendAdif(io, common::Contact{utc, *call, *comment, dialHz});
  if (worked && worked->read) {
    Merge(worked->calls, Upper(*call), LastContact{utc, dialHz ? Upper(common::BandOf(*dialHz)) : ""});
  }
  RedrawStatusLine(io.screen(), io.layout, io.status, io.wallClock());
  RestoreCursor(io.screen(), io.status);
}

}  // namespace

std::string FormatLogRecord(const std::string& dateText, const std::string& timeText, const std::string& call,
                            const std::string& comment) {
  std::string field = call.substr(0, kCallWidth);
  field.resize(kCallWidth, ' ');
  return dateText + "  " + timeText + "  " + field + "  " + comment + "\r\n";
}

void LogContact(StationIo io, WorkedLog& worked, std::string& qsoId, std::optional<double> dialHz) {
  RunLogDialogue(io, &worked, &qsoId, dialHz);
}

void LogContact(StationIo io, std::optional<double> dialHz) { RunLogDialogue(io, nullptr, nullptr, dialHz); }

std::optional<LastContact> FindWorked(StationIo io, WorkedLog& worked, std::string_view call) {
  if (!worked.read) ReadLogs(io, worked);
  std::string key = Upper(call);
  while (!key.empty() && key.back() == ' ') key.pop_back();
  while (!key.empty() && key.front() == ' ') key.erase(key.begin());
  const auto it = worked.calls.find(key);
  if (it == worked.calls.end()) return std::nullopt;
  return it->second;
}

std::string WorkedBeforeText(const LastContact& last) {
  std::int64_t days = last.utcSeconds / kDaySeconds;
  std::int64_t second = last.utcSeconds % kDaySeconds;
  if (second < 0) second += kDaySeconds, --days;
  int y = 0, m = 0, d = 0;
  platform::CivilFromDays(days, y, m, d);
  char buf[48];
  std::snprintf(buf, sizeof buf, "WORKED BEFORE %02d-%02d-%04d %02d:%02d", m, d, y, static_cast<int>(second / 3600),
                static_cast<int>(second / 60 % 60));
  std::string text = buf;
  if (!last.band.empty()) text += " " + last.band;
  return text;
}

void ShowWorkedBefore(StationIo io, WorkedLog& worked, std::string_view call, const std::string& lead) {
  const std::optional<LastContact> last = FindWorked(io, worked, call);
  if (!last && lead.empty()) return;
  std::string text = lead;
  if (last) {
    const std::string before = WorkedBeforeText(*last);
    // At 40 columns the message row has no room for both: the contact wins.
    if (!text.empty() && text.size() + 2 + before.size() < static_cast<std::size_t>(io.layout.screenWidth)) {
      text += "  " + before;
    } else {
      text = before;
    }
  }
  // The message keeps the cursor and the colour as they were, and the cursor a running
  // dialogue saved.
  platform::TextScreen& scr = io.screen();
  const int row = scr.CursorRow(), col = scr.CursorCol(), fg = scr.fg(), bg = scr.bg();
  const int16 savedRow = io.status.savedRow, savedCol = io.status.savedCol;
  ShowStatusMessage(scr, io.layout, io.status, io.wallClock(), text);
  io.status.savedRow = savedRow;
  io.status.savedCol = savedCol;
  scr.Locate(row, col);
  scr.SetColour(fg, bg);
}

}  // namespace term
