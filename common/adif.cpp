// ADIF 3 output: length-counted fields, dates and times in UTC, and LOG.RTY lines read back.
#include "common/adif.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>

#include "common/band.h"
#include "platform/clock.h"

namespace common {

namespace {

constexpr std::int64_t kDaySeconds = 86400;

// <NAME:length>data, with a blank after it; nothing for empty data.
std::string Field(std::string_view name, std::string_view data) {
  // An empty value gives an empty string, so absent data leaves no field. For example,
  // Field("CALL", "K1ABC") gives "<CALL:5>K1ABC ".
  if (data.empty()) return "";
  return "<" + std::string(name) + ":" + std::to_string(data.size()) + ">" + std::string(data) + " ";
}

// An ADIF String holds the ASCII characters 32..126 only.
std::string AdifString(std::string_view text) {
  // Works byte by byte, so a multi-byte UTF-8 character becomes one '?' per byte.
  std::string out(text);
  for (char& c : out) {
    const auto u = static_cast<unsigned char>(c);
    if (u < 32 || u > 126) c = '?';
  }
  return out;
}

// "YYYYMMDD" and "HHMMSS" of a UTC second.
std::string DateOf(std::int64_t utcSeconds) {
  std::int64_t days = utcSeconds / kDaySeconds;
  // C++ division truncates toward zero, so negative seconds are floored by hand. -1 gives days 0
  // and remainder -1, and becomes day -1.
  if (utcSeconds % kDaySeconds < 0) --days;
  int y = 0, m = 0, d = 0;
  platform::CivilFromDays(days, y, m, d);
  char buf[16];
  std::snprintf(buf, sizeof buf, "%04d%02d%02d", y, m, d);
  return buf;
}

std::string TimeOf(std::int64_t utcSeconds) {
  // Brings the second into 0..86399 even when negative. For example, 3723 gives "010203".
  std::int64_t s = utcSeconds % kDaySeconds;
  if (s < 0) s += kDaySeconds;
  char buf[16];
  std::snprintf(buf, sizeof buf, "%02d%02d%02d", static_cast<int>(s / 3600), static_cast<int>(s / 60 % 60),
                static_cast<int>(s % 60));
  return buf;
}

// The dial in MHz to the hertz, without trailing zeros: "14.085", "7.04325".
std::string Megahertz(double hz) {
  char buf[32];
  // Six decimals of MHz are whole hertz. 7043250 gives "7.043250", trimmed to "7.04325"; 14000000
  // trims to "14." and then to "14".
  std::snprintf(buf, sizeof buf, "%.6f", hz / 1e6);
  std::string text = buf;
  while (text.back() == '0') text.pop_back();
  if (text.back() == '.') text.pop_back();
  return text;
}

// The number in `text` when it is `digits` decimal digits.
std::optional<int> Digits(std::string_view text) {
  // Rejects any non-digit, signs included. Empty text gives 0, so callers check the length
  // themselves.
  int v = 0;
  for (char c : text) {
    if (!std::isdigit(static_cast<unsigned char>(c))) return std::nullopt;
    v = v * 10 + (c - '0');
  }
  return v;
}

std::string_view TrimBlanks(std::string_view s) {
  while (!s.empty() && s.front() == ' ') s.remove_prefix(1);
  while (!s.empty() && s.back() == ' ') s.remove_suffix(1);
  return s;
}

}  // namespace

std::string AdifHeader(std::string_view programId, std::string_view programVersion, std::int64_t createdUtcSeconds) {
  return "Station log of " + std::string(programId) + "\n" + Field("ADIF_VER", kAdifVersion) + "\n" +
         Field("CREATED_TIMESTAMP", DateOf(createdUtcSeconds) + " " + TimeOf(createdUtcSeconds)) + "\n" +
         Field("PROGRAMID", programId) + "\n" + Field("PROGRAMVERSION", programVersion) + "\n<EOH>\n";
}

std::string AdifRecord(const Contact& contact) {
  // Trims blanks, replaces bytes outside 32..126, then capitalizes.
  std::string call = AdifString(TrimBlanks(contact.call));
  for (char& c : call) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  std::string record = Field("QSO_DATE", DateOf(contact.utcSeconds)) + Field("TIME_ON", TimeOf(contact.utcSeconds)) +
                       Field("CALL", call) + Field("MODE", "RTTY");
  // FREQ and BAND are written only for a positive dial. BandOf gives an empty name outside its
  // table, and Field then drops BAND.
  if (contact.dialHz && *contact.dialHz > 0) {
    record += Field("FREQ", Megahertz(*contact.dialHz)) + Field("BAND", BandOf(*contact.dialHz));
  }
  record += Field("COMMENT", AdifString(TrimBlanks(contact.comment)));
  return record + "<EOR>\n";
}

namespace {

std::string Upper(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return out;
}

// QSO_DATE and TIME_ON of a record as a UTC second; nothing when either is not valid.
std::optional<std::int64_t> AdifMoment(std::string_view date, std::string_view time) {
  // HHMM is accepted with seconds taken as 0. Any other length fails.
  if (date.size() != 8 || (time.size() != 4 && time.size() != 6)) return std::nullopt;
  const auto year = Digits(date.substr(0, 4)), month = Digits(date.substr(4, 2)), day = Digits(date.substr(6, 2));
  const auto hour = Digits(time.substr(0, 2)), minute = Digits(time.substr(2, 2));
  const auto second = time.size() == 6 ? Digits(time.substr(4, 2)) : std::optional<int>(0);
  if (!year || !month || !day || !hour || !minute || !second) return std::nullopt;
  // Month lengths come from DaysInMonth with the year, so a 29th of February passes only in the
  // years that function accepts.
  if (*month < 1 || *month > 12 || *day < 1 || *day > platform::DaysInMonth(*month, *year) || *hour > 23 ||
      *minute > 59 || *second > 59) {
    return std::nullopt;
  }
  return platform::DaysFromCivil(*year, *month, *day) * kDaySeconds + *hour * 3600 + *minute * 60 + *second;
}

}  // namespace

std::vector<LoggedContact> ReadAdif(std::string_view adif) {
  std::vector<LoggedContact> contacts;
  // Text before the first field is a header only when <EOH> follows; skip to it then.
  if (!adif.empty() && adif.front() != '<') {
    // <EOH> is searched in capitals within the first 1 MiB only, so "<eoh>" also matches. The
    // offsets in `upper` equal those in `adif` because only case changes. Without <EOH>, reading
    // starts at the beginning.
    const std::string upper = Upper(adif.substr(0, std::min<std::size_t>(adif.size(), 1 << 20)));
    const std::size_t eoh = upper.find("<EOH>");
    if (eoh != std::string::npos) adif.remove_prefix(eoh + 5);
  }
  std::string call, date, time, band;
  std::optional<double> dial;
  // Called at each <EOR> and <EOH>, so no field of one record carries into the next.
  auto startRecord = [&] {
    call.clear();
    date.clear();
    time.clear();
    band.clear();
    dial.reset();
  };
  std::size_t pos = 0;
  while ((pos = adif.find('<', pos)) != std::string_view::npos) {
    const std::size_t close = adif.find('>', pos);
    // A '<' with no '>' after it ends the reading.
    if (close == std::string_view::npos) break;
    const std::string_view field = adif.substr(pos + 1, close - pos - 1);
    pos = close + 1;
    const std::size_t colon = field.find(':');
    const std::string name = Upper(field.substr(0, colon));
    // A tag without a colon carries no data. Only EOR and EOH act; any other such tag is passed
    // over.
    if (colon == std::string_view::npos) {
      if (name == "EOR") {
        const auto when = AdifMoment(date, time);
        // An explicit BAND wins. Otherwise FREQ decides: 14.085 MHz gives "20m", stored as "20M".
        if (band.empty() && dial) band = Upper(BandOf(*dial));
        // A record without a call or a valid date and time is dropped, and the fields are still
        // cleared below.
        if (!call.empty() && when) contacts.push_back(LoggedContact{*when, call, band});
      }
      if (name == "EOR" || name == "EOH") startRecord();
      continue;
    }
    std::string_view lengthText = field.substr(colon + 1);
    // In "<FREQ:6:N>" the type after the second colon is dropped, leaving the length "6".
    lengthText = lengthText.substr(0, lengthText.find(':'));  // a data type may follow
    const auto length = Digits(lengthText);
    // A tag with an empty or non-numeric length is skipped, and its data is then scanned like
    // ordinary text.
    if (!length || lengthText.empty()) continue;
    // pos is at most adif.size() here, so the subtraction cannot wrap.
    if (adif.size() - pos < static_cast<std::size_t>(*length)) break;
    const std::string_view data = adif.substr(pos, static_cast<std::size_t>(*length));
    pos += static_cast<std::size_t>(*length);
    // Data is consumed by its length before names are compared, so a '<' inside data or inside an
    // unknown field never starts a tag.
    if (name == "CALL")
      call = Upper(TrimBlanks(data));
    else if (name == "QSO_DATE")
      date = std::string(data);
    else if (name == "TIME_ON")
      time = std::string(data);
    else if (name == "BAND")
      band = Upper(TrimBlanks(data));
    else if (name == "FREQ") {
      const std::string mhz(data);
      char* end = nullptr;
      const double v = std::strtod(mhz.c_str(), &end);
      // The whole FREQ text must parse. A blank after the number leaves the dial unset.
      if (end && *end == '\0' && v > 0) dial = v * 1e6;
    }
  }
  return contacts;
}

std::optional<Contact> ReadLogRecord(std::string_view line, std::int64_t zoneSeconds) {
  while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.remove_suffix(1);
  // The fixed layout is MM-DD-YYYY in columns 0-9, two blanks, and HH:MM:SS in columns 12-19.
  if (line.size() < 20 || line[2] != '-' || line[5] != '-' || line.substr(10, 2) != "  " || line[14] != ':' ||
      line[17] != ':') {
    return std::nullopt;
  }
  const auto month = Digits(line.substr(0, 2)), day = Digits(line.substr(3, 2)), year = Digits(line.substr(6, 4));
  const auto hour = Digits(line.substr(12, 2)), minute = Digits(line.substr(15, 2)),
             second = Digits(line.substr(18, 2));
  if (!month || !day || !year || !hour || !minute || !second) return std::nullopt;
  if (*month < 1 || *month > 12 || *day < 1 || *day > platform::DaysInMonth(*month, *year) || *hour > 23 ||
      *minute > 59 || *second > 59) {
    return std::nullopt;
  }
  Contact contact;
  // Local time minus the zone gives UTC. With zoneSeconds 3600, 14:22:00 becomes 13:22:00 UTC.
  contact.utcSeconds =
      platform::DaysFromCivil(*year, *month, *day) * kDaySeconds + *hour * 3600 + *minute * 60 + *second - zoneSeconds;
  // The call occupies columns 22-31 and is trimmed. The comment is taken from column 34 as it is;
  // AdifRecord trims it later.
  if (line.size() > 22) contact.call = std::string(TrimBlanks(line.substr(22, 10)));
  if (line.size() > 34) contact.comment = std::string(line.substr(34));
  return contact;
}

// A line may span several calls. Its bytes wait in line_ until a line feed arrives or Finish is
// called.
AdifPiece LogToAdifConverter::Take(std::string_view bytes) {
  AdifPiece piece;
  while (!bytes.empty()) {
    const std::size_t end = bytes.find('\n');
    const std::string_view part = bytes.substr(0, end);
    if (!overLong_) {
      // The line's number is reported once, the moment it would exceed 1024 bytes. Its remaining
      // bytes are dropped until the line feed.
      if (line_.size() + part.size() > kLongestLogLine) {
        overLong_ = true;
        line_.clear();
        piece.tooLong.push_back(number_);
      } else {
        line_.append(part);
      }
    }
    if (end == std::string_view::npos) break;
    EndLine(piece);
    bytes.remove_prefix(end + 1);
  }
  return piece;
}

AdifPiece LogToAdifConverter::Finish() {
  AdifPiece piece;
  // Only a pending non-empty line is ended. An over-long last line was already reported and its
  // buffer emptied.
  if (!line_.empty()) EndLine(piece);
  return piece;
}

void LogToAdifConverter::EndLine(AdifPiece& piece) {
  if (!overLong_) {
    if (const auto contact = ReadLogRecord(line_, zoneSeconds_)) {
      piece.records += AdifRecord(*contact);
    } else if (TrimBlanks(line_) != "" && TrimBlanks(line_) != "\r") {
      piece.skipped.push_back(number_);
    }
  }
  line_.clear();
  overLong_ = false;
  // Advances for every line, over-long and blank ones included, so numbers match the file's lines
  // counted from 1.
  ++number_;
}

std::string LogToAdif(std::string_view log, std::string_view programId, std::string_view programVersion,
                      std::int64_t createdUtcSeconds, std::vector<int>& skipped, std::int64_t zoneSeconds) {
  LogToAdifConverter converter(zoneSeconds);
  std::string out = AdifHeader(programId, programVersion, createdUtcSeconds);
  // For each piece, skipped numbers go in first and too-long numbers after them, so the combined
  // list is not in line order.
  for (AdifPiece piece : {converter.Take(log), converter.Finish()}) {
    out += piece.records;
    skipped.insert(skipped.end(), piece.skipped.begin(), piece.skipped.end());
    skipped.insert(skipped.end(), piece.tooLong.begin(), piece.tooLong.end());
  }
  return out;
}

}  // namespace common
