// The screen bands (receive window, status line, transmit window, message row, key line),
// their colours and the shared screen operations.
#pragma once

#include <cstdint>

#include "term/core/terminal.h"

namespace term {

// Derives the attributes and reverse pairs from the ten colour settings (once, at start-up).
void DeriveColours(Terminal& t);
// Derives the band rows from rxLines and screenWidth.
void DeriveGeometry(Terminal& t);

// Scrolls rows top..bottom (1-based), columns 1..width up one line; the freed row gets
// blanks of `attribute`.
void ScrollWindowUp(Terminal& t, int top, int bottom, int width, std::uint8_t attribute);
void SaveCursor(Terminal& t);
void RestoreCursor(Terminal& t);
void PreparePrompt(Terminal& t);
void RedrawStatusLine(Terminal& t);
void ShowStatusMessage(Terminal& t);
void ClearStatusMessage(Terminal& t);
void DrawKeyLine(Terminal& t);
// Reads the clock into now, clockHour, clockMinute and clockSecond.
void ReadClock(Terminal& t);

}  // namespace term
