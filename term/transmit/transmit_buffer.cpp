// The transmit ring: entering characters (echo, line ends, repetition, line length), feeding
// it from the sources and the keyboard, the send queue, and clearing it.
#include "term/transmit/transmit_buffer.h"

#include "term/core/errors.h"
#include "term/core/screen_layout.h"
#include "term/transmit/editing.h"
#include "term/transmit/sender.h"
#include "term/transmit/stored_messages.h"
#include "term/transmit/transmit_ring.h"

namespace term {

namespace txring {

std::uint8_t CellAt(const platform::TextScreen& scr, int row, int col) { return scr.At(row, col).ch; }

void WriteCell(platform::TextScreen& scr, const ScreenLayout& layout, int row, int col, std::uint8_t ch) {
  scr.ShowCursor(false);
  scr.Locate(row, col);
  Colour(scr, layout.txFg, layout.txBg);
  scr.PutGlyph(ch);
}

void DrawCursor(platform::TextScreen& scr, const ScreenLayout& layout, const TransmitState& tx, bool blank) {
  const std::uint8_t ch = blank ? ' ' : CellAt(scr, tx.txRow, tx.txCol);
  scr.ShowCursor(false);
  scr.Locate(tx.txRow, tx.txCol);
  Colour(scr, layout.txReverseFg, layout.txReverseBg);
  scr.PutGlyph(ch);
  // The screen cursor stays on the transmit cursor, in the window's own colours.
  scr.Locate(tx.txRow, tx.txCol);
  Colour(scr, layout.txFg, layout.txBg);
}

}  // namespace txring

namespace {

using namespace txring;

bool IsLineFeed(int c) { return c == kLineFeed || c == kLineFeedGlyph; }

// A byte of the file being sent as it is entered. A line feed after anything but a carriage
// return ends a line of a Linux text file: it is entered as the carriage return that brings
// its own line feed, so the far end gets the CR LF a DOS file gives.
std::uint8_t FileByteToEnter(TransmitSources& sources, std::uint8_t b) {
  const std::uint8_t before = sources.lastFileByte;
  sources.lastFileByte = b;
  if (b == kLineFeed && before != kCarriageReturn && !sources.parkedText) return kCarriageReturn;
  return b;
}

// Shows code c at the transmit cursor. A line feed keeps the character already in the cell
// (only its colours change) or shows code 20; a CR shows code 23; a bell sounds and shows
// nothing but the cell as it was.
void ShowEntered(const TransmitEntry& e, int c) {
  const std::uint8_t here = CellAt(e.scr, e.tx.txRow, e.tx.txCol);
  if (IsLineFeed(c)) {
    WriteCell(e.scr, e.layout, e.tx.txRow, e.tx.txCol, here != ' ' ? here : kLineFeedGlyph);
  } else if (c == kBell) {
    if (!(e.settings.noBell && e.line.artMode)) e.scr.Beep();
    WriteCell(e.scr, e.layout, e.tx.txRow, e.tx.txCol, here);
  } else {
    WriteCell(e.scr, e.layout, e.tx.txRow, e.tx.txCol,
              static_cast<std::uint8_t>(c == kCarriageReturn ? kCarriageReturnGlyph : c));
  }
}

// Moves the transmit cursor past code c; below the window the window scrolls up one line.
void MoveCursor(const TransmitEntry& e, int c) {
  if (c == kCarriageReturn || c == kCarriageReturnGlyph) {
    e.tx.txCol = 1;
  } else if (IsLineFeed(c)) {
    ++e.tx.txRow;
  } else if (e.tx.txCol >= e.layout.screenWidth - 1) {
    ++e.tx.txRow;
    e.tx.txCol = 1;
  } else {
    ++e.tx.txCol;
  }
  if (e.tx.txRow > e.layout.txBottom) {
    e.tx.txRow = e.layout.txBottom;
    ScrollWindowUp(e.scr, e.layout.txTop, e.layout.txBottom, e.layout.screenWidth, e.layout.txAttribute);
  }
}

// Records the column of code c, moves the cursor and stores the code (a
// typed 20 as 10, 23 as 13).
void Store(const TransmitEntry& e, int c) {
  const int col = IsLineFeed(c) ? 0 : e.tx.txCol;
  MoveCursor(e, c);
  e.ring.Push(c == kLineFeedGlyph ? kLineFeed : c == kCarriageReturnGlyph ? kCarriageReturn : c, col);
  e.tx.lastEnteredCode = static_cast<int16>(c);
}

// Enters code c with its line-end, bell and line-length rules. The ring never overflows:
// an entry starts only while the ring is not full() (at most kFullMark - 1 codes waiting) and adds
// the character and a QB bell, and an automatic CR with its line feed only while the ring has
// room for both.
void EnterCode(const TransmitEntry& e, int c) {
  bool autoCrEntered = false;
  for (;;) {
    if ((c == kCarriageReturn || c == kLineFeed) &&
        (e.tx.lastEnteredCode == kLineFeedGlyph || e.tx.lastEnteredCode == kCarriageReturnGlyph))
      return;
    ShowEntered(e, c);
    Store(e, c);
    if (c == kCarriageReturn) {
      // The line feed of a CR follows by itself and is not shown.
      e.tx.crJustEntered = true;
      Store(e, kLineFeed);
    } else if (c == kQbApostrophe && e.settings.qbMode) {
      e.tx.bellJustAdded = true;
      ShowEntered(e, kBell);
      Store(e, kBell);
    }
    DrawCursor(e.scr, e.layout, e.tx);
    if (e.tx.txCol == e.settings.warnColumn) e.scr.Beep();
    // One automatic CR per entry: with LLEN=0 its own line end would otherwise land on the
    // line-length column again and again.
    if (e.tx.txCol != e.settings.lineLength || !e.settings.autoCr || autoCrEntered || e.ring.Room() < 2) return;
    autoCrEntered = true;
    c = kCarriageReturn;
  }
}

}  // namespace

TransmitEntry::TransmitEntry(const Sender& s, TransmitRing& ring_)
    : scr(s.io.screen()), layout(s.io.layout), settings(s.settings), line(s.line), tx(s.tx), ring(ring_) {}

void EnterRepeatedCharacter(const TransmitEntry& e) {
  e.tx.repeatCount = static_cast<int16>(e.tx.repeatCount - 1);
  if (e.tx.repeatCount <= 0) e.tx.repeatPending = false;
  EnterCode(e, e.tx.repeatCode);  // a repeated character has no special meaning
}

void EnterTransmitCharacter(const Sender& s, TransmitRing& ring, TransmitSources& sources, std::uint8_t ch) {
  const TransmitEntry entry(s, ring);
  if (s.tx.repeatPending) {
    EnterRepeatedCharacter(TransmitEntry(s, ring));
    return;
  }
  int c = ch;
  if (s.tx.repeatWantsCode) {
    s.tx.repeatWantsCode = false;
    s.tx.repeatCode = static_cast<int16>(c);
    s.tx.repeatPending = s.tx.repeatCount > 0;  // a count of 0 enters nothing
    return;
  }
  if (s.tx.repeatWantsCount) {
    s.tx.repeatWantsCount = false;
    s.tx.repeatWantsCode = true;
    s.tx.repeatCount = static_cast<int16>(c);
    return;
  }
  if (s.tx.crJustEntered) {
    s.tx.crJustEntered = false;
    if (c == kLineFeed) {  // the line feed of a CR LF pair
      s.tx.lastEnteredCode = kLineFeed;
      return;
    }
  }
  if ((s.settings.marsMode || s.settings.bllfMode) && c == kCarriageReturn && s.tx.txCol == 1) {
    c = kLineFeed;  // a CR on an empty line is entered as a line feed alone
    s.tx.crJustEntered = true;
  }
  if (s.tx.bellJustAdded) {
    s.tx.bellJustAdded = false;
    if (c == kBell) {
      s.tx.lastEnteredCode = kBell;
      return;
    }
  }
  switch (c) {
    case kBackspace: EraseLastEntered(s, ring); return;
    case kRecallStoredMessage: AppendToSendQueue(sources, s.tx.storedMessage); return;
    case kStoreMessage: AskStoredMessage(s.io.m, s.io.layout, s.io.status, s.tx); return;
    case kRepeatNext: s.tx.repeatWantsCount = true; return;
    default: EnterCode(entry, c);
  }
}

void FeedFromSources(const Sender& s, TransmitRing& ring, TransmitSources& sources) {
  if (ring.full()) return;
  if (s.tx.repeatPending) {
    EnterRepeatedCharacter(TransmitEntry(s, ring));
    return;
  }
  if (sources.sendingFile) {
    bool atEnd = true;
    std::uint8_t b = 0;
    Attempt(s.io, [&] {
      auto& file = s.io.channels.channel[kSendChannel];
      if (file && !file->AtEnd()) {
        b = file->ReadByte();
        atEnd = false;
      }
    });
    if (atEnd) {
      StartNextFile(s.io, sources);
      return;
    }
    EnterTransmitCharacter(s, ring, sources, FileByteToEnter(sources, b));
    return;
  }
  if (sources.sendingMessage) {
    if (sources.messageText.empty()) {
      sources.sendingMessage = false;
      return;
    }
    const auto c = static_cast<std::uint8_t>(sources.messageText[0]);
    sources.messageText.erase(0, 1);
    EnterTransmitCharacter(s, ring, sources, c);
  }
}

void FeedFromKeyboard(const Sender& s, TransmitRing& ring, TransmitSources& sources, const std::string& key) {
  if (s.tx.repeatPending || ring.full() || sources.sendingFile || sources.sendingMessage) {
    sources.typeAhead += key;
    return;
  }
  // The oldest key typed ahead goes first; the new one waits behind the others.
  std::string next = key;
  if (!sources.typeAhead.empty()) {
    next = sources.typeAhead.substr(0, 1);
    sources.typeAhead = sources.typeAhead.substr(1) + key;
  }
  if (!next.empty()) EnterTransmitCharacter(s, ring, sources, static_cast<std::uint8_t>(next[0]));
}

void AppendToSendQueue(TransmitSources& sources, const std::string& text) {
  sources.messageText += text;
  sources.sendingMessage = true;
}

void ClearTransmitBuffer(Channels& channels, platform::TextScreen& scr, const ScreenLayout& layout,
                         TransmitSources& sources, TransmitState& tx, TransmitRing& ring) {
  if (sources.sendingFile) channels.CloseChannel(kSendChannel);
  sources.sendingFile = false;
  tx.repeatPending = false;
  sources.sendingMessage = false;
  sources.typeAhead.clear();
  sources.messageText.clear();
  sources.fileQueueCount = 0;
  ring.Clear();
  tx.txRow = layout.txTop;
  tx.txCol = 1;
  for (int i = 0; i < 25; ++i)
    ScrollWindowUp(scr, layout.txTop, layout.txBottom, layout.screenWidth, layout.txAttribute);
  DrawCursor(scr, layout, tx, true);
}

}  // namespace term
