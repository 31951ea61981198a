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
  for (;;) {
    t.CloseChannel(2);
    if (t.sources.fileQueueCount == 0) {
      t.sources.sendingFile = false;
      return;
    }
    t.sources.sendFileName = t.sources.fileQueue[0];
    std::rotate(t.sources.fileQueue.begin(), t.sources.fileQueue.begin() + 1, t.sources.fileQueue.begin() + t.sources.fileQueueCount);
    t.sources.fileQueueCount = static_cast<int16>(t.sources.fileQueueCount - 1);
    if (OpenChannel(t, 2, t.sources.sendFileName, platform::OpenMode::Input)) {
      t.sources.sendingFile = true;
      t.sources.lastFileByte = 0;
      t.sources.parkedText = false;
      return;
    }
  }
}

// QueueFile from the slot on: an empty name queues nothing; the first name queued while no
// file is being sent starts at once.
void PutInQueue(Terminal& t, const std::string& name) {
  t.sources.fileQueue[static_cast<size_t>(t.sources.fileQueueCount)] = name;
  if (name.empty()) return;
  t.sources.fileQueueCount = static_cast<int16>(t.sources.fileQueueCount + 1);
  if (!t.sources.sendingFile) OpenNextQueuedFile(t);
}

bool QueueFull(const TransmitSources& sources) { return sources.fileQueueCount >= kFileQueueSize; }

// Ends a dialogue on the status line: the status line comes back and the cursor goes where it
// was saved.
void EndDialogue(Terminal& t) {
  RedrawStatusLine(t.screen(), t.layout, t.status, t.wallClock());
  RestoreCursor(t.screen(), t.status);
}

}  // namespace

void ReadTtyId(Terminal& t) {
  t.transmit.ttyIdText.clear();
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
  t.transmit.ttyIdText = " " + line + static_cast<char>(kIdMark);
}

void QueueFile(Terminal& t, const std::string& name) {
  if (QueueFull(t.sources)) return;  // six names waiting: ignored without a message
  SaveCursor(t.screen(), t.status);
  PutInQueue(t, name);
  EndDialogue(t);
}

void StartNextFile(Terminal& t) {
  SaveCursor(t.screen(), t.status);
  OpenNextQueuedFile(t);
  EndDialogue(t);
}

void AskAndQueueFile(Terminal& t) {
  if (QueueFull(t.sources)) return;
  SaveCursor(t.screen(), t.status);
  const std::optional<std::string> answer =
      AskFieldOnStatusLine(t.m, t.layout, "ENTER FILENAME FOR TRANSMITTING ");
  // STOP abandons the file being sent; the next queued one, if any, starts. Esc: nothing.
  if (!answer) {
  } else if (*answer == "STOP" || *answer == "stop") {
    OpenNextQueuedFile(t);
  } else {
    PutInQueue(t, *answer);
  }
  EndDialogue(t);
}

void SendAwayMessage(Terminal& t) {
  t.screen().Beep();
  t.screen().Beep();
  QueueFile(t, "AWAY.MSG");
}

void SendTtyId(Terminal& t) {
  AppendToSendQueue(t.sources, t.transmit.otherCall + t.transmit.ttyIdText);
  if (t.clock.zuluMode != 0) {
    AppendToSendQueue(t.sources, "   ");
    FormatDateTime(t);
  } else {
    AppendToSendQueue(t.sources, "\r");
  }
}

void AskOtherCall(Terminal& t) {
  SaveCursor(t.screen(), t.status);
  t.screen().Beep();
  // Esc keeps the call sign as it was.
  if (auto call = AskLineOnStatusLine(t.m, t.layout, "ENTER THE CALL SIGN ? ")) t.transmit.otherCall = *call;
  EndDialogue(t);
}

void AskStoredMessage(Terminal& t) {
  SaveCursor(t.screen(), t.status);
  t.screen().Beep();
  // Esc keeps the stored message as it was.
  if (auto message = AskLineOnStatusLine(t.m, t.layout, "ENTER MESSAGE TO STORE ? ")) t.transmit.storedMessage = *message;
  EndDialogue(t);
}

}  // namespace term
