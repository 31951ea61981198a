// The sender: takes codes from the transmit ring and writes them to the line, in ASCII or
// converted to Baudot with the shifts, doubled CR, LTRS after LF and MARS end of message.
#include "term/transmit/sender.h"

#include "term/core/errors.h"
#include "term/core/screen_layout.h"
#include "term/core/terminal.h"
#include "term/line/code_tables.h"
#include "term/receive/receive_display.h"
#include "term/transmit/transmit_ring.h"

namespace term {

Sender::Sender(Terminal& t)
    : io(t.io()), settings(t.settings), line(t.line), clock(t.clock), tx(t.transmit), selcal(t.selcal), rx(t.receive) {}

namespace {

constexpr int kEndOfMessagePasses = 12;

void SendByte(ErrorReport io, int b) {
  platform::SerialDriver* serial = io.channels.serial;
  if (!serial || !serial->IsOpen()) return;
  Attempt(io, [&] { serial->Write(std::string(1, static_cast<char>(b))); });
}

// The next idle code waits for the next change of the seconds field.
void NoteCodeSent(platform::Clock& wallClock, StationClock& clock, TransmitState& tx) {
  ReadClock(wallClock, clock);
  tx.lastIdleSecond = clock.clockSecond;
}

// Codes 128..255 have no table entry; like characters without a Baudot equivalent they go
// out as the blank, in whatever case the stream is in.
int BaudotEntry(const CodeTables& codes, int c) {
  return c >= 0 && c < 128 ? codes.AsciiToBaudot[static_cast<size_t>(c)] : CASE_EITHER;
}

// The last four single-case characters sent, letters folded to capitals; true when they
// have just become "NNNN".
bool EndOfMessageSeen(std::string& eomWindow, int c) {
  eomWindow += static_cast<char>(c & ~kLowerCaseBit);
  if (eomWindow.size() > 4) eomWindow.erase(0, eomWindow.size() - 4);
  return eomWindow == "NNNN";
}

// In place of the fourth N: twelve end-of-message characters, each echoed and converted.
void EndOfMessageSequence(const Sender& s) {
  s.tx.eomActive = true;
  s.tx.eomWindow.clear();
  for (int i = 0; i < kEndOfMessagePasses; ++i) EchoAndSendCharacter(s, s.settings.nchrCode);
  s.tx.eomActive = false;
}

}  // namespace

std::optional<int> SendNextCharacter(const Sender& s, TransmitRing& ring) {
  if (s.tx.paused) return std::nullopt;
  if (s.io.channels.serial && s.io.channels.serial->OutputQueued() > 0) return std::nullopt;
  const int code = ring.code(ring.readIndex());
  if (code == kIdMark) {
    ReadClock(s.io.wallClock(), s.clock);
    s.clock.idTimerStart = s.clock.now;
  } else {
    EchoAndSendCharacter(s, code);
  }
  ring.TakeOldest();
  return code;
}

void EchoAndSendCharacter(const Sender& s, int code) {
  if (s.settings.echoTransmit) {
    ShowReceived(s.io, s.settings, s.line, s.selcal, s.rx, static_cast<char>(code));
  }
  SendCharacter(s, code);
}

void SendCharacter(const Sender& s, int c) {
  const bool baudot = s.line.baudotMode != 0;
  int byte = c;
  bool sendByte = true;
  if (baudot) {
    const int entry = BaudotEntry(s.settings.codes, c);
    const int kase = entry & CASE_EITHER;
    byte = entry & ~CASE_EITHER;
    if (kase != CASE_EITHER) {
      bool shiftItself = false;
      if (kase == CASE_LETTERS && s.tx.txShift != ShiftState::LTRS) {
        s.tx.txShift = ShiftState::LTRS;
        SendByte(s.io, kBaudotLtrs);
        shiftItself = byte == kBaudotLtrs;
      } else if (kase == CASE_FIGURES && s.tx.txShift != ShiftState::FIGS) {
        s.tx.txShift = ShiftState::FIGS;
        SendByte(s.io, kBaudotFigs);
        shiftItself = byte == kBaudotFigs;
      }
      if (shiftItself) {
        sendByte = false;
      } else if (byte == 0) {
        NoteCodeSent(s.io.wallClock(), s.clock, s.tx);  // only the shift the entry asks for
        return;
      } else if (s.settings.marsMode && !s.tx.eomActive && EndOfMessageSeen(s.tx.eomWindow, c)) {
        EndOfMessageSequence(s);
        NoteCodeSent(s.io.wallClock(), s.clock, s.tx);
        return;
      }
    }
  }
  if (sendByte) {
    if (c == kLineFeed && s.settings.splfMode) {
      NoteCodeSent(s.io.wallClock(), s.clock, s.tx);
      return;
    }
    SendByte(s.io, byte);
  }
  if (c == kCarriageReturn && !s.settings.packetMode) {
    SendByte(s.io, byte);  // every carriage return goes out twice
  } else if (c == kLineFeed && baudot && !s.settings.marsMode) {
    s.tx.txShift = ShiftState::LTRS;
    SendByte(s.io, kBaudotLtrs);
  }
  if (c == kPlus && baudot && !s.settings.euroDate) {
    for (int i = 1; i < kPlusCopies; ++i) SendByte(s.io, byte);
  }
  NoteCodeSent(s.io.wallClock(), s.clock, s.tx);
}

}  // namespace term
