// The transmit side: feeding the ring from the keyboard, and the station identification.
#include "term/transmit/transmit.h"

#include "term/core/errors.h"

namespace term {

void FeedFromKeyboard(Terminal& t, const std::string& key) {
  auto& s = t.st;
  if (s.repeatPending || s.txRingFull || s.sendingFile || s.sendingMessage) {
    s.typeAhead += key;
    return;
  }
  if (s.typeAhead.empty()) {
    s.txChar = key;
  } else {
    s.txChar = s.typeAhead.substr(0, 1);
    s.typeAhead = s.typeAhead.substr(1) + key;
  }
  if (!s.txChar.empty()) EnterTransmitCharacter(t);
}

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

// Not yet built: the transmit ring, the sender, stored messages and files, editing and
// parking. Until then typed text and queued files go nowhere.
void SendNextCharacter(Terminal&) {}
void SendCharacter(Terminal&, int) {}
void FeedFromSources(Terminal& t) {
  t.st.repeatPending = false;
  t.st.sendingFile = false;
  t.st.sendingMessage = false;
  t.st.messageText.clear();
}
void EnterTransmitCharacter(Terminal&) {}
void ClearTransmitBuffer(Terminal&) {}
void SwapTransmitBuffer(Terminal&) {}
void QueueFile(Terminal&, const std::string&) {}
void StartNextFile(Terminal&) {}
void AskAndQueueFile(Terminal&) {}
void SendTtyId(Terminal&) {}
void AskOtherCall(Terminal&) {}
void LogContact(Terminal&) {}

}  // namespace term
