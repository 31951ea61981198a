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

int LastColumn(const ScreenLayout& layout) { return layout.screenWidth - 1; }

// Packet mode, nothing waiting: the backspace goes to the line at once and the cursor steps
// back over whatever was shown.
void PacketBackspace(Terminal& t) {
  EchoAndSendCharacter(t, kTxBackspace);
  if (t.transmit.txCol == 1) return;
  WriteCell(t.screen(), t.layout, t.transmit.txRow, t.transmit.txCol, ' ');
  --t.transmit.txCol;
  DrawCursor(t.screen(), t.layout, t.transmit, true);
}

// Writes the waiting codes of the cursor row again, from slot `from` backwards to the
// oldest waiting code or to the end of the row before (a line end, or a code in the last
// column). Restores what a lone CR overprinted or what scrolled out of the window.
void RedrawLine(Terminal& t, int from) {
  for (int slot = from;; slot = Prev(slot)) {
    const int code = t.ring.code(slot);
    const int col = t.ring.column(slot);
    // Line feeds have no column; a bell shows nothing.
    if (col >= 1 && col <= LastColumn(t.layout) && code != kTxLineFeed && code != kTxBell) {
      WriteCell(t.screen(), t.layout, t.transmit.txRow, col, static_cast<std::uint8_t>(code == kTxCarriageReturn ? kCarriageReturnGlyph : code));
    }
    if (slot == t.ring.readIndex()) return;
    const int before = Prev(slot);
    const int beforeCode = t.ring.code(before);
    if (beforeCode == kTxLineFeed || beforeCode == kTxCarriageReturn || t.ring.column(before) == LastColumn(t.layout)) return;
  }
}

// Cursor at the column of the removed slot, drawn as a highlighted blank; the slot is free.
void PlaceCursorAt(Terminal& t, int slot, int col) {
  t.transmit.txCol = static_cast<int16>(col >= 1 && col <= LastColumn(t.layout) ? col : 1);
  DrawCursor(t.screen(), t.layout, t.transmit, true);
  t.ring.SetColumn(slot, -1);
}

// One row up; on the top row the cursor stays and the row before is drawn there instead.
// Returns false when the row was redrawn.
bool CursorUpOrRedraw(Terminal& t, int removed) {
  if (t.transmit.txRow <= t.layout.txTop) {
    RedrawLine(t, removed);
    return false;
  }
  --t.transmit.txRow;
  return true;
}

}  // namespace

void EraseLastEntered(Terminal& t) {
  if (t.ring.Empty()) {
    if (t.settings.packetMode) PacketBackspace(t);
    return;
  }
  const int after = t.ring.writeIndex();
  const int removed = t.ring.DropNewest();
  const int code = t.ring.code(removed);
  const int col = t.ring.column(removed);

  if (col == 0) {
    // A line feed: back up one row to where it was entered.
    const int remembered = t.transmit.txCol;
    WriteCell(t.screen(), t.layout, t.transmit.txRow, t.transmit.txCol, ' ');
    if (CursorUpOrRedraw(t, removed)) {
      DrawCursor(t.screen(), t.layout, t.transmit);  // the line feed keeps its mark for the backspace after this one
    } else {
      PlaceCursorAt(t, removed, remembered);
    }
  } else {
    if (t.ring.column(after) == 0) {
      WriteCell(t.screen(), t.layout, t.transmit.txRow, t.transmit.txCol, CellAt(t.screen(), t.transmit.txRow, t.transmit.txCol));  // the cell shows text the line feed passed
    } else {
      WriteCell(t.screen(), t.layout, t.transmit.txRow, t.transmit.txCol, ' ');
    }
    if (code == kTxCarriageReturn) {
      // A CR never wrapped the cursor; the line it ended is drawn again.
      t.ring.SetColumn(after, -1);
      RedrawLine(t, removed);
    } else if (col == LastColumn(t.layout)) {
      CursorUpOrRedraw(t, removed);  // the cursor had wrapped to the next row
    }
    PlaceCursorAt(t, removed, col);
  }

  const int last = t.ring.code(Prev(t.ring.writeIndex()));
  t.transmit.lastEnteredCode = static_cast<int16>(last == kTxCarriageReturn ? kCarriageReturnGlyph : last);
}

void SwapTransmitBuffer(Terminal& t) {
  if (t.sources.txBufferSwapped) {
    ClearTransmitBuffer(t);
    t.sources.sendFileName = kParkFile;
    // A file the host will not let us read is reported on the message row like a missing one.
    if (OpenChannel(t, kSendChannel, kParkFile, platform::OpenMode::Input)) {
      t.sources.sendingFile = true;
      t.sources.parkedText = true;
    }
    t.sources.txBufferSwapped = false;
    return;
  }

  if (t.sources.sendingFile) {
    t.CloseChannel(kSendChannel);
    t.sources.sendingFile = false;
    t.sources.fileQueueCount = 0;
  }
  std::string waiting;
  for (int slot = t.ring.readIndex(); slot != t.ring.writeIndex(); slot = Next(slot)) {
    waiting.push_back(static_cast<char>(t.ring.code(slot)));
  }
  // The ring is cleared only once its text is safely in the file: a file that cannot be
  // created or written completely leaves the text waiting and the marker off.
  // A file the host refuses (a folder of that name, no write permission) is reported on the
  // message row like any other file error.
  bool parked = false;
  if (OpenChannel(t, kSendChannel, kParkFile, platform::OpenMode::Output)) {
    Attempt(t, [&] {
      t.channel[kSendChannel]->Write(waiting);
      parked = true;
    });
  }
  t.CloseChannel(kSendChannel);
  if (parked) {
    t.sources.txBufferSwapped = true;
    ClearTransmitBuffer(t);
  }
  RedrawStatusLine(t.screen(), t.layout, t.status, t.wallClock());
}

}  // namespace term
