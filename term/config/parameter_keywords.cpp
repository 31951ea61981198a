// The terminal's built-in settings and the parameter-file keywords that override them.
#include "term/config/parameter_keywords.h"

#include <cfloat>
#include <cmath>
#include <string>
#include <string_view>

#include "common/parameter_file.h"
#include "platform/dos_error.h"
#include "term/core/errors.h"
#include "term/core/operator_input.h"
#include "term/line/code_tables.h"
#include "term/line/line_codes.h"

namespace term {

namespace {

// Used when the command tail is empty or all blanks; a name given there replaces it whole.
constexpr const char* kDefaultFileName = "PARMS.RTY";
constexpr std::size_t kSelcalTextLength = 10;
constexpr std::size_t kSpeedLabelLength = 6;
// Six blanks, one per place of a speed label, so padding with it and cutting to kSpeedLabelLength
// always gives a six-character label.
constexpr const char* kBlankLabel = "      ";
constexpr double kCrystalToClock = 62500.0;  // MHz of the crystal to the UART clock / 16, in Hz
constexpr int16 kMaxDivisor = 32767;
constexpr int16 kMarsBlank = 196;

// One upper-cased entry and its parts.
struct Entry {
  std::string text;
  std::string_view keyword, value, index;
  bool hasValue = false;

  // The three views and the flag are taken from `text` after it is moved into the member, so they
  // refer to the Entry's own copy of the upper-cased entry.
  explicit Entry(std::string s) : text(std::move(s)) {
    keyword = common::KeywordPart(text);
    value = common::ValueText(text);
    index = common::IndexText(text);
    hasValue = common::HasValue(text);
  }
  // The parts point into `text`.
  Entry(const Entry&) = delete;
  // With copying deleted and no move declared, an Entry can be neither copied nor moved, so its
  // views cannot be left pointing into another object's text.
  Entry& operator=(const Entry&) = delete;
};

// A number too big for its field fails as the platform's "Overflow": the handler in force
// abandons the entry, which then changes nothing and shows nothing.
[[noreturn]] void Overflow(std::string_view text) {
  throw platform::DosError(platform::kOverflow, "parameter value " + std::string(text));
}

// Reads the number in `text`; a value too large to read ends the entry through Overflow instead of
// returning.
double Number(std::string_view text) {
  bool tooBig = false;
  double v = common::ReadNumber(text, &tooBig);
  if (tooBig) Overflow(text);
  return v;
}

// Converts to int16 with the rounding common::RoundNumber applies; a result outside the int16
// range also ends the entry through Overflow.
int16 Rounded(double v, std::string_view text) {
  int16 out = 0;
  if (!common::RoundNumber(v, out)) Overflow(text);
  return out;
}

int16 Rounded(std::string_view text) { return Rounded(Number(text), text); }

// The UART divisor for a rate, computed as the line set-up computes it (single precision,
// halves away from zero); it must lie in 1..32767.
bool DivisorFits(double clock, int16 rate) {
  if (rate <= 0) return false;
  // Example at the 115200 Hz clock: 110 baud gives 1047.27, rounded to 1047 and accepted; 3 baud
  // gives 38400, above 32767 and refused; 4 baud gives 28800 and is accepted.
  float divisor = std::round(static_cast<float>(clock) / static_cast<float>(rate));
  return divisor >= 1.0f && divisor <= static_cast<float>(kMaxDivisor);
}

// Checks every filled slot (1..count) of both the ASCII and the Baudot table against one clock; a
// single rate with no usable divisor fails the whole clock.
bool SpeedsFit(const Settings& s, double clock) {
  for (const SpeedTable& table : s.speeds) {
    for (int k = 1; k <= table.count; ++k) {
      if (!DivisorFits(clock, table.rate[static_cast<std::size_t>(k)])) return false;
    }
  }
  return true;
}

// Pads with blanks, then cuts to six places: "2400" becomes "2400  ", and "1234567" becomes
// "123456".
std::string Label(std::string_view text) { return (std::string(text) + kBlankLabel).substr(0, kSpeedLabelLength); }

void SetSpeedSlot(SpeedTable& table, int k, int16 rate, std::string label) {
  table.rate[static_cast<std::size_t>(k)] = rate;
  table.label[static_cast<std::size_t>(k)] = std::move(label);
}

struct DefaultSpeed {
  int16 rate;
  const char* label;
};

const DefaultSpeed kAsciiDefaultSpeeds[] = {{110, "110   "}, {100, "100   "}, {200, "200   "},
                                            {300, "300   "}, {400, "400   "}, {1200, "1200  "}};
// The Baudot rates are whole numbers; the labels name the nominal speeds.
const DefaultSpeed kBaudotDefaultSpeeds[] = {{46, "45.5  "}, {50, "50.0  "}, {57, "56.9  "}, {74, "74.2  "}};

template <std::size_t N>
void FillSpeedTable(SpeedTable& table, const DefaultSpeed (&speeds)[N]) {
  // Clears all eleven slots first, so slots beyond N and the unused slot 0 hold rate 0 and a blank
  // label.
  table.rate.fill(0);
  table.label.fill(kBlankLabel);
  for (std::size_t k = 1; k <= N; ++k)
    SetSpeedSlot(table, static_cast<int>(k), speeds[k - 1].rate, speeds[k - 1].label);
  table.count = static_cast<int16>(N);
}

// ---- keyword actions: each returns false for an invalid entry ----

using Action = bool (*)(Settings&, const Entry&);

// Example: XTAL=1.8432 gives 1.8432 × 62500 = 115200 Hz. The clock is checked against the speed
// tables as they stand, so BAUD or ASCI entries that come later are checked against this new
// clock.
bool Crystal(Settings& s, const Entry& e) {
  double mhz = Number(e.value);
  double clock = mhz * kCrystalToClock;
  // The negated comparison also catches a NaN, not only a product too large for a float.
  if (!(std::fabs(clock) <= FLT_MAX)) Overflow(e.value);
  // Narrowed to float precision, so the stored clock is the value the divisor arithmetic will see.
  clock = static_cast<float>(clock);
  // A clock that gives a speed in use no divisor the UART can take would stop the terminal
  // when that speed is chosen.
  if (clock <= 0 || !SpeedsFit(s, clock)) return false;
  // Only reached when the clock is positive and suits every speed; otherwise uartClock keeps its
  // earlier value.
  s.uartClock = clock;
  return true;
}

bool PortAddress(Settings& s, const Entry& e) {
  s.comBase = static_cast<std::uint16_t>(Rounded(e.value));
  return true;
}

bool SecondPort(Settings& s, const Entry&) {
  s.comPort = 2;
  // Takes the second port's base as it stands; a COMM entry after this one overrides it, and one
  // before it is lost.
  s.comBase = s.com2Base;
  return true;
}

bool TimeType(Settings& s, const Entry& e) {
  s.timeType = std::string(e.value);
  // A value beginning with '?' is kept whole and leaves askTime set; any other value keeps only
  // its first three characters and clears askTime.
  if (e.value.front() == '?') return true;
  s.timeType = std::string(e.value.substr(0, 3));
  s.askTime = false;
  return true;
}

// RTS and DTR keep the number even when it is out of range.
template <int16 Settings::*Field>
bool ModemLine(Settings& s, const Entry& e) {
  int16 v = Rounded(e.value);
  s.*Field = v;
  // Only values up to 1 (including negative ones), 10 and 11 count as valid; 2..9 and 12 or more
  // are reported as invalid but still stored.
  return !((v >= 2 && v <= 9) || v > 11);
}

template <int Mode>
bool SpeedEntry(Settings& s, const Entry& e) {
  // Mode 0 is kAsciiSpeeds (ASCI) and mode 1 is kBaudotSpeeds (BAUD).
  SpeedTable& table = s.speeds[Mode];
  int k;
  // Without an index the rate is appended after the last filled slot; a full table refuses it.
  if (e.index.empty()) {
    if (table.count == kMaxSpeeds) return false;
    k = table.count + 1;
  } else {
    k = Rounded(e.index);
    // An index may replace a filled slot or append just after the last one, never leave a gap:
    // with six rates, 7 is accepted and 8 refused.
    if (k > kMaxSpeeds || k > table.count + 1 || k < 1) return false;
  }
  // Index and rate are both read before anything changes, so an overflowing number leaves the
  // table as it was.
  int16 rate = Rounded(e.value);
  // A rate of 0 or one without a usable divisor would stop the terminal when it is chosen.
  if (!DivisorFits(s.uartClock, rate)) return false;
  // Example: ASCI=2400 on the six ASCII defaults gives k = 7, count 7, rate 2400 and label "2400
  // ".
  if (k > table.count) table.count = static_cast<int16>(k);
  SetSpeedSlot(table, k, rate, Label(e.value));
  return true;
}

template <std::string Settings::*Field>
bool CallText(Settings& s, const Entry& e) {
  // Longer values are cut to kSelcalTextLength (10) characters; shorter ones are kept as given.
  s.*Field = std::string(e.value.substr(0, kSelcalTextLength));
  return true;
}

template <std::string Settings::*Field>
bool WholeText(Settings& s, const Entry& e) {
  s.*Field = std::string(e.value);
  return true;
}

template <int16 Settings::*Field>
bool RoundedValue(Settings& s, const Entry& e) {
  s.*Field = Rounded(e.value);
  return true;
}

// WARN and LLEN give the column before the one they set.
template <int16 Settings::*Field>
bool ColumnAfter(Settings& s, const Entry& e) {
  // One is added before rounding: WARN=56 sets column 57, and LLEN=64 sets 65.
  s.*Field = Rounded(Number(e.value) + 1, e.value);
  return true;
}

template <bool Settings::*Field>
bool SetFlag(Settings& s, const Entry&) {
  s.*Field = true;
  return true;
}

template <std::size_t N, std::array<int16, N> CodeTables::*Table>
bool CodeTableEntry(Settings& s, const Entry& e) {
  // Both numbers are read before the range test, so an overflowing index or value ends the entry
  // through Overflow rather than being reported as invalid.
  int16 at = Rounded(e.index);
  int16 v = Rounded(e.value);
  // Valid indexes are 0..N-1: 0..31 for BDUP and BDLW, 0..127 for BDOT.
  if (at < 0 || static_cast<std::size_t>(at) >= N) return false;
  (s.codes.*Table)[static_cast<std::size_t>(at)] = v;
  return true;
}

bool ColourSet(Settings& s, const Entry&) {
  // A fixed colour scheme applied in one go; any single colour keyword that follows overrides its
  // own field.
  s.txFg = 11;
  s.txBg = 1;
  s.rxFg = 14;
  s.rxBg = 2;
  s.statusFg = 0;
  s.statusBg = 6;
  s.keyFg = 0;
  s.keyBg = 3;
  s.errorFg = 12;
  s.errorBg = 0;
  return true;
}

bool ReceiveLines(Settings& s, const Entry& e) {
  int16 v = Rounded(e.value);
  // Valid range is 2 up to LargestRxLines: 2..20 at 80 columns, 2..19 at 40.
  if (v < 2 || v > LargestRxLines(s.screenWidth)) return false;
  s.rxLines = v;
  return true;
}

bool Printer2(Settings& s, const Entry&) {
  s.printerDevice = "LPT2:";
  return true;
}

bool Printer3(Settings& s, const Entry&) {
  s.printerDevice = "LPT3:";
  return true;
}

bool Zulu(Settings& s, const Entry& e) {
  if (e.hasValue) {
    // The offset is read before the mode is set, so an overflowing offset changes nothing.
    int16 offset = Rounded(e.value);
    s.zuluMode = -2;
    s.zuluOffset = offset;
  } else {
    s.zuluMode = -1;
  }
  // Both forms also replace the date and time template; a DTTM entry after ZULU overrides it.
  s.dateTimeTemplate = "DDHHMMZ MON YY";
  return true;
}

bool NoPacketDate(Settings& s, const Entry&) {
  s.sendPacketDate = false;
  return true;
}

bool Packet(Settings& s, const Entry&) {
  s.packetMode = true;
  // Also sets the start mode to ASCII and the line control to 3; a later MODE or ALCR entry can
  // still change them.
  s.baudotMode = 0;
  s.asciiLineControl = 3;
  return true;
}

bool StartMode(Settings& s, const Entry& e) {
  // "A" is the only value accepted.
  if (e.value != "A") return false;
  s.baudotMode = 0;
  return true;
}

bool Mars(Settings& s, const Entry&) {
  s.marsMode = true;
  // Writes into the code tables that are held in the settings, not into a separate table.
  s.codes.AsciiToBaudot[' '] = kMarsBlank;
  return true;
}

bool Euro(Settings& s, const Entry&) {
  s.euroDate = true;
  s.dateTimeTemplate = "HH:MM:SS TMT    DD.MON.YYYY";
  s.autoCr = true;
  ApplyEuroTables(s.codes);
  return true;
}

bool MessageFile(Settings& s, const Entry& e) {
  int16 n = Rounded(e.index);
  // Only file numbers 1..10 are valid; slot 0 of messageFileName is never set here.
  if (n < 1 || n > 10) return false;
  s.messageFileName[static_cast<std::size_t>(n)] = std::string(e.value);
  return true;
}

// How a row's keyword is compared with the entry.
enum class Match { FourLetters, FirstThree, Whole };

// One row of the keyword table; needsValue rows reject an entry with no value before their action
// runs.
struct Keyword {
  const char* name;
  Match match;
  bool needsValue;
  Action action;
};

using S = Settings;
constexpr Match k4 = Match::FourLetters;
constexpr Match k3 = Match::FirstThree;
constexpr Match kWhole = Match::Whole;

// Looked up row by row; the first row that matches applies.
const Keyword kKeywords[] = {
    {"XTAL", k4, true, Crystal},
    {"COMM", k4, true, PortAddress},
    {"COM2", k4, false, SecondPort},
    {"TIME", k4, true, TimeType},
    {"RTS", k3, true, ModemLine<&S::rtsSetting>},
    {"DTR", k3, true, ModemLine<&S::dtrSetting>},
    {"BAUD", k4, true, SpeedEntry<1>},
    {"ASCI", k4, true, SpeedEntry<0>},
    {"BSEL", k4, true, CallText<&S::baudotSelcal>},
    {"ASEL", k4, true, CallText<&S::asciiSelcal>},
    {"BGSL", k4, true, CallText<&S::baudotGeneralCall>},
    {"AGSL", k4, true, CallText<&S::asciiGeneralCall>},
    {"ESEL", k4, true, CallText<&S::selcalEnd>},
    {"GESL", k4, true, CallText<&S::generalEnd>},
    {"NKEY", k4, true, CallText<&S::notAtKeysTrigger>},
    {"COLO", k4, false, ColourSet},
    {"TXF", k3, true, RoundedValue<&S::txFg>},
    {"TXB", k3, true, RoundedValue<&S::txBg>},
    {"RXF", k3, true, RoundedValue<&S::rxFg>},
    {"RXB", k3, true, RoundedValue<&S::rxBg>},
    {"STSF", k4, true, RoundedValue<&S::statusFg>},
    {"STSB", k4, true, RoundedValue<&S::statusBg>},
    {"KEYF", k4, true, RoundedValue<&S::keyFg>},
    {"KEYB", k4, true, RoundedValue<&S::keyBg>},
    {"ERRF", k4, true, RoundedValue<&S::errorFg>},
    {"ERRB", k4, true, RoundedValue<&S::errorBg>},
    {"ALCR", k4, true, RoundedValue<&S::asciiLineControl>},
    {"BDUP", k4, true, CodeTableEntry<32, &CodeTables::BaudotFigures>},
    {"BDLW", k4, true, CodeTableEntry<32, &CodeTables::BaudotLetters>},
    {"BDOT", k4, true, CodeTableEntry<128, &CodeTables::AsciiToBaudot>},
    {"RXLN", k4, true, ReceiveLines},
    {"DIDL", k4, false, SetFlag<&S::diddle>},
    {"ECHO", k4, false, SetFlag<&S::echoTransmit>},
    {"LPT2", k4, false, Printer2},
    {"LPT3", k4, false, Printer3},
    {"QB", kWhole, false, SetFlag<&S::qbMode>},
    {"ART", kWhole, false, SetFlag<&S::artMode>},
    {"UOS", kWhole, false, SetFlag<&S::unshiftOnSpace>},
    {"ZULU", k4, false, Zulu},
    {"NPDT", k4, false, NoPacketDate},
    {"PDAT", k4, true, WholeText<&S::packetDateTemplate>},
    {"PACK", k4, false, Packet},
    {"SPLF", k4, false, SetFlag<&S::splfMode>},
    {"MODE", k4, true, StartMode},
    {"BLLF", k4, false, SetFlag<&S::bllfMode>},
    {"NOBP", k4, false, SetFlag<&S::noBell>},
    {"ATCR", k4, false, SetFlag<&S::autoCr>},
    {"WARN", k4, true, ColumnAfter<&S::warnColumn>},
    {"LLEN", k4, true, ColumnAfter<&S::lineLength>},
    {"MARS", k4, false, Mars},
    {"NCHR", k4, true, RoundedValue<&S::nchrCode>},
    {"DTTM", k4, true, WholeText<&S::dateTimeTemplate>},
    {"EURO", k4, false, Euro},
    {"FILE", k4, true, MessageFile},
};

// FourLetters and FirstThree compare only the keyword part, so "RTSX=1" finds the RTS row; Whole
// compares the entire entry, so "QB" matches only when nothing else is written with it.
const Keyword* FindKeyword(const Entry& e) {
  for (const Keyword& k : kKeywords) {
    switch (k.match) {
      case Match::FourLetters:
        if (e.keyword == k.name) return &k;
        break;
      case Match::FirstThree:
        if (e.keyword.substr(0, 3) == k.name) return &k;
        break;
      case Match::Whole:
        if (e.text == k.name) return &k;
        break;
    }
  }
  return nullptr;
}

// Applies one entry; false when it is invalid. Raises Overflow for a number too big.
bool ApplyEntry(Settings& s, const Entry& e) {
  // An unknown keyword is invalid, as is a missing value where the row needs one; the action is
  // never called in either case.
  const Keyword* k = FindKeyword(e);
  if (!k) return false;
  if (k->needsValue && !e.hasValue) return false;
  return k->action(s, e);
}

// Waits at "PRESS ENTER TO CONTINUE" for Enter; Esc or F5 ends the program instead (a file
// given by mistake would otherwise stop at every line of it).
void PressEnterOrQuit(platform::Machine& m, const std::string& fileName) {
  m.screen().Print("PRESS ENTER TO CONTINUE? ");
  for (;;) {
    // F5 is read before the ordinary keys, and it leaves the loop just as Esc does, ending the
    // program.
    if (auto f = m.keyboard().PollFunctionKey(); f && *f == 5) break;
    if (auto k = m.keyboard().Poll()) {
      // Extended keys other than F5 are ignored, as are all ordinary keys except Enter and Esc.
      if (k->extended) continue;
      if (k->code == kCarriageReturn) {
        m.screen().PrintLine("");
        return;
      }
      if (k->code == kEscape) break;
      continue;
    }
    // With no keyboard input left to read the wait can never end, so it raises InputEnded instead
    // of looping.
    if (m.keyboard().Exhausted()) throw InputEnded();
    m.WaitForActivity(50);
  }
  throw QuitProgram{2, fileName + ": left at an invalid entry"};
}

// Returns whether the entry was valid.
bool ShowAndApply(StationIo io, Settings& settings, const std::string& fileName, std::string text) {
  auto& scr = io.screen();
  // Each entry is echoed, already upper-cased, before it is applied.
  scr.PrintLine(text);
  Entry entry(std::move(text));
  bool valid = true;
  // `valid` starts true, so an entry abandoned inside Attempt, such as by Overflow, is not
  // reported as invalid.
  Attempt(io, [&] { valid = ApplyEntry(settings, entry); });
  if (valid) return true;
  scr.PrintLine("INVALID PARMS.RTY ENTRY");
  scr.PrintLine("    " + entry.text + "    ");
  PressEnterOrQuit(io.m, fileName);
  return false;
}

// Opens the file as channel 1, trying NAME.RTY after a NAME without "." that failed.
// Shows the two error lines and returns false when it cannot be opened.
bool OpenParameterFile(StationIo io, std::string& fileName) {
  for (;;) {
    // The flag is cleared before each try, so a failure left from an earlier open is not mistaken
    // for this one.
    io.errors.fileErrorFlag = false;
    Attempt(io, [&] {
      io.channels.channel[kParameterChannel] =
          platform::WithoutByteOrderMark(io.m.files().Open(fileName, platform::OpenMode::Input));
    });
    if (!io.errors.fileErrorFlag && io.channels.channel[kParameterChannel]) return true;
    // A name with no '.' is tried once more with ".RTY" added; it then has a '.', so the loop runs
    // at most twice. The name is changed in place, so the caller keeps the extended name.
    if (fileName.find('.') == std::string::npos) {
      fileName += ".RTY";
      continue;
    }
    io.screen().PrintLine("ERROR ACCESSING FILE - " + fileName);
    io.screen().PrintLine("ERROR NUMBER " + std::to_string(io.errors.lastErrorCode) + " ");
    return false;
  }
}

// After this many invalid entries the file is taken for something else given by mistake.
constexpr int kMaxInvalidEntries = 20;

// Blank entries are skipped and not counted; each invalid entry waits at the prompt before being
// counted.
void ReadEntries(StationIo io, Settings& settings, const std::string& fileName) {
  common::FileSource source(*io.channels.channel[kParameterChannel]);
  common::EntryReader reader(source);
  int invalid = 0;
  for (;;) {
    std::string raw;
    bool got = false;
    // A file that cannot be read further ends the reading like its end would.
    Attempt(io, [&] {
      if (reader.AtEnd()) return;
      raw = reader.Next();
      got = true;
    });
    if (!got) return;
    if (raw.empty()) continue;
    // The twentieth invalid entry ends the program.
    if (!ShowAndApply(io, settings, fileName, common::UpperCase(raw)) && ++invalid >= kMaxInvalidEntries) {
      throw QuitProgram{2, fileName + ": " + std::to_string(invalid) + " invalid entries; is it a parameter file?"};
    }
  }
}

}  // namespace

void SetDefaults(Settings& s) {
  // Only fields the keywords can set are reset; screenWidth, the port bases, machineId and the
  // code tables are left unchanged.
  s.uartClock = s.machineId == 253 ? 111860.625 : 115200.0;
  s.comPort = 1;
  // Uses com1Base, so the machine facts must be filled in before SetDefaults is called.
  s.comBase = s.com1Base;
  s.echoTransmit = false;
  s.diddle = false;
  s.qbMode = false;
  s.printerDevice = "LPT1:";
  s.zuluMode = 0;
  s.zuluOffset = 0;
  s.baudotMode = 1;
  s.bllfMode = false;
  s.warnColumn = 57;
  s.lineLength = 65;
  s.autoCr = false;
  s.euroDate = false;
  s.marsMode = false;
  s.nchrCode = 60;
  s.askTime = true;
  s.rtsSetting = 1;
  s.dtrSetting = 1;
  s.asciiLineControl = 62;
  s.packetMode = false;
  s.splfMode = false;
  s.baudotSelcal = "??????????";
  s.asciiSelcal = "??????????";
  s.baudotGeneralCall = {kLtrsMark, 'N', kLtrsMark, 'N', kLtrsMark, 'N'};
  s.asciiGeneralCall = "QST";
  s.selcalEnd = "NNNN";
  s.generalEnd = "NNNN";
  s.packetDateTemplate = "DAY YYMODDHHMMSS";
  s.sendPacketDate = true;
  s.rxLines = 11;
  s.dateTimeTemplate = "HH:MM:SS TMT    MONTH DD, YYYY";
  s.artMode = false;
  s.unshiftOnSpace = false;
  s.noBell = false;
  s.notAtKeysTrigger = "* CONNECTE";
  s.txFg = 7;
  s.txBg = 0;
  s.rxFg = 7;
  s.rxBg = 0;
  s.statusFg = 0;
  s.statusBg = 7;
  s.keyFg = 0;
  s.keyBg = 7;
  s.errorFg = 0;
  s.errorBg = 7;
  s.timeType.clear();
  for (auto& name : s.messageFileName) name.clear();

  FillSpeedTable(s.speeds[kAsciiSpeeds], kAsciiDefaultSpeeds);
  FillSpeedTable(s.speeds[kBaudotSpeeds], kBaudotDefaultSpeeds);
}

void readParameterFile(StationIo io, Settings& settings, RunControl& run) {
  // Leading blanks of the command tail are dropped; anything after the name, trailing blanks
  // included, stays part of the name.
  std::string_view name = run.commandTail;
  while (!name.empty() && name.front() == ' ') name.remove_prefix(1);
  run.parameterFileName = name.empty() ? std::string(kDefaultFileName) : std::string(name);
  if (OpenParameterFile(io, run.parameterFileName)) ReadEntries(io, settings, run.parameterFileName);
  // Closed even when the open failed, so the channel is left closed in every case.
  io.channels.CloseChannel(kParameterChannel);
}

}  // namespace term
