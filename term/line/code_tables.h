// The Baudot (ITA2) code tables: received code to character in each case, and character to
// code with the case it needs.
#pragma once

#include "term/config/settings.h"

namespace term {

constexpr int CASE_LETTERS = 0x40;
constexpr int CASE_FIGURES = 0x80;
constexpr int CASE_EITHER = 0xC0;

// Fills BaudotLetters, BaudotFigures and AsciiToBaudot with their start-up values.
void FillCodeTables(CodeTables& codes);
// The changes the EURO keyword makes to BaudotFigures and AsciiToBaudot.
void ApplyEuroTables(CodeTables& codes);

}  // namespace term
