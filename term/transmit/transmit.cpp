// Stored messages, file transmission with its queue, and the station identification.
#include <algorithm>

#include "term/config/date_time.h"
#include "term/core/errors.h"
#include "term/core/operator_input.h"
#include "term/core/screen_layout.h"
#include "term/transmit/transmit.h"

namespace term {

namespace {

// StartNextFile without its cursor handling: opens the oldest queued name that can be opened
// as channel 2, skipping (and, through the error handler, reporting) the ones that cannot.
void OpenNextQueuedFile(Terminal& t) {
  auto& s = t.st;
  for (;;) {
    t.CloseChannel(2);
    if (s.fileQueueCount == 0) {
      s.sendingFile = false;
      return;
    }
    s.sendFileName = s.fileQueue[0];
    std::rotate(s.fileQueue.begin(), s.fileQueue.begin() + 1, s.fileQueue.begin() + s.fileQueueCount);
    s.fileQueueCount = static_cast<int16>(s.fileQueueCount - 1);
    if (OpenChannel(t, 2, s.sendFileName, platform::OpenMode::Input)) {
      s.sendingFile = true;
      return;
    }
  }
}

// QueueFile from the slot on: an empty name queues nothing; the first name queued while no
// file is being sent starts at once.
void PutInQueue(Terminal& t, const std::string& name) {
  auto& s = t.st;
  s.fileQueue[static_cast<size_t>(s.fileQueueCount)] = name;
  if (name.empty()) return;
  s.fileQueueCount = static_cast<int16>(s.fileQueueCount + 1);
  if (!s.sendingFile) OpenNextQueuedFile(t);
}

bool QueueFull(const TerminalState& s) { return s.fileQueueCount >= kFileQueueSize; }

// Ends a dialogue on the status line: the status line comes back and the cursor goes where it
// was saved.
void EndDialogue(Terminal& t) {
  RedrawStatusLine(t);
  RestoreCursor(t);
}

}  // namespace

void ReadTtyId(Terminal& t) {
  auto& s = t.st;
  s.ttyIdText.clear();
  if (!OpenChannel(t, 1, "TTYID.RTY", platform::OpenMode::Input)) return;
  std::string line;
  Attempt(t, [&] {
    while (!t.channel[1]->AtEnd()) {
      const std::uint8_t b = t.channel[1]->ReadByte();
      if (b == 13 || b == 10) break;
      line.push_back(static_cast<char>(b));
    }
  });
  t.CloseChannel(1);
  s.ttyIdText = " " + line + static_cast<char>(kIdMark);
}

void QueueFile(Terminal& t, const std::string& name) {
  if (QueueFull(t.st)) return;  // six names waiting: ignored without a message
  SaveCursor(t);
  PutInQueue(t, name);
  EndDialogue(t);
}

void StartNextFile(Terminal& t) {
  SaveCursor(t);
  OpenNextQueuedFile(t);
  EndDialogue(t);
}

void AskAndQueueFile(Terminal& t) {
  if (QueueFull(t.st)) return;
  SaveCursor(t);
  PreparePrompt(t);
  const std::string answer = AskField(t, "ENTER FILENAME FOR TRANSMITTING ");
  // STOP abandons the file being sent; the next queued one, if any, starts.
  if (answer == "STOP" || answer == "stop") OpenNextQueuedFile(t);
  else PutInQueue(t, answer);
  EndDialogue(t);
}

void SendAwayMessage(Terminal& t) {
  t.screen().Beep();
  t.screen().Beep();
  QueueFile(t, "AWAY.MSG");
}

void SendTtyId(Terminal& t) {
  auto& s = t.st;
  AppendToSendQueue(t, s.otherCall + s.ttyIdText);
  if (s.zuluMode != 0) {
    AppendToSendQueue(t, "   ");
    FormatDateTime(t);
  } else {
    AppendToSendQueue(t, "\r");
  }
}

void AskOtherCall(Terminal& t) {
  SaveCursor(t);
  PreparePrompt(t);
  t.screen().Beep();
  t.st.otherCall = AskLine(t, "ENTER THE CALL SIGN ? ");
  EndDialogue(t);
}

void AskStoredMessage(Terminal& t) {
  SaveCursor(t);
  PreparePrompt(t);
  t.screen().Beep();
  t.st.storedMessage = AskLine(t, "ENTER MESSAGE TO STORE ? ");
  EndDialogue(t);
}

}  // namespace term
