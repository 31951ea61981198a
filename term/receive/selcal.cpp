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
  auto& s = t.st;
  for (;;) {
    PreparePrompt(t);
    s.selcalFileName = AskField(t, "DO YOU WANT SELCAL DATA SENT TO DISK, PRINTER OR BOTH (D/P/B) ");
    if (s.selcalFileName.empty()) return 0;
    const char choice = static_cast<char>(s.selcalFileName[0] | 0x20);
    if (choice == 'd' || choice == 'p' || choice == 'b') return choice;
  }
}

}  // namespace

void SelcalMenu(Terminal& t) {
  auto& s = t.st;
  s.selcalOn = !s.selcalOn;
  s.selcalToDisk = false;
  s.selcalToPrinter = false;
  if (!s.selcalOn) {
    // A routing in progress goes on: its capture stays open, its printer echo on.
    s.statusMessage = "SELCAL TURNED OFF";
    ShowStatusMessage(t);
    return;
  }
  SaveCursor(t);
  const char choice = AskRouting(t);
  if (choice == 0) {
    s.selcalOn = false;
  } else if (choice == 'p') {
    s.selcalToPrinter = true;
    s.statusMessage = "SELCAL SET TO PRINT";
  } else {
    PreparePrompt(t);
    s.selcalFileName = AskField(t, "ENTER SELCAL FILENAME FOR RECEIVING ");
    s.selcalToDisk = true;
    s.selcalToPrinter = choice == 'b';
    s.statusMessage = choice == 'b' ? "SELCAL SET TO PRINT AND DISK" : "SELCAL SET TO DISK";
  }
  RedrawStatusLine(t);
  RestoreCursor(t);
  // The message saves the cursor for itself; it goes back to where the dialogue found it.
  if (choice != 0) {
    ShowStatusMessage(t);
    RestoreCursor(t);
  }
}

void SelcalStart(Terminal& t) {
  auto& s = t.st;
  if (s.selcalToPrinter && !s.printerOn) {
    SetPrinterEcho(t, true);
    s.selcalPrinter = true;
  }
  if (s.selcalToDisk) OpenSelcalCapture(t);
}

void OpenSelcalCapture(Terminal& t) {
  auto& s = t.st;
  // A capture the operator started keeps running and takes the traffic; it stays the operator's.
  if (s.captureOn) return;
  SaveCursor(t);
  s.captureCompress = false;
  if (!s.selcalFileName.empty()) {
    s.captureFileName = s.selcalFileName;
    if (OpenCaptureFile(t)) {
      s.captureOn = true;
      s.selcalCapture = true;
      StorePendingRun(s, common::PendingRun());
    }
  }
  RedrawStatusLine(t);
  RestoreCursor(t);
}

void SelcalEnd(Terminal& t) {
  auto& s = t.st;
  if (s.selcalToPrinter && s.selcalPrinter) {
    s.selcalPrinter = false;
    SetPrinterEcho(t, false);
  }
  if (s.selcalCapture && s.captureOn) {
    SaveCursor(t);
    WriteCaptureLineEnd(t);
    t.CloseChannel(3);
    s.captureOn = false;
    s.selcalCapture = false;
    RedrawStatusLine(t);
    RestoreCursor(t);
  }
}

void AnswerNotAtKeys(Terminal& t) {
  auto& s = t.st;
  // Once per arrival of the trigger: a byte that adds nothing to the history (a dropped
  // control code, a shift) must not queue the answer again.
  if (s.notAtKeysAnswered) return;
  s.notAtKeysAnswered = true;
  FormatDateTime(t);
  SendAwayMessage(t);
  s.selcalFileName = "WHILE.OUT";
  OpenSelcalCapture(t);
}

}  // namespace term
