// The transmit ring: entering characters (echo, line ends, repetition, line length), feeding
// it from the sources and the keyboard, the send queue, and clearing it.
#include "term/core/errors.h"
#include "term/core/screen_layout.h"
#include "term/transmit/transmit.h"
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

bool IsLineFeed(int c) { return c == kTxLineFeed || c == kLineFeedGlyph; }

// Shows code c at the transmit cursor. A line feed keeps the character already in the cell
// (only its colours change) or shows code 20; a CR shows code 23; a bell sounds and shows
// nothing but the cell as it was.
void ShowEntered(const TransmitEntry& e, int c) {
  const std::uint8_t here = CellAt(e.scr, e.tx.txRow, e.tx.txCol);
  if (IsLineFeed(c)) {
    WriteCell(e.scr, e.layout, e.tx.txRow, e.tx.txCol, here != ' ' ? here : kLineFeedGlyph);
  } else if (c == kTxBell) {
    if (!(e.settings.noBell && e.line.artMode)) e.scr.Beep();
    WriteCell(e.scr, e.layout, e.tx.txRow, e.tx.txCol, here);
  } else {
    WriteCell(e.scr, e.layout, e.tx.txRow, e.tx.txCol, static_cast<std::uint8_t>(c == kTxCarriageReturn ? kCarriageReturnGlyph : c));
  }
}

// Moves the transmit cursor past code c; below the window the window scrolls up one line.
void MoveCursor(const TransmitEntry& e, int c) {
  if (c == kTxCarriageReturn || c == kCarriageReturnGlyph) {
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
  e.ring.Push(c == kLineFeedGlyph ? kTxLineFeed : c == kCarriageReturnGlyph ? kTxCarriageReturn : c, col);
  e.tx.lastEnteredCode = static_cast<int16>(c);
}

// Enters code c with its line-end, bell and line-length rules. The ring never overflows:
// an entry starts only while the ring is not full() (at most kFullMark - 1 codes waiting) and adds
// the character and a QB bell, and an automatic CR with its line feed only while the ring has
// room for both.
void EnterCode(const TransmitEntry& e, int c) {
  bool autoCrEntered = false;
  for (;;) {
    if ((c == kTxCarriageReturn || c == kTxLineFeed) &&
        (e.tx.lastEnteredCode == kLineFeedGlyph || e.tx.lastEnteredCode == kCarriageReturnGlyph))
      return;
    ShowEntered(e, c);
    Store(e, c);
    if (c == kTxCarriageReturn) {
      // The line feed of a CR follows by itself and is not shown.
      e.tx.crJustEntered = true;
      Store(e, kTxLineFeed);
    } else if (c == kQbApostrophe && e.settings.qbMode) {
      e.tx.bellJustAdded = true;
      ShowEntered(e, kTxBell);
      Store(e, kTxBell);
    }
    DrawCursor(e.scr, e.layout, e.tx);
    if (e.tx.txCol == e.settings.warnColumn) e.scr.Beep();
    // One automatic CR per entry: with LLEN=0 its own line end would otherwise land on the
    // line-length column again and again.
    if (e.tx.txCol != e.settings.lineLength || !e.settings.autoCr || autoCrEntered || e.ring.Room() < 2) return;
    autoCrEntered = true;
    c = kTxCarriageReturn;
  }
}

}  // namespace

TransmitEntry::TransmitEntry(Terminal& t)
    : scr(t.screen()), layout(t.layout), settings(t.settings), line(t.line), tx(t.transmit), ring(t.ring) {}

void EnterRepeatedCharacter(const TransmitEntry& e) {
  e.tx.repeatCount = static_cast<int16>(e.tx.repeatCount - 1);
  if (e.tx.repeatCount <= 0) e.tx.repeatPending = false;
  EnterCode(e, e.tx.repeatCode);  // a repeated character has no special meaning
}

void EnterTransmitCharacter(Terminal& t, std::uint8_t ch) {
  if (t.transmit.repeatPending) {
    EnterRepeatedCharacter(t);
    return;
  }
  int c = ch;
  if (t.transmit.repeatWantsCode) {
    t.transmit.repeatWantsCode = false;
    t.transmit.repeatCode = static_cast<int16>(c);
    t.transmit.repeatPending = t.transmit.repeatCount > 0;  // a count of 0 enters nothing
    return;
  }
  if (t.transmit.repeatWantsCount) {
    t.transmit.repeatWantsCount = false;
    t.transmit.repeatWantsCode = true;
    t.transmit.repeatCount = static_cast<int16>(c);
    return;
  }
  if (t.transmit.crJustEntered) {
    t.transmit.crJustEntered = false;
    if (c == kTxLineFeed) {  // the line feed of a CR LF pair
      t.transmit.lastEnteredCode = kTxLineFeed;
      return;
    }
  }
  if ((t.settings.marsMode || t.settings.bllfMode) && c == kTxCarriageReturn && t.transmit.txCol == 1) {
    c = kTxLineFeed;  // a CR on an empty line is entered as a line feed alone
    t.transmit.crJustEntered = true;
  }
  if (t.transmit.bellJustAdded) {
    t.transmit.bellJustAdded = false;
    if (c == kTxBell) {
      t.transmit.lastEnteredCode = kTxBell;
      return;
    }
  }
  switch (c) {
    case kTxBackspace: EraseLastEntered(t, t.ring); return;
    case kRecallStoredMessage: AppendToSendQueue(t.sources, t.transmit.storedMessage); return;
    case kStoreMessage: AskStoredMessage(t.m, t.layout, t.status, t.transmit); return;
    case kRepeatNext: t.transmit.repeatWantsCount = true; return;
    default: EnterCode(t, c);
  }
}

void FeedFromSources(Terminal& t) {
  if (t.ring.full()) return;
  if (t.transmit.repeatPending) {
    EnterRepeatedCharacter(t);
    return;
  }
  if (t.sources.sendingFile) {
    bool atEnd = true;
    std::uint8_t b = 0;
    Attempt(t, [&] {
      auto& file = t.channel[kSendChannel];
      if (file && !file->AtEnd()) {
        b = file->ReadByte();
        atEnd = false;
      }
    });
    if (atEnd) {
      StartNextFile(t, t.sources);
      return;
    }
    EnterTransmitCharacter(t, b);
    return;
  }
  if (t.sources.sendingMessage) {
    if (t.sources.messageText.empty()) {
      t.sources.sendingMessage = false;
      return;
    }
    const auto c = static_cast<std::uint8_t>(t.sources.messageText[0]);
    t.sources.messageText.erase(0, 1);
    EnterTransmitCharacter(t, c);
  }
}

void FeedFromKeyboard(Terminal& t, const std::string& key) {
  if (t.transmit.repeatPending || t.ring.full() || t.sources.sendingFile || t.sources.sendingMessage) {
    t.sources.typeAhead += key;
    return;
  }
  // The oldest key typed ahead goes first; the new one waits behind the others.
  std::string next = key;
  if (!t.sources.typeAhead.empty()) {
    next = t.sources.typeAhead.substr(0, 1);
    t.sources.typeAhead = t.sources.typeAhead.substr(1) + key;
  }
  if (!next.empty()) EnterTransmitCharacter(t, static_cast<std::uint8_t>(next[0]));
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
  for (int i = 0; i < 25; ++i) ScrollWindowUp(scr, layout.txTop, layout.txBottom, layout.screenWidth, layout.txAttribute);
  DrawCursor(scr, layout, tx, true);
}

}  // namespace term
