// TerminalState: the one record of ttyterm with every setting, mode, geometry and work value.
// Subsystems read and write it directly; operations hand values over through its fields.
#pragma once

#include <array>
#include <cstdint>
#include <string>

namespace term {

using int16 = std::int16_t;

enum class LineMode : int16 { Receive = 0, Transmit = 1 };

// The case of a Baudot stream. NONE: the transmitter has sent no shift yet.
enum class ShiftState : int16 { LTRS, FIGS, NONE };

// Which error handler is in force.
enum class ErrorHandler { Startup, Main, SilentPrinter };

constexpr int kTxRingSize = 4000;
constexpr int kMaxSpeeds = 10;
constexpr int kTurnaroundCode = 5;
constexpr int kIdMark = 254;
constexpr int kFileQueueSize = 6;

// One mode's speed list: rates and six-character labels, slots 1..10 (index 0 unused).
struct SpeedTable {
  int16 count = 0;
  std::array<int16, kMaxSpeeds + 1> rate{};
  std::array<std::string, kMaxSpeeds + 1> label{};
};

struct TerminalState {
  // ---- platform facts ----
  std::string commandTail;
  int16 txRingSize = kTxRingSize;
  int16 screenWidth = 80;
  std::uint16_t com1Base = 0, com2Base = 0;
  int16 machineId = 0;
  double uartClock = 115200.0;

  // ---- settings (defaults set by SetDefaults, changed by the parameter file) ----
  int16 comPort = 1;
  std::uint16_t comBase = 0;
  bool echoTransmit = false;
  bool diddle = false;
  bool qbMode = false;
  std::string printerDevice = "LPT1:";
  std::string otherCall;
  int16 zuluMode = 0;
  int16 zuluOffset = 0;
  int16 baudotMode = 1;
  bool bllfMode = false;
  int16 warnColumn = 57;
  int16 lineLength = 65;
  bool autoCr = false;
  bool euroDate = false;
  bool marsMode = false;
  int16 nchrCode = 60;
  bool askTime = true;
  int16 rtsSetting = 1, dtrSetting = 1;
  int16 asciiLineControl = 62;
  bool packetMode = false;
  bool splfMode = false;
  bool selcalOn = false;
  std::string baudotSelcal, asciiSelcal, baudotGeneralCall, asciiGeneralCall, selcalEnd, generalEnd;
  std::string packetDateTemplate;
  bool sendPacketDate = true;
  int16 rxLines = 11;
  std::string dateTimeTemplate;
  // Speed tables by mode: [0] ASCII, [1] Baudot.
  std::array<SpeedTable, 2> speeds{};
  bool artMode = false;
  bool unshiftOnSpace = false;
  bool noBell = false;
  bool notAtKeys = false;
  std::string notAtKeysTrigger;
  int16 txFg = 7, txBg = 0, rxFg = 7, rxBg = 0;
  int16 statusFg = 0, statusBg = 7, keyFg = 0, keyBg = 7, errorFg = 0, errorBg = 7;
  std::string timeType;
  std::array<std::string, 11> messageFileName{};  // 1..10

  // ---- code tables ----
  std::array<int16, 32> BaudotLetters{};
  std::array<int16, 32> BaudotFigures{};
  std::array<int16, 128> AsciiToBaudot{};

  // ---- derived after the parameter file ----
  std::string comName = "COM1";
  std::uint16_t lcrPort = 0, ierPort = 0, mcrPort = 0, lsrPort = 0;
  int16 mcrReceiveBits = 0, mcrTransmitBits = 0;
  int16 txReverseFg = 0, txReverseBg = 0;
  int16 statusReverseFg = 0, statusReverseBg = 0, keyReverseFg = 0, keyReverseBg = 0;
  int16 errorReverseFg = 0, errorReverseBg = 0;
  std::uint8_t txAttribute = 7, rxAttribute = 7;
  int16 rxTop = 1, rxBottom = 11, statusRow = 12, statusRow2 = 13, txTop = 13, txBottom = 23, keyRow = 25;
  std::string ttyIdText;
  std::array<std::string, 12> monthName{};
  std::array<int16, 12> monthLength{};
  std::string parameterFileName;

  // ---- modes and work fields reset by the OuterCycle ----
  LineMode lineMode = LineMode::Receive;
  int16 speedIndex = 0;
  bool printerOn = false;
  bool keyLayer = false;  // false: first layer, true: second
  int16 txReadIndex = 0, txWriteIndex = 0;
  bool txRingFull = false;
  int16 fileQueueCount = 0;
  int16 runCount = 1;
  bool txBufferSwapped = false;
  bool resetRequested = false;
  bool captureOn = false;
  bool sendingFile = false;
  bool sendingMessage = false;
  bool paused = false;
  int16 rxRow = 1, rxCol = 1;
  int16 txRow = 13, txCol = 1;
  std::array<std::string, 21> keyLabels{};  // 1..20

  // ---- main loop ----
  double idTimerStart = 0;
  double now = 0;
  int16 clockHour = 0, clockMinute = 0, clockSecond = 0;
  int16 lastIdleSecond = -1;
  bool newLineRequested = false;
  bool receiveSwitchPending = false;
  int16 txCode = 0;
  bool repeatPending = false;
  std::string messageText;
  std::string txChar;
  std::string rxChar;
  std::string typeAhead;
  int16 innerPass = 1;

  // ---- screen operations ----
  std::string statusMessage;
  bool statusMessageShown = false;
  int16 messageExpirySecond = 0;
  int16 savedRow = 1, savedCol = 1;
  std::string shownDate;

  // ---- errors ----
  bool fileErrorFlag = false;
  ErrorHandler errorHandler = ErrorHandler::Startup;

  // ---- receive side ----
  int16 rxCode = 0;
  ShiftState rxShift = ShiftState::LTRS;
  std::string rxHistory;
  int16 prevRxChar = 0;
  std::string captureFileName;
  bool captureCompress = false;
  int16 captureLines = 0;
  int16 printerColumn = 0;
  // The character the compressing capture writer holds back (empty: none); runCount is its count.
  std::string runChar;
  // A capture file whose last write was cut short by a full disk, possibly inside a run.
  std::string captureCutName;

  // ---- SELCAL and the not-at-keys answer ----
  bool selcalToPrinter = false;
  bool selcalToDisk = false;
  std::string selcalFileName;
  // The printer echo was switched on by SELCAL; the open capture was opened by SELCAL or by
  // the not-at-keys answer (so that the end text may undo them).
  bool selcalPrinter = false;
  bool selcalCapture = false;
  // The trigger now ending the history has been answered: the answer goes out once per
  // arrival, not again for every byte that leaves the history unchanged.
  bool notAtKeysAnswered = false;

  // ---- transmit side ----
  ShiftState txShift = ShiftState::NONE;
  std::string sendFileName;
  // Names of the files waiting to be sent after the current one, oldest in slot 0.
  std::array<std::string, kFileQueueSize> fileQueue{};
  // The transmit ring: codes waiting to be sent, and the window column each was shown at
  // (0 for a line feed, -1 for a free slot).
  std::array<int16, kTxRingSize + 1> txRing{};
  std::array<int16, kTxRingSize + 1> txColumns{};
  int16 lastEnteredCode = 0;
  bool crJustEntered = false;
  bool bellJustAdded = false;
  int16 repeatCount = 0;
  int16 repeatCode = 0;
  bool repeatWantsCount = false;
  bool repeatWantsCode = false;
  std::string storedMessage;
  // The MARS end-of-message sequence of the sender.
  bool eomActive = false;
  int16 eomPasses = 0;
  std::string eomWindow;

  // ---- station log: the answers of the last Alt-L ----
  std::string logCall;
  std::string logComment;
};

}  // namespace term
