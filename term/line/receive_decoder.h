// The receive decoder: one byte from the line to at most one character for the display.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "term/core/terminal.h"

namespace term {

// Watches the history for the SELCAL and not-at-keys texts, reads one byte from channel 1,
// follows shifts in Baudot mode or filters control codes in ASCII mode, and hands the
// character to ShowReceived.
void DecodeReceived(Terminal& t);

// What the history, as it stands before the next byte, asks for.
enum class HistoryWatch { None, SelcalStart, AnswerNotAtKeys, SelcalEnd };
HistoryWatch WatchHistory(const TerminalState& st);

// One byte read from the line: sets rxCode, follows shifts and leaves the shift and blank
// markers in the history (Baudot), or drops control codes (ASCII). Returns the character
// for ShowReceived, if the byte gives one.
std::optional<char> DecodeByte(TerminalState& st, std::uint8_t byte);

// True when the last characters of `history` equal `text`. An empty text never matches.
bool HistoryEndsWith(std::string_view history, std::string_view text);
// Appends to rxHistory, keeping the last ten characters.
void AppendHistory(TerminalState& st, char c);

}  // namespace term
