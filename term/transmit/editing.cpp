// Editing waiting text: backspace across wrapped and scrolled rows, and parking the ring in
// TXBUFFER.RTY and bringing it back (Alt-T).
#include "term/core/errors.h"
#include "term/core/screen_layout.h"
#include "term/transmit/transmit.h"
#include "term/transmit/transmit_ring.h"

namespace term {

namespace {

using namespace txring;

const char* const kParkFile = "TXBUFFER.RTY";

int LastColumn(const TerminalState& s) { return s.screenWidth - 1; }

// Packet mode, nothing waiting: the backspace goes to the line at once and the cursor steps
// back over whatever was shown.
void PacketBackspace(Terminal& t) {
  auto& s = t.st;
  EchoAndSendCharacter(t, 8);
  if (s.txCol == 1) return;
  WriteCell(t, s.txCol, ' ');
  --s.txCol;
  DrawCursor(t, true);
}

// Writes the waiting codes of the cursor row again, from slot `from` backwards to the
// oldest waiting code or to the end of the row before (a line end, or a code in the last
// column). Restores what a lone CR overprinted or what scrolled out of the window.
void RedrawLine(Terminal& t, int from) {
  auto& s = t.st;
  for (int slot = from;; slot = Prev(slot)) {
    const int code = s.txRing[static_cast<size_t>(slot)];
    const int col = s.txColumns[static_cast<size_t>(slot)];
    // Line feeds have no column; a bell shows nothing.
    if (col >= 1 && col <= LastColumn(s) && code != 10 && code != 7) {
      WriteCell(t, col, static_cast<std::uint8_t>(code == 13 ? 23 : code));
    }
    if (slot == s.txReadIndex) return;
    const int before = Prev(slot);
    const int beforeCode = s.txRing[static_cast<size_t>(before)];
    if (beforeCode == 10 || beforeCode == 13 || s.txColumns[static_cast<size_t>(before)] == LastColumn(s)) return;
  }
}

// Cursor at the column of the removed slot, drawn as a highlighted blank; the slot is free.
void PlaceCursorAt(Terminal& t, int slot, int col) {
  auto& s = t.st;
  s.txCol = static_cast<int16>(col >= 1 && col <= LastColumn(s) ? col : 1);
  DrawCursor(t, true);
  s.txColumns[static_cast<size_t>(slot)] = -1;
}

// One row up; on the top row the cursor stays and the row before is drawn there instead.
// Returns false when the row was redrawn.
bool CursorUpOrRedraw(Terminal& t, int removed) {
  auto& s = t.st;
  if (s.txRow <= s.txTop) {
    RedrawLine(t, removed);
    return false;
  }
  --s.txRow;
  return true;
}

}  // namespace

void EraseLastEntered(Terminal& t) {
  auto& s = t.st;
  if (Empty(s)) {
    if (s.packetMode) PacketBackspace(t);
    return;
  }
  const int removed = Prev(s.txWriteIndex);
  const int after = s.txWriteIndex;
  s.txWriteIndex = static_cast<int16>(removed);
  const int code = s.txRing[static_cast<size_t>(removed)];
  const int col = s.txColumns[static_cast<size_t>(removed)];

  if (col == 0) {
    // A line feed: back up one row to where it was entered.
    const int remembered = s.txCol;
    WriteCell(t, s.txCol, ' ');
    if (CursorUpOrRedraw(t, removed)) {
      DrawCursor(t);  // the line feed keeps its mark for the backspace after this one
    } else {
      PlaceCursorAt(t, removed, remembered);
    }
  } else {
    if (s.txColumns[static_cast<size_t>(after)] == 0) {
      WriteCell(t, s.txCol, CellAt(t, s.txCol));  // the cell shows text the line feed passed
    } else {
      WriteCell(t, s.txCol, ' ');
    }
    if (code == 13) {
      // A CR never wrapped the cursor; the line it ended is drawn again.
      s.txColumns[static_cast<size_t>(after)] = -1;
      RedrawLine(t, removed);
    } else if (col == LastColumn(s)) {
      CursorUpOrRedraw(t, removed);  // the cursor had wrapped to the next row
    }
    PlaceCursorAt(t, removed, col);
  }

  const int last = s.txRing[static_cast<size_t>(Prev(s.txWriteIndex))];
  s.lastEnteredCode = static_cast<int16>(last == 13 ? 23 : last);
}

void SwapTransmitBuffer(Terminal& t) {
  auto& s = t.st;
  if (s.txBufferSwapped) {
    ClearTransmitBuffer(t);
    s.sendFileName = kParkFile;
    s.fileErrorFlag = false;
    Attempt(t, [&] { t.channel[2] = t.m.files().Open(kParkFile, platform::OpenMode::Input); });
    if (!s.fileErrorFlag && t.channel[2]) s.sendingFile = true;
    s.txBufferSwapped = false;
    return;
  }

  if (s.sendingFile) {
    t.CloseChannel(2);
    s.sendingFile = false;
    s.fileQueueCount = 0;
  }
  std::string waiting;
  for (int slot = s.txReadIndex; slot != s.txWriteIndex; slot = Next(slot)) {
    waiting.push_back(static_cast<char>(s.txRing[static_cast<size_t>(slot)]));
  }
  // The ring is cleared only once its text is safely in the file: a file that cannot be
  // created or written completely leaves the text waiting and the marker off.
  bool parked = false;
  s.fileErrorFlag = false;
  Attempt(t, [&] {
    t.channel[2] = t.m.files().Open(kParkFile, platform::OpenMode::Output);
    t.channel[2]->Write(waiting);
    parked = true;
  });
  t.CloseChannel(2);
  if (parked) {
    s.txBufferSwapped = true;
    ClearTransmitBuffer(t);
  }
  RedrawStatusLine(t);
}

}  // namespace term
