// SELCAL: the Alt-S dialogue and the routing of called traffic to printer and disk; the
// not-at-keys answer.
#include "term/receive/selcal.h"

#include "common/capture_file.h"
#include "term/config/date_time.h"
#include "term/core/key_actions.h"
#include "term/core/operator_input.h"
#include "term/core/screen_layout.h"
#include "term/receive/capture.h"
#include "term/receive/receive_display.h"
#include "term/transmit/stored_messages.h"

namespace term {

namespace {

// The D/P/B question, asked until the answer starts with one of them (either case). Returns
// the choice in lower case, or 0 for an empty answer.
char AskRouting(platform::Machine& m, const ScreenLayout& layout, SelcalState& selcal) {
  for (;;) {
    const std::optional<std::string> answer =
        AskFieldOnStatusLine(m, layout, "DO YOU WANT SELCAL DATA SENT TO DISK, PRINTER OR BOTH (D/P/B) ");
    if (!answer) return 0;  // Esc: SELCAL stays off
    selcal.selcalFileName = *answer;
    if (selcal.selcalFileName.empty()) return 0;
    const char choice = static_cast<char>(selcal.selcalFileName[0] | 0x20);
    if (choice == 'd' || choice == 'p' || choice == 'b') return choice;
  }
}

}  // namespace

void SelcalMenu(platform::Machine& m, const ScreenLayout& layout, StatusLine& status, SelcalState& selcal) {
  platform::TextScreen& scr = m.screen();
  selcal.selcalOn = !selcal.selcalOn;
  selcal.selcalToDisk = false;
  selcal.selcalToPrinter = false;
  if (!selcal.selcalOn) {
    // A routing in progress goes on: its capture stays open, its printer echo on.
    ShowStatusMessage(scr, layout, status, m.clock(), "SELCAL TURNED OFF");
    return;
  }
  SaveCursor(scr, status);
  char choice = AskRouting(m, layout, selcal);
  std::optional<std::string> fileName;
  if (choice == 'd' || choice == 'b') {
    fileName = AskFieldOnStatusLine(m, layout, "ENTER SELCAL FILENAME FOR RECEIVING ");
    if (!fileName) choice = 0;  // Esc: SELCAL stays off
  }
  if (choice == 0) {
    selcal.selcalOn = false;
  } else if (choice == 'p') {
    selcal.selcalToPrinter = true;
    status.statusMessage = "SELCAL SET TO PRINT";
  } else {
    selcal.selcalFileName = *fileName;
    selcal.selcalToDisk = true;
    selcal.selcalToPrinter = choice == 'b';
    status.statusMessage = choice == 'b' ? "SELCAL SET TO PRINT AND DISK" : "SELCAL SET TO DISK";
  }
  RedrawStatusLine(scr, layout, status, m.clock());
  RestoreCursor(scr, status);
  // The message saves the cursor for itself; it goes back to where the dialogue found it.
  if (choice != 0) {
    ShowStatusMessage(scr, layout, status, m.clock(), status.statusMessage);
    RestoreCursor(scr, status);
  }
}

void SelcalStart(StationIo io, ReceiveState& rx, SelcalState& selcal) {
  if (selcal.selcalToPrinter && !rx.printerOn) {
    SetPrinterEcho(io.screen(), io.layout, io.status, rx, true);
    selcal.selcalPrinter = true;
  }
  if (selcal.selcalToDisk) OpenSelcalCapture(io, selcal);
}

void OpenSelcalCapture(StationIo io, SelcalState& selcal) {
  // A capture the operator started keeps running and takes the traffic; it stays the operator's.
  if (io.capture.captureOn) return;
  SaveCursor(io.screen(), io.status);
  io.capture.captureCompress = false;
  if (!selcal.selcalFileName.empty()) {
    io.capture.captureFileName = selcal.selcalFileName;
    if (OpenCaptureFile(io)) {
      io.capture.captureOn = true;
      selcal.selcalCapture = true;
      io.capture.pendingRun = common::PendingRun();
    }
  }
  RedrawStatusLine(io.screen(), io.layout, io.status, io.wallClock());
  RestoreCursor(io.screen(), io.status);
}

void SelcalEnd(StationIo io, ReceiveState& rx, SelcalState& selcal) {
  if (selcal.selcalToPrinter && selcal.selcalPrinter) {
    selcal.selcalPrinter = false;
    SetPrinterEcho(io.screen(), io.layout, io.status, rx, false);
  }
  if (selcal.selcalCapture && io.capture.captureOn) {
    SaveCursor(io.screen(), io.status);
    WriteCaptureLineEnd(io);
    io.channels.CloseChannel(kCaptureChannel);
    io.capture.captureOn = false;
    selcal.selcalCapture = false;
    RedrawStatusLine(io.screen(), io.layout, io.status, io.wallClock());
    RestoreCursor(io.screen(), io.status);
  }
}

void AnswerNotAtKeys(StationIo io, const Settings& settings, const StationClock& clock, ReceiveState& rx,
                     SelcalState& selcal, TransmitSources& sources) {
  // Once per arrival of the trigger: a byte that adds nothing to the history (a dropped
  // control code, a shift) must not queue the answer again.
  if (rx.notAtKeysAnswered) return;
  rx.notAtKeysAnswered = true;
  FormatDateTime(io.wallClock(), settings, clock, sources);
  SendAwayMessage(io, sources);
  selcal.selcalFileName = "WHILE.OUT";
  OpenSelcalCapture(io, selcal);
}

}  // namespace term
