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

// A byte of the file being sent as it is entered. A line feed after anything but a carriage
// return ends a line of a Linux text file: it is entered as the carriage return that brings
// its own line feed, so the far end gets the CR LF a DOS file gives.
std::uint8_t FileByteToEnter(TransmitSources& sources, std::uint8_t b) {
  const std::uint8_t before = sources.lastFileByte;
  sources.lastFileByte = b;
  if (b == kTxLineFeed && before != kTxCarriageReturn && !sources.parkedText) return kTxCarriageReturn;
  return b;
}

// Shows code c at the transmit cursor. A line feed keeps the character already in the cell
// (only its colours change) or shows code 20; a CR shows code 23; a bell sounds and shows
// nothing but the cell as it was.
void ShowEntered(Terminal& t, int c) {
  const std::uint8_t here = CellAt(t.screen(), t.transmit.txRow, t.transmit.txCol);
  if (IsLineFeed(c)) {
    WriteCell(t.screen(), t.layout, t.transmit.txRow, t.transmit.txCol, here != ' ' ? here : kLineFeedGlyph);
  } else if (c == kTxBell) {
    if (!(t.settings.noBell && t.line.artMode)) t.screen().Beep();
    WriteCell(t.screen(), t.layout, t.transmit.txRow, t.transmit.txCol, here);
  } else {
    WriteCell(t.screen(), t.layout, t.transmit.txRow, t.transmit.txCol, static_cast<std::uint8_t>(c == kTxCarriageReturn ? kCarriageReturnGlyph : c));
  }
}

// Moves the transmit cursor past code c; below the window the window scrolls up one line.
void MoveCursor(Terminal& t, int c) {
  if (c == kTxCarriageReturn || c == kCarriageReturnGlyph) {
    t.transmit.txCol = 1;
  } else if (IsLineFeed(c)) {
    ++t.transmit.txRow;
  } else if (t.transmit.txCol >= t.layout.screenWidth - 1) {
    ++t.transmit.txRow;
    t.transmit.txCol = 1;
  } else {
    ++t.transmit.txCol;
  }
  if (t.transmit.txRow > t.layout.txBottom) {
    t.transmit.txRow = t.layout.txBottom;
    ScrollWindowUp(t.screen(), t.layout.txTop, t.layout.txBottom, t.layout.screenWidth, t.layout.txAttribute);
  }
}

// Records the column of code c, moves the cursor and stores the code (a
// typed 20 as 10, 23 as 13).
void Store(Terminal& t, int c) {
  const int col = IsLineFeed(c) ? 0 : t.transmit.txCol;
  MoveCursor(t, c);
  t.ring.Push(c == kLineFeedGlyph ? kTxLineFeed : c == kCarriageReturnGlyph ? kTxCarriageReturn : c, col);
  t.transmit.lastEnteredCode = static_cast<int16>(c);
}

// Enters code c with its line-end, bell and line-length rules. The ring never overflows:
// an entry starts only while the ring is not full() (at most kFullMark - 1 codes waiting) and adds
// the character and a QB bell, and an automatic CR with its line feed only while the ring has
// room for both.
void EnterCode(Terminal& t, int c) {
  bool autoCrEntered = false;
  for (;;) {
    if ((c == kTxCarriageReturn || c == kTxLineFeed) &&
        (t.transmit.lastEnteredCode == kLineFeedGlyph || t.transmit.lastEnteredCode == kCarriageReturnGlyph))
      return;
    ShowEntered(t, c);
    Store(t, c);
    if (c == kTxCarriageReturn) {
      // The line feed of a CR follows by itself and is not shown.
      t.transmit.crJustEntered = true;
      Store(t, kTxLineFeed);
    } else if (c == kQbApostrophe && t.settings.qbMode) {
      t.transmit.bellJustAdded = true;
      ShowEntered(t, kTxBell);
      Store(t, kTxBell);
    }
    DrawCursor(t.screen(), t.layout, t.transmit);
    if (t.transmit.txCol == t.settings.warnColumn) t.screen().Beep();
    // One automatic CR per entry: with LLEN=0 its own line end would otherwise land on the
    // line-length column again and again.
    if (t.transmit.txCol != t.settings.lineLength || !t.settings.autoCr || autoCrEntered || t.ring.Room() < 2) return;
    autoCrEntered = true;
    c = kTxCarriageReturn;
  }
}

}  // namespace

void EnterRepeatedCharacter(Terminal& t) {
  t.transmit.repeatCount = static_cast<int16>(t.transmit.repeatCount - 1);
  if (t.transmit.repeatCount <= 0) t.transmit.repeatPending = false;
  EnterCode(t, t.transmit.repeatCode);  // a repeated character has no special meaning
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
    case kTxBackspace: EraseLastEntered(t); return;
    case kRecallStoredMessage: AppendToSendQueue(t.sources, t.transmit.storedMessage); return;
    case kStoreMessage: AskStoredMessage(t); return;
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
      StartNextFile(t);
      return;
    }
    EnterTransmitCharacter(t, FileByteToEnter(t.sources, b));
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

void ClearTransmitBuffer(Terminal& t) {
  if (t.sources.sendingFile) t.CloseChannel(kSendChannel);
  t.sources.sendingFile = false;
  t.transmit.repeatPending = false;
  t.sources.sendingMessage = false;
  t.sources.typeAhead.clear();
  t.sources.messageText.clear();
  t.sources.fileQueueCount = 0;
  t.ring.Clear();
  t.transmit.txRow = t.layout.txTop;
  t.transmit.txCol = 1;
  for (int i = 0; i < 25; ++i) ScrollWindowUp(t.screen(), t.layout.txTop, t.layout.txBottom, t.layout.screenWidth, t.layout.txAttribute);
  DrawCursor(t.screen(), t.layout, t.transmit, true);
}

}  // namespace term
