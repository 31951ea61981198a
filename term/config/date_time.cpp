// The clock's date-time templates, the packet date line and the time set-up dialogue.
#include "term/config/date_time.h"

#include <array>
#include <cmath>
#include <cstddef>
#include <optional>
#include <string_view>

#include "platform/clock.h"
#include "platform/dos_error.h"
#include "term/core/errors.h"
#include "term/core/operator_input.h"
#include "term/core/screen_layout.h"

namespace term {
namespace {

constexpr std::array<const char*, 12> kMonthNames = {"January",   "February", "March",    "April",
                                                     "May",       "June",     "July",     "August",
                                                     "September", "October",  "November", "December"};
constexpr std::array<int16, 12> kMonthLengths = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};

// The zulu carry takes month lengths from the calendar (platform::DaysInMonth) rather than from
// monthLength, whose February was fixed at set-up and goes stale when the terminal runs into
// another year.
using platform::DaysInMonth;
using platform::IsLeapYear;

// The number as BASIC prints it (a blank before non-negative numbers), right-aligned in `width` places and cut to
// its last `width` characters; a blank in front becomes "0": 7 gives "07", 1984 gives "84", -3 gives "-3".
std::string Digits(int n, std::size_t width) {
  std::string s = (n >= 0 ? " " : "") + std::to_string(n);
  while (s.size() < width) s.insert(0, " ");
  s = s.substr(s.size() - width);
  if (s[0] == ' ') s[0] = '0';
  return s;
}

// Replaces the first occurrence of `token` in `text`, if any, by `value`.
void ReplaceFirst(std::string& text, std::string_view token, std::string_view value) {
  std::size_t at = text.find(token);
  if (at != std::string::npos) text.replace(at, token.size(), value);
}

// Characters `from`..`to` (1-based, inclusive) of a clock text; short texts give what they have.
std::string Chars(const std::string& text, std::size_t from, std::size_t to) {
  if (text.size() < from) return {};
  return text.substr(from - 1, to - from + 1);
}

// The leading digits of a text as a number (BASIC's VAL on a clock field); 0 when none.
int Number(const std::string& text) {
  int n = 0;
  for (char c : text) {
    if (c < '0' || c > '9') break;
    n = n * 10 + (c - '0');
  }
  return n;
}

std::string MonthName(const StationClock& clock, int month) {
  if (month < 1 || month > 12) return {};
  const std::string& name = clock.monthName[static_cast<std::size_t>(month - 1)];
  // An unfilled table reads as the built-in names.
  return name.empty() ? std::string(kMonthNames[static_cast<std::size_t>(month - 1)]) : name;
}

// A date and time of day to write; the years are kept apart as the templates use them.
struct Moment {
  int month, day, year2, year4, hour, minute, second;
};

// Shifts the hour by the zulu difference and carries one day forward or back. Going back crosses into the previous
// month and year with that month's real length.
void ApplyZuluShift(Moment& m, int offset) {
  m.hour += offset;
  if (m.hour > 23) {
    m.hour -= 24;
    if (++m.day > DaysInMonth(m.month, m.year4)) {
      m.day = 1;
      if (++m.month > 12) {
        m.month = 1;
        m.year2 = (m.year2 + 1) % 100;
        ++m.year4;
      }
    }
  } else if (m.hour < 0) {
    m.hour += 24;
    if (--m.day < 1) {
      if (--m.month < 1) {
        m.month = 12;
        m.year2 = (m.year2 + 99) % 100;
        --m.year4;
      }
      m.day = DaysInMonth(m.month, m.year4);
    }
  }
}

// Reads `minCount` to `maxCount` digits at `pos`; nothing when there are fewer.
std::optional<int> TakeDigits(std::string_view s, std::size_t& pos, std::size_t minCount, std::size_t maxCount) {
  std::size_t start = pos;
  while (pos < s.size() && pos - start < maxCount && s[pos] >= '0' && s[pos] <= '9') ++pos;
  if (pos - start < minCount) return std::nullopt;
  return Number(std::string(s.substr(start, pos - start)));
}

bool TakeSeparator(std::string_view s, std::size_t& pos, std::string_view allowed) {
  if (pos >= s.size() || allowed.find(s[pos]) == std::string_view::npos) return false;
  ++pos;
  return true;
}

struct TimeOfDay {
  int hour, minute = 0, second = 0;
};

// "H[H][:MM[:SS]]" with ':' or '.' between the fields, each one or two digits.
std::optional<TimeOfDay> ParseTime(std::string_view s) {
  std::size_t pos = 0;
  auto hour = TakeDigits(s, pos, 1, 2);
  if (!hour) return std::nullopt;
  TimeOfDay t{*hour};
  if (TakeSeparator(s, pos, ":.")) {
    auto minute = TakeDigits(s, pos, 1, 2);
    if (!minute) return std::nullopt;
    t.minute = *minute;
    if (TakeSeparator(s, pos, ":.")) {
      auto second = TakeDigits(s, pos, 1, 2);
      if (!second) return std::nullopt;
      t.second = *second;
    }
  }
  if (pos != s.size()) return std::nullopt;
  return t;
}

struct Date {
  int month, day, year;
};

// "M[M]-D[D]-YYYY" or with a two-digit year meaning 19YY; '-' or '/' between the fields.
std::optional<Date> ParseDate(std::string_view s) {
  std::size_t pos = 0;
  auto month = TakeDigits(s, pos, 1, 2);
  if (!month || !TakeSeparator(s, pos, "-/")) return std::nullopt;
  auto day = TakeDigits(s, pos, 1, 2);
  if (!day || !TakeSeparator(s, pos, "-/")) return std::nullopt;
  std::size_t yearStart = pos;
  auto year = TakeDigits(s, pos, 2, 4);
  if (!year || pos != s.size()) return std::nullopt;
  switch (pos - yearStart) {
    case 2: return Date{*month, *day, 1900 + *year};
    case 4: return Date{*month, *day, *year};
    default: return std::nullopt;
  }
}

// Asks until the answer is empty or the clock took it. A refused answer is reported and asked again instead of ending
// the program.
template <class Parse, class Set>
void AskClockSetting(platform::Machine& m, std::string_view question, std::string_view what, Parse parse, Set set) {
  for (;;) {
    // Esc, like an empty answer, leaves the clock alone.
    const std::string answer = AskField(m, question).value_or("");
    if (answer.empty()) return;
    if (auto value = parse(answer)) {
      try {
        set(*value);
        return;
      } catch (const platform::DosError&) {
        // The clock refused it: fall through to the report.
      }
    }
    m.screen().PrintLine("INVALID " + std::string(what) + " - " + answer);
  }
}

// The zulu difference: a signed whole number of hours that fits the 16-bit field. Esc keeps
// the difference the station had.
int16 AskZuluOffset(platform::Machine& m, int16 before) {
  for (;;) {
    const std::optional<double> answer = AskNumber(m, "ENTER THE TIME DIFFERENCE FOR ZULU TIME");
    if (!answer) return before;
    const double hours = *answer;
    if (hours == std::floor(hours) && hours >= -32768 && hours <= 32767) return static_cast<int16>(hours);
    m.screen().PrintLine("?Redo from start");
  }
}

void AskTimeQuestions(platform::Machine& m, StationClock& clock) {
  Colour(m.screen(), 7, 0);
  m.screen().Clear();
  m.screen().PrintLine("THE DEFAULT TIME TYPE IS 'UTC'");
  std::string type = AskField(m, "ENTER THE TIME TYPE ").value_or("");  // Esc: the default
  if (type.empty()) {
    clock.timeType = "UTC";
  } else {
    for (char& c : type)
      if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    clock.timeType = type.substr(0, 3);
  }
  m.clock().KeepUniversalTime(NamesUniversalTime(type.empty() ? clock.timeType : type));

  m.screen().PrintLine("THE TIME IS SET TO " + m.clock().TimeText() + " " + clock.timeType);
  AskClockSetting(m, "ENTER THE TIME ", "TIME", ParseTime,
                  [&](const TimeOfDay& v) { m.clock().SetTime(v.hour, v.minute, v.second); });

  m.screen().PrintLine("THE DATE IS SET TO " + m.clock().DateText());
  AskClockSetting(m, "ENTER THE DATE ", "DATE", ParseDate,
                  [&](const Date& v) { m.clock().SetDate(v.month, v.day, v.year); });
}

}  // namespace

void FillMonthTables(StationClock& clock) {
  for (std::size_t i = 0; i < 12; ++i) {
    clock.monthName[i] = kMonthNames[i];
    clock.monthLength[i] = kMonthLengths[i];
  }
}

bool NamesUniversalTime(std::string_view timeType) {
  std::string upper(timeType);
  for (char& c : upper)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  for (const char* name : {"UTC", "GMT", "Z", "ZUL", "ZULU"})
    if (upper == name) return true;
  return false;
}

void TimeSetUp(platform::Machine& m, const Settings& settings, StationClock& clock) {
  // The clock shows what its label says: universal time for UTC and its other names, the
  // host's local time for any other zone.
  if (settings.askTime) {
    AskTimeQuestions(m, clock);
  } else {
    m.clock().KeepUniversalTime(NamesUniversalTime(clock.timeType));
  }

  int year = Number(Chars(m.clock().DateText(), 7, 10));
  clock.monthLength[1] = static_cast<int16>(IsLeapYear(year) ? 29 : 28);

  if (clock.timeType == "UTC") {
    clock.zuluOffset = 0;
  } else if (clock.zuluMode == -1) {
    clock.zuluOffset = AskZuluOffset(m, clock.zuluOffset);
  }
  if (clock.zuluMode == -2) clock.zuluMode = -1;
}

std::string FillDateTimeTemplate(const std::string& tmpl, const StationClock& clock, const std::string& dateText,
                                 const std::string& timeText) {
  Moment m{Number(Chars(dateText, 1, 2)),  Number(Chars(dateText, 4, 5)), Number(Chars(dateText, 9, 10)),
           Number(Chars(dateText, 7, 10)), Number(Chars(timeText, 1, 2)), Number(Chars(timeText, 4, 5)),
           Number(Chars(timeText, 7, 8))};
  if (clock.zuluMode != 0) ApplyZuluShift(m, clock.zuluOffset);

  std::string text = tmpl;
  std::string name = MonthName(clock, m.month);
  ReplaceFirst(text, "YYYY", Digits(m.year4, 4));
  ReplaceFirst(text, "YY", Digits(m.year2, 2));
  ReplaceFirst(text, "MONTH", name);
  ReplaceFirst(text, "MON", name.substr(0, 3));
  ReplaceFirst(text, "MO", Digits(m.month, 2));
  ReplaceFirst(text, "DD", Digits(m.day, 2));
  ReplaceFirst(text, "HH", Digits(m.hour, 2));
  ReplaceFirst(text, "MM", Digits(m.minute, 2));
  ReplaceFirst(text, "SS", Digits(m.second, 2));
  ReplaceFirst(text, "TMT", clock.timeType);
  return text;
}

std::string FillPacketDateTemplate(const std::string& tmpl, const std::string& dateText, const std::string& timeText) {
  std::string text = tmpl;
  ReplaceFirst(text, "YYYY", Chars(dateText, 7, 10));
  ReplaceFirst(text, "YY", Chars(dateText, 9, 10));
  ReplaceFirst(text, "MO", Chars(dateText, 1, 2));
  ReplaceFirst(text, "DD", Chars(dateText, 4, 5));
  ReplaceFirst(text, "HH", Chars(timeText, 1, 2));
  ReplaceFirst(text, "MM", Chars(timeText, 4, 5));
  ReplaceFirst(text, "SS", Chars(timeText, 7, 8));
  return text;
}

void FormatDateTime(platform::Clock& wallClock, const Settings& settings, const StationClock& clock,
                    TransmitSources& sources) {
  std::string date = wallClock.DateText();
  std::string time = wallClock.TimeText();
  sources.messageText += FillDateTimeTemplate(settings.dateTimeTemplate, clock, date, time) + "\r";
  sources.sendingMessage = true;
}

void SendPacketDate(ErrorReport io, const Settings& settings) {
  platform::SerialDriver* serial = io.channels.serial;
  if (serial == nullptr || !serial->IsOpen()) return;
  std::string line =
      FillPacketDateTemplate(settings.packetDateTemplate, io.wallClock().DateText(), io.wallClock().TimeText());
  Attempt(io, [&] { serial->Write(line + "\r\n"); });
}

}  // namespace term
