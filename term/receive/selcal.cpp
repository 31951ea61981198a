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
#include "term/transmit/transmit.h"

namespace term {

namespace {

// The D/P/B question, asked until the answer starts with one of them (either case). Returns
// the choice in lower case, or 0 for an empty answer.
char AskRouting(Terminal& t) {
  for (;;) {
    const std::optional<std::string> answer =
        AskFieldOnStatusLine(t.m, t.layout, "DO YOU WANT SELCAL DATA SENT TO DISK, PRINTER OR BOTH (D/P/B) ");
    if (!answer) return 0;  // Esc: SELCAL stays off
    t.selcal.selcalFileName = *answer;
    if (t.selcal.selcalFileName.empty()) return 0;
    const char choice = static_cast<char>(t.selcal.selcalFileName[0] | 0x20);
    if (choice == 'd' || choice == 'p' || choice == 'b') return choice;
  }
}

}  // namespace

void SelcalMenu(Terminal& t) {
  t.selcal.selcalOn = !t.selcal.selcalOn;
  t.selcal.selcalToDisk = false;
  t.selcal.selcalToPrinter = false;
  if (!t.selcal.selcalOn) {
    // A routing in progress goes on: its capture stays open, its printer echo on.
    ShowStatusMessage(t.screen(), t.layout, t.status, t.wallClock(), "SELCAL TURNED OFF");
    return;
  }
  SaveCursor(t.screen(), t.status);
  char choice = AskRouting(t);
  std::optional<std::string> fileName;
  if (choice == 'd' || choice == 'b') {
    fileName = AskFieldOnStatusLine(t.m, t.layout, "ENTER SELCAL FILENAME FOR RECEIVING ");
    if (!fileName) choice = 0;  // Esc: SELCAL stays off
  }
  if (choice == 0) {
    t.selcal.selcalOn = false;
  } else if (choice == 'p') {
    t.selcal.selcalToPrinter = true;
    t.status.statusMessage = "SELCAL SET TO PRINT";
  } else {
    t.selcal.selcalFileName = *fileName;
    t.selcal.selcalToDisk = true;
    t.selcal.selcalToPrinter = choice == 'b';
    t.status.statusMessage = choice == 'b' ? "SELCAL SET TO PRINT AND DISK" : "SELCAL SET TO DISK";
  }
  RedrawStatusLine(t.screen(), t.layout, t.status, t.wallClock());
  RestoreCursor(t.screen(), t.status);
  // The message saves the cursor for itself; it goes back to where the dialogue found it.
  if (choice != 0) {
    ShowStatusMessage(t.screen(), t.layout, t.status, t.wallClock(), t.status.statusMessage);
    RestoreCursor(t.screen(), t.status);
  }
}

void SelcalStart(Terminal& t) {
  if (t.selcal.selcalToPrinter && !t.receive.printerOn) {
    SetPrinterEcho(t, true);
    t.selcal.selcalPrinter = true;
  }
  if (t.selcal.selcalToDisk) OpenSelcalCapture(t);
}

void OpenSelcalCapture(Terminal& t) {
  // A capture the operator started keeps running and takes the traffic; it stays the operator's.
  if (t.capture.captureOn) return;
  SaveCursor(t.screen(), t.status);
  t.capture.captureCompress = false;
  if (!t.selcal.selcalFileName.empty()) {
    t.capture.captureFileName = t.selcal.selcalFileName;
    if (OpenCaptureFile(t)) {
      t.capture.captureOn = true;
      t.selcal.selcalCapture = true;
      StorePendingRun(t.capture, common::PendingRun());
    }
  }
  RedrawStatusLine(t.screen(), t.layout, t.status, t.wallClock());
  RestoreCursor(t.screen(), t.status);
}

void SelcalEnd(Terminal& t) {
  if (t.selcal.selcalToPrinter && t.selcal.selcalPrinter) {
    t.selcal.selcalPrinter = false;
    SetPrinterEcho(t, false);
  }
  if (t.selcal.selcalCapture && t.capture.captureOn) {
    SaveCursor(t.screen(), t.status);
    WriteCaptureLineEnd(t);
    t.CloseChannel(kCaptureChannel);
    t.capture.captureOn = false;
    t.selcal.selcalCapture = false;
    RedrawStatusLine(t.screen(), t.layout, t.status, t.wallClock());
    RestoreCursor(t.screen(), t.status);
  }
}

void AnswerNotAtKeys(Terminal& t) {
  // Once per arrival of the trigger: a byte that adds nothing to the history (a dropped
  // control code, a shift) must not queue the answer again.
  if (t.receive.notAtKeysAnswered) return;
  t.receive.notAtKeysAnswered = true;
  FormatDateTime(t);
  SendAwayMessage(t);
  t.selcal.selcalFileName = "WHILE.OUT";
  OpenSelcalCapture(t);
}

}  // namespace term
