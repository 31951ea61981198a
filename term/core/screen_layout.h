// The screen bands (receive window, status line, transmit window, message row, key line),
// their colours and the shared screen operations.
#pragma once

#include <cstdint>
#include <string>

#include "platform/clock.h"
#include "platform/text_screen.h"
#include "term/config/settings.h"
#include "term/core/layout.h"
#include "term/core/station_clock.h"
#include "term/core/status_line.h"

namespace term {

// Selects a colour pair on the screen (BASIC's COLOR).
inline void Colour(platform::TextScreen& scr, int fg, int bg) { scr.SetColour(fg, bg); }

// The attributes and reverse pairs from the ten colour settings (once, at start-up).
void DeriveColours(const Settings& settings, ScreenLayout& layout);
// The band rows from rxLines and the screen's width and rows. On 25 rows the layout is the
// PC's; on 24 the receive window is one row shorter; on more, the receive window grows by
// the extra rows up to the largest RXLN (20, 19 at 40 columns) and the rows below the key
// line stay free.
// `keepBelow`: rows a screen taller than the standard one keeps free below the layout before
// the receive window grows into them.
void DeriveGeometry(const Settings& settings, int screenWidth, int screenRows, ScreenLayout& layout, int keepBelow = 0);

// Scrolls rows top..bottom (1-based), columns 1..width up one line; the freed row gets
// blanks of `attribute`.
void ScrollWindowUp(platform::TextScreen& scr, int top, int bottom, int width, std::uint8_t attribute);
void SaveCursor(const platform::TextScreen& scr, StatusLine& status);
void RestoreCursor(platform::TextScreen& scr, const StatusLine& status);
// Blanks the status line for a question and puts the cursor at its start.
void PreparePrompt(platform::TextScreen& scr, const ScreenLayout& layout);
// The status line blank but for the date.
void RedrawStatusLine(platform::TextScreen& scr, const ScreenLayout& layout, StatusLine& status,
                      platform::Clock& clock);
// Shows `message` on the message row for five seconds (the main loop clears it).
void ShowStatusMessage(platform::TextScreen& scr, const ScreenLayout& layout, StatusLine& status,
                       platform::Clock& clock, const std::string& message);
void ClearStatusMessage(platform::TextScreen& scr, const ScreenLayout& layout, StatusLine& status);
void DrawKeyLine(platform::TextScreen& scr, const ScreenLayout& layout, StatusLine& status);
// Reads the clock into now, clockHour, clockMinute and clockSecond.
void ReadClock(platform::Clock& clock, StationClock& station);

}  // namespace term
