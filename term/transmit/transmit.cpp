// Stored messages, file transmission and the station identification.
#include "term/transmit/transmit.h"

#include "term/core/errors.h"
#include "term/core/screen_layout.h"

namespace term {

void ReadTtyId(Terminal& t) {
  auto& s = t.st;
  s.ttyIdText.clear();
  s.fileErrorFlag = false;
  Attempt(t, [&] { t.channel[1] = t.m.files().Open("TTYID.RTY", platform::OpenMode::Input); });
  if (s.fileErrorFlag || !t.channel[1]) return;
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

// Not yet built: the file queue and the actions of stored messages, identification and the
// log. Until then queued files go nowhere, and the end of a file being sent (the parked
// transmit buffer brought back) ends the sending.
void QueueFile(Terminal&, const std::string&) {}
void StartNextFile(Terminal& t) {
  t.CloseChannel(2);
  t.st.sendingFile = false;
  RedrawStatusLine(t);
}
void AskAndQueueFile(Terminal&) {}
void SendTtyId(Terminal&) {}
void AskOtherCall(Terminal&) {}
void LogContact(Terminal&) {}
void AskStoredMessage(Terminal&) {}

}  // namespace term
