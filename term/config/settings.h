// Settings: what the built-in defaults and the parameter file choose. Filled at start-up
// (SetDefaults, then readParameterFile) and read-only after that until a full restart.
// The operator's keys change the live copies of the few that are modes (baudotMode, artMode,
// unshiftOnSpace, timeType and the zulu pair), never these start values.
#pragma once

#include <array>
#include <cstdint>
#include <string>

namespace term {

using int16 = std::int16_t;

constexpr int kMaxSpeeds = 10;

// One mode's speed list: rates and six-character labels, slots 1..10 (index 0 unused).
struct SpeedTable {
  int16 count = 0;
  std::array<int16, kMaxSpeeds + 1> rate{};
  std::array<std::string, kMaxSpeeds + 1> label{};
  bool operator==(const SpeedTable&) const = default;
};

// The Baudot code tables: received code to character in each case, and character to code
// with the case flag it needs (see term/line/code_tables.h).
struct CodeTables {
  std::array<int16, 32> BaudotLetters{};
  std::array<int16, 32> BaudotFigures{};
  std::array<int16, 128> AsciiToBaudot{};
  bool operator==(const CodeTables&) const = default;
};

// Index of a mode's table in Settings::speeds.
constexpr int kAsciiSpeeds = 0;
constexpr int kBaudotSpeeds = 1;

// The largest receive window RXLN allows: 20 rows at 80 columns, 19 at 40.
inline int LargestRxLines(int screenWidth) { return screenWidth / 60 + 19; }

struct Settings {
  // ---- facts of the machine the defaults depend on ----
  int16 screenWidth = 80;
  std::uint16_t com1Base = 0, com2Base = 0;
  int16 machineId = 0;

  // ---- the serial line ----
  double uartClock = 115200.0;
  int16 comPort = 1;
  std::uint16_t comBase = 0;
  int16 rtsSetting = 1, dtrSetting = 1;
  int16 asciiLineControl = 62;
  bool packetMode = false;
  // Speed tables by mode: [kAsciiSpeeds], [kBaudotSpeeds].
  std::array<SpeedTable, 2> speeds{};
  CodeTables codes{};

  // ---- start values of the operator's modes ----
  int16 baudotMode = 1;
  bool artMode = false;
  bool unshiftOnSpace = false;
  std::string timeType;
  int16 zuluMode = 0;
  int16 zuluOffset = 0;
  bool askTime = true;

  // ---- transmitting ----
  bool echoTransmit = false;
  bool diddle = false;
  bool qbMode = false;
  bool bllfMode = false;
  bool splfMode = false;
  bool autoCr = false;
  int16 warnColumn = 57;
  int16 lineLength = 65;
  bool euroDate = false;
  bool marsMode = false;
  int16 nchrCode = 60;
  std::string dateTimeTemplate;
  std::string packetDateTemplate;
  bool sendPacketDate = true;
  std::array<std::string, 11> messageFileName{};  // 1..10

  // ---- receiving, SELCAL and the not-at-keys answer ----
  bool noBell = false;
  std::string printerDevice = "LPT1:";
  std::string baudotSelcal, asciiSelcal, baudotGeneralCall, asciiGeneralCall, selcalEnd, generalEnd;
  std::string notAtKeysTrigger;

  // ---- the screen: receive window height and the colour settings as given ----
  int16 rxLines = 11;
  int16 txFg = 7, txBg = 0, rxFg = 7, rxBg = 0;
  int16 statusFg = 0, statusBg = 7, keyFg = 0, keyBg = 7, errorFg = 0, errorBg = 7;

  bool operator==(const Settings&) const = default;
};

}  // namespace term
