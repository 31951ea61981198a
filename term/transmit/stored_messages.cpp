// Stored messages, file transmission with its queue, and the station identification.
#include "term/transmit/stored_messages.h"

#include <algorithm>

#include "term/config/date_time.h"
#include "term/core/errors.h"
#include "term/core/operator_input.h"
#include "term/core/screen_layout.h"
#include "term/transmit/transmit_buffer.h"

namespace term {

namespace {

// StartNextFile without its cursor handling: opens the oldest queued name that can be opened
// as channel 2, skipping (and, through the error handler, reporting) the ones that cannot.
void OpenNextQueuedFile(StationIo io, TransmitSources& sources) {
  for (;;) {
    io.channels.CloseChannel(kSendChannel);
    if (sources.fileQueueCount == 0) {
      sources.sendingFile = false;
      return;
    }
    sources.sendFileName = sources.fileQueue[0];
    std::rotate(sources.fileQueue.begin(), sources.fileQueue.begin() + 1,
                sources.fileQueue.begin() + sources.fileQueueCount);
    sources.fileQueueCount = static_cast<int16>(sources.fileQueueCount - 1);
    if (OpenChannel(io, kSendChannel, sources.sendFileName, platform::OpenMode::Input)) {
      sources.sendingFile = true;
      sources.lastFileByte = 0;
      sources.parkedText = false;
      return;
    }
  }
}

// QueueFile from the slot on: an empty name queues nothing; the first name queued while no
// file is being sent starts at once.
void PutInQueue(StationIo io, TransmitSources& sources, const std::string& name) {
  sources.fileQueue[static_cast<size_t>(sources.fileQueueCount)] = name;
  if (name.empty()) return;
  sources.fileQueueCount = static_cast<int16>(sources.fileQueueCount + 1);
  if (!sources.sendingFile) OpenNextQueuedFile(io, sources);
}

bool QueueFull(const TransmitSources& sources) { return sources.fileQueueCount >= kFileQueueSize; }

// Ends a dialogue on the status line: the status line comes back and the cursor goes where it
// was saved.
void EndDialogue(platform::Machine& m, const ScreenLayout& layout, StatusLine& status) {
  RedrawStatusLine(m.screen(), layout, status, m.clock());
  RestoreCursor(m.screen(), status);
}

}  // namespace

void ReadTtyId(StationIo io, TransmitState& tx) {
  tx.ttyIdText.clear();
  if (!OpenChannel(io, kParameterChannel, "TTYID.RTY", platform::OpenMode::Input)) return;
  auto& file = io.channels.channel[kParameterChannel];
  std::string line;
  Attempt(io, [&] {
    // One line, as long as a line of text can be: a file without a line end is not read
    // whole and sent whole at every TTY ID.
    while (line.size() < kMaxTtyIdLength && !file->AtEnd()) {
      const std::uint8_t b = file->ReadByte();
      if (b == kCarriageReturn || b == kLineFeed) break;
      line.push_back(static_cast<char>(b));
    }
  });
  io.channels.CloseChannel(kParameterChannel);
  tx.ttyIdText = " " + line + static_cast<char>(kIdMark);
}

void QueueFile(StationIo io, TransmitSources& sources, const std::string& name) {
  if (QueueFull(sources)) return;  // six names waiting: ignored without a message
  SaveCursor(io.screen(), io.status);
  PutInQueue(io, sources, name);
  EndDialogue(io.m, io.layout, io.status);
}

void StartNextFile(StationIo io, TransmitSources& sources) {
  SaveCursor(io.screen(), io.status);
  OpenNextQueuedFile(io, sources);
  EndDialogue(io.m, io.layout, io.status);
}

void AskAndQueueFile(StationIo io, TransmitSources& sources) {
  if (QueueFull(sources)) return;
  SaveCursor(io.screen(), io.status);
  const std::optional<std::string> answer = AskFieldOnStatusLine(io.m, io.layout, "ENTER FILENAME FOR TRANSMITTING ");
  // STOP abandons the file being sent; the next queued one, if any, starts. Esc: nothing.
  if (!answer) {
  } else if (*answer == "STOP" || *answer == "stop") {
    OpenNextQueuedFile(io, sources);
  } else {
    PutInQueue(io, sources, *answer);
  }
  EndDialogue(io.m, io.layout, io.status);
}

void SendAwayMessage(StationIo io, TransmitSources& sources) {
  io.screen().Beep();
  io.screen().Beep();
  QueueFile(io, sources, "AWAY.MSG");
}

void SendTtyId(platform::Clock& wallClock, const Settings& settings, const StationClock& clock, const TransmitState& tx,
               TransmitSources& sources) {
  AppendToSendQueue(sources, tx.otherCall + tx.ttyIdText);
  if (clock.zuluMode != 0) {
    AppendToSendQueue(sources, "   ");
    FormatDateTime(wallClock, settings, clock, sources);
  } else {
    AppendToSendQueue(sources, "\r");
  }
}

void AskOtherCall(platform::Machine& m, const ScreenLayout& layout, StatusLine& status, TransmitState& tx) {
  SaveCursor(m.screen(), status);
  m.screen().Beep();
  // Esc keeps the call sign as it was.
  if (auto call = AskLineOnStatusLine(m, layout, "ENTER THE CALL SIGN ? ")) tx.otherCall = *call;
  EndDialogue(m, layout, status);
}

void AskStoredMessage(platform::Machine& m, const ScreenLayout& layout, StatusLine& status, TransmitState& tx) {
  SaveCursor(m.screen(), status);
  m.screen().Beep();
  // Esc keeps the stored message as it was.
  if (auto message = AskLineOnStatusLine(m, layout, "ENTER MESSAGE TO STORE ? ")) tx.storedMessage = *message;
  EndDialogue(m, layout, status);
}

}  // namespace term
