// Start-up sequence, outer cycle, and the soft and full restarts.
#include "term/core/startup.h"

#include "term/config/date_time.h"
#include "term/config/parameter_keywords.h"
#include "term/core/errors.h"
#include "term/core/key_actions.h"
#include "term/core/main_loop.h"
#include "term/core/operator_input.h"
#include "term/core/screen_layout.h"
#include "term/line/code_tables.h"
#include "term/line/serial_line.h"
#include "term/transmit/transmit.h"

namespace term {

namespace {

struct BannerItem {
  int row, col40, col80;
  const char* text;
};

constexpr BannerItem kBanner[] = {
    {10, 15, 35, "CORMORANT-X"},
    {11, 15, 35, "Version 1.2F"},
    {13, 13, 33, "RADIOTELETYPE TERMINAL"},
    {15, 18, 38, "FOR AMATEUR AND MARS"},
    {17, 1, 20, "BAUDOT AND ASCII OVER A TERMINAL UNIT"},
};

void ShowBanner(Terminal& t) {
  auto& scr = t.screen();
  const bool narrow = t.st.screenWidth == 40;
  for (const auto& item : kBanner) {
    scr.Locate(item.row, narrow ? item.col40 : item.col80);
    scr.Print(item.text);
  }
  scr.Locate(24, 1);
  scr.Print("Press any key to start");
}

void ClearWindows(Terminal& t) {
  auto& s = t.st;
  for (int i = 0; i < 25; ++i) {
    ScrollWindowUp(t, s.rxTop, s.rxBottom, s.screenWidth, s.rxAttribute);
    ScrollWindowUp(t, s.txTop, s.txBottom, s.screenWidth, s.txAttribute);
  }
}

void ResetModes(Terminal& t) {
  auto& s = t.st;
  s.lineMode = LineMode::Receive;
  s.speedIndex = 0;
  s.printerOn = false;
  s.keyLayer = true;  // the toggle below lands on the first layer
  s.txReadIndex = s.txWriteIndex = 0;
  s.txRingFull = false;
  s.fileQueueCount = 0;
  s.runCount = 1;
  s.txBufferSwapped = false;
  s.resetRequested = false;
  s.captureOn = false;
  s.sendingFile = false;
  s.sendingMessage = false;
  s.paused = false;
}

int PrinterNumber(const std::string& device) {
  if (device.size() >= 4 && device[3] >= '1' && device[3] <= '3') return device[3] - '0';
  return 1;
}

}  // namespace

void StartUp(Terminal& t) {
  auto& s = t.st;
  auto& scr = t.screen();
  s.txRingSize = kTxRingSize;
  Colour(t, 7, 0);
  scr.Clear();
  s.screenWidth = static_cast<int16>(scr.columns());
  ShowBanner(t);

  PauseSeconds(t, 10);  // up to ten seconds for a key, which is discarded
  scr.Clear();

  FillCodeTables(s);
  s.com1Base = t.m.bios().com1Base;
  s.com2Base = t.m.bios().com2Base;
  s.machineId = t.m.bios().machineId;
  SetDefaults(t);

  if (s.resetRequested) {
    s.commandTail = AskField(t, "ENTER THE NAME OF THE FILE CONTAINING RUNTIME PARAMETERS");
  }
  s.commandTail.erase(0, s.commandTail.find_first_not_of(' ') == std::string::npos
                             ? s.commandTail.size()
                             : s.commandTail.find_first_not_of(' '));

  InstallStartupErrorHandler(t);
  readParameterFile(t);
  PauseSeconds(t, 3);

  DeriveLineControl(t);
  DeriveColours(t);
  ReadTtyId(t);
  DeriveGeometry(t);
  s.txColumns.fill(-1);  // every slot of the transmit ring free
  FillMonthTables(t);
}

void OuterCycle(Terminal& t) {
  auto& s = t.st;
  auto& scr = t.screen();
  Colour(t, 7, 0);
  scr.Clear();
  ResetModes(t);
  t.CloseAllChannels();
  t.printer = &t.m.printer(PrinterNumber(s.printerDevice));
  s.rxRow = s.rxTop;
  s.rxCol = 1;
  s.txRow = s.txTop;
  s.txCol = 1;
  LoadKeyLabels(t);
  InstallMainErrorHandler(t);
  OpenSerialLine(t);
  t.keyBinding[1] = ToggleKeyLayer;
  t.keyBinding[2] = ToggleLineMode;
  ToggleKeyLayer(t);
  TimeSetUp(t);

  Colour(t, 7, 0);
  scr.Clear();
  ApplyLineMode(t);
  if (s.speedIndex >= s.speeds[s.baudotMode ? 1 : 0].count) s.speedIndex = 0;
  SetSpeed(t);
  if (s.sendPacketDate && s.packetMode) SendPacketDate(t);
  ClearWindows(t);

  scr.Locate(s.txRow, s.txCol);
  Colour(t, s.txReverseFg, s.txReverseBg);
  scr.Print(" ");
  ReadClock(t);
  s.idTimerStart = s.now;
  t.m.keyboard().Discard();
  RedrawStatusLine(t);
}

void ClearForFullRestart(Terminal& t) {
  t.CloseAllChannels();
  t.st = TerminalState{};
  t.st.resetRequested = true;
}

void RunTerminal(Terminal& t) {
  StartUp(t);
  for (;;) {
    OuterCycle(t);
    MainLoop(t);
    // Left through a reset request: soft reset without a command tail, full restart with one.
    if (!t.st.commandTail.empty()) {
      ClearForFullRestart(t);
      StartUp(t);
    }
  }
}

}  // namespace term
