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
  ReadClock(t.wallClock(), t.clock);
  t.transmit.lastIdleSecond = t.clock.clockSecond;
}

// Codes 128..255 have no table entry; like characters without a Baudot equivalent they go
// out as the blank, in whatever case the stream is in.
int BaudotEntry(const CodeTables& codes, int c) {
  return c >= 0 && c < 128 ? codes.AsciiToBaudot[static_cast<size_t>(c)] : CASE_EITHER;
}

// The last four single-case characters sent, letters folded to capitals; true when they
// have just become "NNNN".
bool EndOfMessageSeen(std::string& eomWindow, int c) {
  eomWindow += static_cast<char>(c & 223);
  if (eomWindow.size() > 4) eomWindow.erase(0, eomWindow.size() - 4);
  return eomWindow == "NNNN";
}

// In place of the fourth N: twelve end-of-message characters, each echoed and converted.
void EndOfMessageSequence(Terminal& t) {
  t.transmit.eomActive = true;
  t.transmit.eomWindow.clear();
  for (int i = 0; i < kEndOfMessagePasses; ++i) EchoAndSendCharacter(t, t.settings.nchrCode);
  t.transmit.eomActive = false;
}

}  // namespace

bool SendNextCharacter(Terminal& t) {
  if (t.transmit.paused) return false;
  if (t.serial && t.serial->OutputQueued() > 0) return false;
  t.transmit.txCode = static_cast<int16>(t.ring.code(t.ring.readIndex()));
  if (t.transmit.txCode == kIdMark) {
    ReadClock(t.wallClock(), t.clock);
    t.clock.idTimerStart = t.clock.now;
  } else {
    EchoAndSendCharacter(t, t.transmit.txCode);
  }
  t.ring.TakeOldest();
  return true;
}

void EchoAndSendCharacter(Terminal& t, int code) {
  if (t.settings.echoTransmit) {
    ShowReceived(t, t.settings, t.line, t.selcal, t.receive, static_cast<char>(code));
  }
  SendCharacter(t, code);
}

void SendCharacter(Terminal& t, int c) {
  const bool baudot = t.line.baudotMode != 0;
  int byte = c;
  bool sendByte = true;
  if (baudot) {
    const int entry = BaudotEntry(t.settings.codes, c);
    const int kase = entry & CASE_EITHER;
    byte = entry & 63;
    if (kase != CASE_EITHER) {
      bool shiftItself = false;
      if (kase == CASE_LETTERS && t.transmit.txShift != ShiftState::LTRS) {
        t.transmit.txShift = ShiftState::LTRS;
        SendByte(t, kLtrs);
        shiftItself = byte == kLtrs;
      } else if (kase == CASE_FIGURES && t.transmit.txShift != ShiftState::FIGS) {
        t.transmit.txShift = ShiftState::FIGS;
        SendByte(t, kFigs);
        shiftItself = byte == kFigs;
      }
      if (shiftItself) {
        sendByte = false;
      } else if (byte == 0) {
        NoteCodeSent(t);  // only the shift the entry asks for
        return;
      } else if (t.settings.marsMode && !t.transmit.eomActive && EndOfMessageSeen(t.transmit.eomWindow, c)) {
        EndOfMessageSequence(t);
        NoteCodeSent(t);
        return;
      }
    }
  }
  if (sendByte) {
    if (c == 10 && t.settings.splfMode) {
      NoteCodeSent(t);
      return;
    }
    SendByte(t, byte);
  }
  if (c == 13 && !t.settings.packetMode) {
    SendByte(t, byte);  // every carriage return goes out twice
  } else if (c == 10 && baudot && !t.settings.marsMode) {
    t.transmit.txShift = ShiftState::LTRS;
    SendByte(t, kLtrs);
  }
  if (c == 43 && baudot && !t.settings.euroDate) {
    for (int i = 0; i < 11; ++i) SendByte(t, byte);
  }
  NoteCodeSent(t);
}

}  // namespace term
