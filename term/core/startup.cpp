// Start-up sequence, outer cycle, and the soft and full restarts.
#include "term/core/startup.h"

#include <algorithm>

#include "term/config/date_time.h"
#include "term/config/parameter_keywords.h"
#include "term/core/errors.h"
#include "term/core/key_actions.h"
#include "term/core/main_loop.h"
#include "term/core/operator_input.h"
#include "term/core/screen_layout.h"
#include "term/core/terminal.h"
#include "term/core/tuning_display.h"
#include "term/line/code_tables.h"
#include "term/line/serial_line.h"
#include "term/receive/receive_display.h"
#include "term/transmit/stored_messages.h"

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

void ShowBanner(platform::TextScreen& scr) {
  const bool narrow = scr.columns() == 40;
  for (const auto& item : kBanner) {
    scr.Locate(item.row, narrow ? item.col40 : item.col80);
    scr.Print(item.text);
  }
  scr.Locate(std::min(kMessageRow, scr.rows()), 1);
  scr.Print("Press any key to start");
}

void ClearWindows(platform::TextScreen& scr, const ScreenLayout& layout) {
  for (int i = 0; i < platform::TextScreen::kStandardRows; ++i) {
    ScrollWindowUp(scr, layout.rxTop, layout.rxBottom, layout.screenWidth, layout.rxAttribute);
    ScrollWindowUp(scr, layout.txTop, layout.txBottom, layout.screenWidth, layout.txAttribute);
  }
}

void ResetModes(Terminal& t) {
  t.line.lineMode = LineMode::Receive;
  t.line.speedIndex = 0;
  t.receive.printerOn = false;
  t.status.keyLayer = true;  // the toggle below lands on the first layer
  t.ring.Clear();
  t.sources.fileQueueCount = 0;
  t.capture.pendingRun = common::PendingRun();
  t.sources.txBufferSwapped = false;
  t.run.resetRequested = false;
  t.capture.captureOn = false;
  t.sources.sendingFile = false;
  t.sources.sendingMessage = false;
  t.transmit.paused = false;
}

// The operator's modes start as the settings give them; the keys change them from there on.
void TakeStartValues(const Settings& settings, LineState& line, ReceiveState& rx, StationClock& clock) {
  line.baudotMode = settings.baudotMode;
  line.artMode = settings.artMode;
  rx.unshiftOnSpace = settings.unshiftOnSpace;
  clock.timeType = settings.timeType;
  clock.zuluMode = settings.zuluMode;
  clock.zuluOffset = settings.zuluOffset;
}

int PrinterNumber(const std::string& device) {
  if (device.size() >= 4 && device[3] >= '1' && device[3] <= '3') return device[3] - '0';
  return 1;
}

}  // namespace

void StartUp(Terminal& t) {
  auto& scr = t.screen();
  Colour(t.screen(), 7, 0);
  scr.Clear();
  t.settings.screenWidth = static_cast<int16>(scr.columns());
  // No function key acts until the outer cycle binds them again.
  t.keyBinding = {};
  ShowBanner(scr);

  PauseSeconds(t.m, 10);  // up to ten seconds for a key, which is discarded
  scr.Clear();

  FillCodeTables(t.settings.codes);
  t.settings.com1Base = t.m.bios().com1Base;
  t.settings.com2Base = t.m.bios().com2Base;
  t.settings.machineId = t.m.bios().machineId;
  SetDefaults(t.settings);

  if (t.run.resetRequested) {
    // Esc takes the default file, as an empty answer does.
    t.run.commandTail = AskField(t.m, "ENTER THE NAME OF THE FILE CONTAINING RUNTIME PARAMETERS").value_or("");
  }
  t.run.commandTail.erase(0, t.run.commandTail.find_first_not_of(' ') == std::string::npos
                                 ? t.run.commandTail.size()
                                 : t.run.commandTail.find_first_not_of(' '));

  InstallStartupErrorHandler(t.errors);
  readParameterFile(t.io(), t.settings, t.run);
  PauseSeconds(t.m, 3);

  TakeStartValues(t.settings, t.line, t.receive, t.clock);

  DeriveLineControl(t.settings, t.line);
  DeriveColours(t.settings, t.layout);
  ReadTtyId(t.io(), t.transmit);
  // A unit with a receiver of its own keeps rows of a tall screen for its readout and waterfall.
  const platform::SerialDriver* port = t.m.ComByName(t.line.comName);
  const bool receiver = port && port->device() && port->device()->Tuning();
  DeriveGeometry(t.settings, t.settings.screenWidth, scr.rows(), t.layout, receiver ? kTuningRowsKept : 0);
  scr.SetRowsInUse(t.layout.lastRow);
  t.ring.FreeAllColumns();  // every slot of the transmit ring free
  FillMonthTables(t.clock);
}

void OuterCycle(Terminal& t) {
  auto& scr = t.screen();
  Colour(t.screen(), 7, 0);
  scr.Clear();
  CloseStation(t.io(), t.line, t.receive);
  ResetModes(t);
  t.printer = &t.m.printer(PrinterNumber(t.settings.printerDevice));
  t.receive.rxRow = t.layout.rxTop;
  t.receive.rxCol = 1;
  t.transmit.txRow = t.layout.txTop;
  t.transmit.txCol = 1;
  LoadKeyLabels(t.status, t.line, t.receive);
  InstallMainErrorHandler(t.errors);
  OpenSerialLine(t.io(), t.settings, t.line, t.receive, t.transmit);
  // Function keys pressed before they were first bound (at the start-up prompts) were never
  // meant for these handlers: they are dropped, not run later.
  if (!t.keyBinding[2]) t.m.keyboard().DiscardFunctionKeys();
  t.keyBinding[1] = ToggleKeyLayer;
  t.keyBinding[2] = ToggleLineMode;
  ToggleKeyLayer(t);
  TimeSetUp(t.m, t.settings, t.clock);

  Colour(t.screen(), 7, 0);
  scr.Clear();
  ApplyLineMode(t.m, t.layout, t.status, t.line, t.receive, t.transmit);
  if (t.line.speedIndex >= t.settings.speeds[t.line.baudotMode ? kBaudotSpeeds : kAsciiSpeeds].count)
    t.line.speedIndex = 0;
  SetSpeed(t.m, t.layout, t.status, t.settings, t.line);
  if (t.settings.sendPacketDate && t.settings.packetMode) SendPacketDate(t.io(), t.settings);
  ClearWindows(scr, t.layout);

  scr.Locate(t.transmit.txRow, t.transmit.txCol);
  Colour(t.screen(), t.layout.txReverseFg, t.layout.txReverseBg);
  scr.Print(" ");
  ReadClock(t.wallClock(), t.clock);
  t.clock.idTimerStart = t.clock.now;
  t.m.keyboard().Discard();
  RedrawStatusLine(t.screen(), t.layout, t.status, t.wallClock());
}

void CloseStation(StationIo io, const LineState& line, ReceiveState& rx) {
  EndCapture(io, line.artMode, rx);
  if (io.channels.serial && io.channels.serial->IsOpen()) {
    try {
      SetModemControlBits(io.m, line, line.mcrReceiveBits);
    } catch (...) {
      // A line that cannot take the bits is closed below all the same.
    }
  }
  io.channels.CloseAllChannels();
}

void ClearForFullRestart(Terminal& t) {
  CloseStation(t.io(), t.line, t.receive);
  t.ClearRecords();
  t.run.resetRequested = true;
}

void RunTerminal(Terminal& t) {
  StartUp(t);
  for (;;) {
    OuterCycle(t);
    MainLoop(t);
    // Left through a reset request: soft reset without a command tail, full restart with one.
    if (!t.run.commandTail.empty()) {
      ClearForFullRestart(t);
      StartUp(t);
    }
  }
}

int RunStation(Terminal& t, std::string& report) {
  int status = 0;
  try {
    RunTerminal(t);
  } catch (const QuitProgram& q) {
    status = q.status;
    report = q.reason;
  } catch (const platform::StopRequested& s) {
    status = 128 + s.signal;
  } catch (const FatalError& e) {
    status = 1;
    report = e.what();
  } catch (const platform::DosError& e) {
    status = 1;
    report = std::string("Error ") + std::to_string(e.code()) + ": " + e.what();
  } catch (const std::exception& e) {
    status = 1;
    report = e.what();
  }
  CloseStation(t.io(), t.line, t.receive);
  return status;
}

}  // namespace term
