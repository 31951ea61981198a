// The transmit ring: entering characters (echo, line ends, repetition, line length), feeding
// it from the sources and the keyboard, the send queue, and clearing it.
#include "term/core/errors.h"
#include "term/core/screen_layout.h"
#include "term/transmit/transmit.h"
#include "term/transmit/transmit_ring.h"

namespace term {

namespace txring {

std::uint8_t CellAt(Terminal& t, int col) { return t.screen().At(t.st.txRow, col).ch; }

void WriteCell(Terminal& t, int col, std::uint8_t ch) {
  auto& scr = t.screen();
  scr.ShowCursor(false);
  scr.Locate(t.st.txRow, col);
  Colour(t, t.st.txFg, t.st.txBg);
  scr.PutGlyph(ch);
}

void DrawCursor(Terminal& t, bool blank) {
  auto& s = t.st;
  auto& scr = t.screen();
  const std::uint8_t ch = blank ? ' ' : CellAt(t, s.txCol);
  scr.ShowCursor(false);
  scr.Locate(s.txRow, s.txCol);
  Colour(t, s.txReverseFg, s.txReverseBg);
  scr.PutGlyph(ch);
  // The screen cursor stays on the transmit cursor, in the window's own colours.
  scr.Locate(s.txRow, s.txCol);
  Colour(t, s.txFg, s.txBg);
}

}  // namespace txring

namespace {

using namespace txring;

bool IsLineFeed(int c) { return c == 10 || c == 20; }

// Shows code c at the transmit cursor. A line feed keeps the character already in the cell
// (only its colours change) or shows code 20; a CR shows code 23; a bell sounds and shows
// nothing but the cell as it was.
void ShowEntered(Terminal& t, int c) {
  auto& s = t.st;
  const std::uint8_t here = CellAt(t, s.txCol);
  if (IsLineFeed(c)) {
    WriteCell(t, s.txCol, here != ' ' ? here : 20);
  } else if (c == 7) {
    if (!(s.noBell && s.artMode)) t.screen().Beep();
    WriteCell(t, s.txCol, here);
  } else {
    WriteCell(t, s.txCol, static_cast<std::uint8_t>(c == 13 ? 23 : c));
  }
}

// Moves the transmit cursor past code c; below the window the window scrolls up one line.
void MoveCursor(Terminal& t, int c) {
  auto& s = t.st;
  if (c == 13 || c == 23) {
    s.txCol = 1;
  } else if (IsLineFeed(c)) {
    ++s.txRow;
  } else if (s.txCol >= s.screenWidth - 1) {
    ++s.txRow;
    s.txCol = 1;
  } else {
    ++s.txCol;
  }
  if (s.txRow > s.txBottom) {
    s.txRow = s.txBottom;
    ScrollWindowUp(t, s.txTop, s.txBottom, s.screenWidth, s.txAttribute);
  }
}

// Records the column of code c at txWriteIndex, moves the cursor and stores the code (a
// typed 20 as 10, 23 as 13).
void Store(Terminal& t, int c) {
  auto& s = t.st;
  const int slot = s.txWriteIndex;
  s.txColumns[slot] = IsLineFeed(c) ? 0 : s.txCol;
  MoveCursor(t, c);
  s.txRing[slot] = static_cast<int16>(c == 20 ? 10 : c == 23 ? 13 : c);
  s.txWriteIndex = static_cast<int16>(Next(slot));
  // The slot after the last entry is always free, so that a backspace never reads a mark
  // left there by text sent or cleared long ago. (Never the oldest waiting code's slot.)
  if (s.txWriteIndex != s.txReadIndex) s.txColumns[s.txWriteIndex] = -1;
  if (Waiting(s) >= kFullMark) s.txRingFull = true;
  s.lastEnteredCode = static_cast<int16>(c);
}

// Enters code c with its line-end, bell and line-length rules. The ring never overflows:
// an entry starts only while txRingFull is off (at most kFullMark - 1 codes waiting) and adds
// the character and a QB bell, and an automatic CR with its line feed only while the ring has
// room for both.
void EnterCode(Terminal& t, int c) {
  auto& s = t.st;
  bool autoCrEntered = false;
  for (;;) {
    if ((c == 13 || c == 10) && (s.lastEnteredCode == 20 || s.lastEnteredCode == 23)) return;
    ShowEntered(t, c);
    Store(t, c);
    if (c == 13) {
      // The line feed of a CR follows by itself and is not shown.
      s.crJustEntered = true;
      Store(t, 10);
    } else if (c == 39 && s.qbMode) {
      s.bellJustAdded = true;
      ShowEntered(t, 7);
      Store(t, 7);
    }
    DrawCursor(t);
    if (s.txCol == s.warnColumn) t.screen().Beep();
    // One automatic CR per entry: with LLEN=0 its own line end would otherwise land on the
    // line-length column again and again.
    if (s.txCol != s.lineLength || !s.autoCr || autoCrEntered || Room(s) < 2) return;
    autoCrEntered = true;
    c = 13;
  }
}

}  // namespace

void EnterTransmitCharacter(Terminal& t) {
  auto& s = t.st;
  if (s.repeatPending) {
    s.repeatCount = static_cast<int16>(s.repeatCount - 1);
    if (s.repeatCount <= 0) s.repeatPending = false;
    EnterCode(t, s.repeatCode);  // a repeated character has no special meaning
    return;
  }
  if (s.txChar.empty()) return;
  int c = static_cast<std::uint8_t>(s.txChar[0]);
  if (s.repeatWantsCode) {
    s.repeatWantsCode = false;
    s.repeatCode = static_cast<int16>(c);
    s.repeatPending = s.repeatCount > 0;  // a count of 0 enters nothing
    return;
  }
  if (s.repeatWantsCount) {
    s.repeatWantsCount = false;
    s.repeatWantsCode = true;
    s.repeatCount = static_cast<int16>(c);
    return;
  }
  if (s.crJustEntered) {
    s.crJustEntered = false;
    if (c == 10) {  // the line feed of a CR LF pair
      s.lastEnteredCode = 10;
      return;
    }
  }
  if ((s.marsMode || s.bllfMode) && c == 13 && s.txCol == 1) {
    c = 10;  // a CR on an empty line is entered as a line feed alone
    s.crJustEntered = true;
  }
  if (s.bellJustAdded) {
    s.bellJustAdded = false;
    if (c == 7) {
      s.lastEnteredCode = 7;
      return;
    }
  }
  switch (c) {
    case 8: EraseLastEntered(t); return;
    case 18: AppendToSendQueue(t, s.storedMessage); return;
    case 19: AskStoredMessage(t); return;
    case 255: s.repeatWantsCount = true; return;
    default: EnterCode(t, c);
  }
}

void FeedFromSources(Terminal& t) {
  auto& s = t.st;
  if (s.txRingFull) return;
  if (s.repeatPending) {
    EnterTransmitCharacter(t);
    return;
  }
  if (s.sendingFile) {
    bool atEnd = true;
    std::uint8_t b = 0;
    Attempt(t, [&] {
      auto& file = t.channel[2];
      if (file && !file->AtEnd()) {
        b = file->ReadByte();
        atEnd = false;
      }
    });
    if (atEnd) {
      StartNextFile(t);
      return;
    }
    s.txChar.assign(1, static_cast<char>(b));
    EnterTransmitCharacter(t);
    return;
  }
  if (s.sendingMessage) {
    if (s.messageText.empty()) {
      s.sendingMessage = false;
      return;
    }
    s.txChar = s.messageText.substr(0, 1);
    s.messageText.erase(0, 1);
    EnterTransmitCharacter(t);
  }
}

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

void AppendToSendQueue(Terminal& t, const std::string& text) {
  t.st.messageText += text;
  t.st.sendingMessage = true;
}

void ClearTransmitBuffer(Terminal& t) {
  auto& s = t.st;
  if (s.sendingFile) t.CloseChannel(2);
  s.sendingFile = false;
  s.repeatPending = false;
  s.sendingMessage = false;
  s.txRingFull = false;
  s.typeAhead.clear();
  s.messageText.clear();
  s.fileQueueCount = 0;
  s.txReadIndex = s.txWriteIndex = 0;
  s.txRow = s.txTop;
  s.txCol = 1;
  for (int i = 0; i < 25; ++i) ScrollWindowUp(t, s.txTop, s.txBottom, s.screenWidth, s.txAttribute);
  DrawCursor(t, true);
}

}  // namespace term
