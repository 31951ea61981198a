// The sender: takes codes from the transmit ring and writes them to the line, in ASCII or
// converted to Baudot with the shifts, doubled CR, LTRS after LF and MARS end of message.
#include "term/core/errors.h"
#include "term/core/screen_layout.h"
#include "term/line/code_tables.h"
#include "term/receive/receive_display.h"
#include "term/transmit/transmit.h"
#include "term/transmit/transmit_ring.h"

namespace term {

namespace {

constexpr int kLtrs = 31, kFigs = 27;
constexpr int kEndOfMessagePasses = 12;

void SendByte(Terminal& t, int b) {
  if (!t.serial || !t.serial->IsOpen()) return;
  Attempt(t, [&] { t.serial->Write(std::string(1, static_cast<char>(b))); });
}

// The next idle code waits for the next change of the seconds field.
void NoteCodeSent(Terminal& t) {
  ReadClock(t);
  t.st.lastIdleSecond = t.st.clockSecond;
}

// Codes 128..255 have no table entry; like characters without a Baudot equivalent they go
// out as the blank, in whatever case the stream is in.
int BaudotEntry(const TerminalState& s, int c) {
  return c >= 0 && c < 128 ? s.AsciiToBaudot[static_cast<size_t>(c)] : CASE_EITHER;
}

// The last four single-case characters sent, letters folded to capitals; true when they
// have just become "NNNN".
bool EndOfMessageSeen(TerminalState& s, int c) {
  s.eomWindow += static_cast<char>(c & 223);
  if (s.eomWindow.size() > 4) s.eomWindow.erase(0, s.eomWindow.size() - 4);
  return s.eomWindow == "NNNN";
}

// In place of the fourth N: twelve end-of-message characters, each echoed and converted.
void EndOfMessageSequence(Terminal& t) {
  auto& s = t.st;
  s.eomActive = true;
  s.eomWindow.clear();
  for (s.eomPasses = kEndOfMessagePasses; s.eomPasses > 0; --s.eomPasses) EchoAndSendCharacter(t, s.nchrCode);
  s.eomActive = false;
}

}  // namespace

bool SendNextCharacter(Terminal& t) {
  auto& s = t.st;
  if (s.paused) return false;
  if (t.serial && t.serial->OutputQueued() > 0) return false;
  s.txCode = s.txRing[static_cast<size_t>(s.txReadIndex)];
  if (s.txCode == kIdMark) {
    ReadClock(t);
    s.idTimerStart = s.now;
  } else {
    EchoAndSendCharacter(t, s.txCode);
  }
  s.txReadIndex = static_cast<int16>(txring::Next(s.txReadIndex));
  s.txRingFull = txring::Waiting(s) >= txring::kFullMark;
  return true;
}

void EchoAndSendCharacter(Terminal& t, int code) {
  if (t.st.echoTransmit) {
    t.st.rxChar.assign(1, static_cast<char>(code));
    ShowReceived(t);
  }
  SendCharacter(t, code);
}

void SendCharacter(Terminal& t, int c) {
  auto& s = t.st;
  const bool baudot = s.baudotMode != 0;
  int byte = c;
  bool sendByte = true;
  if (baudot) {
    const int entry = BaudotEntry(s, c);
    const int kase = entry & CASE_EITHER;
    byte = entry & 63;
    if (kase != CASE_EITHER) {
      bool shiftItself = false;
      if (kase == CASE_LETTERS && s.txShift != ShiftState::LTRS) {
        s.txShift = ShiftState::LTRS;
        SendByte(t, kLtrs);
        shiftItself = byte == kLtrs;
      } else if (kase == CASE_FIGURES && s.txShift != ShiftState::FIGS) {
        s.txShift = ShiftState::FIGS;
        SendByte(t, kFigs);
        shiftItself = byte == kFigs;
      }
      if (shiftItself) {
        sendByte = false;
      } else if (byte == 0) {
        NoteCodeSent(t);  // only the shift the entry asks for
        return;
      } else if (s.marsMode && !s.eomActive && EndOfMessageSeen(s, c)) {
        EndOfMessageSequence(t);
        NoteCodeSent(t);
        return;
      }
    }
  }
  if (sendByte) {
    if (c == 10 && s.splfMode) {
      NoteCodeSent(t);
      return;
    }
    SendByte(t, byte);
  }
  if (c == 13 && !s.packetMode) {
    SendByte(t, byte);  // every carriage return goes out twice
  } else if (c == 10 && baudot && !s.marsMode) {
    s.txShift = ShiftState::LTRS;
    SendByte(t, kLtrs);
  }
  if (c == 43 && baudot && !s.euroDate) {
    for (int i = 0; i < 11; ++i) SendByte(t, byte);
  }
  NoteCodeSent(t);
}

}  // namespace term
