// Editing waiting text: backspace across wrapped and scrolled rows, and parking the ring in
// TXBUFFER.RTY and bringing it back (Alt-T).
#include "term/transmit/editing.h"

#include "term/core/errors.h"
#include "term/core/screen_layout.h"
#include "term/transmit/sender.h"
#include "term/transmit/transmit_buffer.h"
#include "term/transmit/transmit_ring.h"

namespace term {

namespace {

using namespace txring;

const char* const kParkFile = "TXBUFFER.RTY";

int LastColumn(const ScreenLayout& layout) { return layout.screenWidth - 1; }

// Packet mode, nothing waiting: the backspace goes to the line at once and the cursor steps
// back over whatever was shown.
void PacketBackspace(const Sender& s) {
  EchoAndSendCharacter(s, kBackspace);
  platform::TextScreen& scr = s.io.screen();
  const ScreenLayout& layout = s.io.layout;
  TransmitState& tx = s.tx;
  if (tx.txCol == 1) return;
  WriteCell(scr, layout, tx.txRow, tx.txCol, ' ');
  --tx.txCol;
  DrawCursor(scr, layout, tx, true);
}

// Writes the waiting codes of the cursor row again, from slot `from` backwards to the
// oldest waiting code or to the end of the row before (a line end, or a code in the last
// column). Restores what a lone CR overprinted or what scrolled out of the window.
void RedrawLine(platform::TextScreen& scr, const ScreenLayout& layout, const TransmitState& tx,
                const TransmitRing& ring, int from) {
  for (int slot = from;; slot = Prev(slot)) {
    const int code = ring.code(slot);
    const int col = ring.column(slot);
    // Line feeds have no column; a bell shows nothing.
    if (col >= 1 && col <= LastColumn(layout) && code != kLineFeed && code != kBell) {
      WriteCell(scr, layout, tx.txRow, col,
                static_cast<std::uint8_t>(code == kCarriageReturn ? kCarriageReturnGlyph : code));
    }
    if (slot == ring.readIndex()) return;
    const int before = Prev(slot);
    const int beforeCode = ring.code(before);
    if (beforeCode == kLineFeed || beforeCode == kCarriageReturn || ring.column(before) == LastColumn(layout)) return;
  }
}

// Cursor at the column of the removed slot, drawn as a highlighted blank; the slot is free.
void PlaceCursorAt(platform::TextScreen& scr, const ScreenLayout& layout, TransmitState& tx, TransmitRing& ring,
                   int slot, int col) {
  tx.txCol = static_cast<int16>(col >= 1 && col <= LastColumn(layout) ? col : 1);
  DrawCursor(scr, layout, tx, true);
  ring.SetColumn(slot, -1);
}

// One row up; on the top row the cursor stays and the row before is drawn there instead.
// Returns false when the row was redrawn.
bool CursorUpOrRedraw(platform::TextScreen& scr, const ScreenLayout& layout, TransmitState& tx,
                      const TransmitRing& ring, int removed) {
  if (tx.txRow <= layout.txTop) {
    RedrawLine(scr, layout, tx, ring, removed);
    return false;
  }
  --tx.txRow;
  return true;
}

}  // namespace

void EraseLastEntered(const Sender& s, TransmitRing& ring) {
  if (ring.Empty()) {
    if (s.settings.packetMode) PacketBackspace(s);
    return;
  }
  platform::TextScreen& scr = s.io.screen();
  const ScreenLayout& layout = s.io.layout;
  TransmitState& tx = s.tx;
  const int after = ring.writeIndex();
  const int removed = ring.DropNewest();
  const int code = ring.code(removed);
  const int col = ring.column(removed);

  if (col == 0) {
    // A line feed: back up one row to where it was entered.
    const int remembered = tx.txCol;
    WriteCell(scr, layout, tx.txRow, tx.txCol, ' ');
    if (CursorUpOrRedraw(scr, layout, tx, ring, removed)) {
      DrawCursor(scr, layout, tx);  // the line feed keeps its mark for the backspace after this one
    } else {
      PlaceCursorAt(scr, layout, tx, ring, removed, remembered);
    }
  } else {
    if (ring.column(after) == 0) {
      WriteCell(scr, layout, tx.txRow, tx.txCol,
                CellAt(scr, tx.txRow, tx.txCol));  // the cell shows text the line feed passed
    } else {
      WriteCell(scr, layout, tx.txRow, tx.txCol, ' ');
    }
    if (code == kCarriageReturn) {
      // A CR never wrapped the cursor; the line it ended is drawn again.
      ring.SetColumn(after, -1);
      RedrawLine(scr, layout, tx, ring, removed);
    } else if (col == LastColumn(layout)) {
      CursorUpOrRedraw(scr, layout, tx, ring, removed);  // the cursor had wrapped to the next row
    }
    PlaceCursorAt(scr, layout, tx, ring, removed, col);
  }

  const int last = ring.code(Prev(ring.writeIndex()));
  tx.lastEnteredCode = static_cast<int16>(last == kCarriageReturn ? kCarriageReturnGlyph : last);
}

void SwapTransmitBuffer(StationIo io, TransmitSources& sources, TransmitState& tx, TransmitRing& ring) {
  if (sources.txBufferSwapped) {
    ClearTransmitBuffer(io.channels, io.screen(), io.layout, sources, tx, ring);
    sources.sendFileName = kParkFile;
    // A file the host will not let us read is reported on the message row like a missing one.
    if (OpenChannel(io, kSendChannel, kParkFile, platform::OpenMode::Input)) {
      sources.sendingFile = true;
      sources.parkedText = true;
    }
    sources.txBufferSwapped = false;
    return;
  }

  if (sources.sendingFile) {
    io.channels.CloseChannel(kSendChannel);
    sources.sendingFile = false;
    sources.fileQueueCount = 0;
  }
  std::string waiting;
  for (int slot = ring.readIndex(); slot != ring.writeIndex(); slot = Next(slot)) {
    waiting.push_back(static_cast<char>(ring.code(slot)));
  }
  // The ring is cleared only once its text is safely in the file: a file that cannot be
  // created or written completely leaves the text waiting and the marker off.
  // A file the host refuses (a folder of that name, no write permission) is reported on the
  // message row like any other file error.
  bool parked = false;
  if (OpenChannel(io, kSendChannel, kParkFile, platform::OpenMode::Output)) {
    Attempt(io, [&] {
      io.channels.channel[kSendChannel]->Write(waiting);
      parked = true;
    });
  }
  io.channels.CloseChannel(kSendChannel);
  if (parked) {
    sources.txBufferSwapped = true;
    ClearTransmitBuffer(io.channels, io.screen(), io.layout, sources, tx, ring);
  }
  RedrawStatusLine(io.screen(), io.layout, io.status, io.wallClock());
}

}  // namespace term
