// The receive decoder: one byte from the line to at most one character for the display.
#pragma once

#include <string_view>

#include "term/core/terminal.h"

namespace term {

// Watches the history for the SELCAL and not-at-keys texts, reads one byte from channel 1,
// follows shifts in Baudot mode or filters control codes in ASCII mode, and hands the
// character to ShowReceived.
void DecodeReceived(Terminal& t);
// True when the last characters of `history` equal `text`.
bool HistoryEndsWith(std::string_view history, std::string_view text);
// Appends to rxHistory, keeping the last ten characters.
void AppendHistory(TerminalState& st, char c);

}  // namespace term
