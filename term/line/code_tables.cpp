// The Baudot (ITA2) code tables as set at start-up, and the EURO variant of the figures case.
#include "term/line/code_tables.h"

#include <cstddef>
#include <utility>

#include "term/line/line_codes.h"

namespace term {

namespace {

// Received code to character, letters and figures case. Codes 27 and 31 (FIGS, LTRS) are
// entered as kFigsMark and kLtrsMark so that a shift can travel as a character.
// clang-format off
constexpr std::array<int16, 32> kLetters = {
    kBlankMark,      'E', kLineFeed, 'A',       ' ', 'S', 'I', 'U',        // 0..7
    kCarriageReturn, 'D', 'R',       'J',       'N', 'F', 'C', 'K',        // 8..15
    'T',             'Z', 'L',       'W',       'H', 'Y', 'P', 'Q',        // 16..23
    'O',             'B', 'G',       kFigsMark, 'M', 'X', 'V', kLtrsMark,  // 24..31
};
constexpr std::array<int16, 32> kFigures = {
    kBlankMark,      '3', kLineFeed, '-',       ' ', kBell, '8', '7',        // 0..7
    kCarriageReturn, '$', '4',       '\'',      ',', '!',   ':', '(',        // 8..15
    '5',             '"', ')',       '2',       '#', '6',   '0', '1',        // 16..23
    '9',             '?', '&',       kFigsMark, '.', '/',   ';', kLtrsMark,  // 24..31
};
// clang-format on

// Characters other than the letters that have a Baudot code, with their case flag.
constexpr std::pair<int, int> kSendable[] = {
    {kBell, 0x85},     {kLineFeed, 0xC2}, {kCarriageReturn, 0xC8},
    {kFigsMark, 0x9B}, {kLtrsMark, 0x5F}, {' ', 0x44},
    {'!', 0x8D},       {'"', 0x91},       {'#', 0x94},
    {'$', 0x89},       {'&', 0x9A},       {'\'', 0x8B},
    {'(', 0x8F},       {')', 0x92},       {'*', 0xC8},
    {'+', 0x5F},       {',', 0x8C},       {'-', 0x83},
    {'.', 0x9C},       {'/', 0x9D},       {'0', 0x96},
    {'1', 0x97},       {'2', 0x93},       {'3', 0x81},
    {'4', 0x8A},       {'5', 0x90},       {'6', 0x95},
    {'7', 0x87},       {'8', 0x86},       {'9', 0x98},
    {':', 0x8E},       {';', 0x9E},       {'<', 0x5F},
    {'=', 0xC2},       {'>', 0x9B},       {'?', 0x99},
    {'@', 0x85},       {'[', 0x9B},       {']', 0x5F},
};

}  // namespace

void FillCodeTables(CodeTables& codes) {
  codes.BaudotLetters = kLetters;
  codes.BaudotFigures = kFigures;

  codes.AsciiToBaudot.fill(static_cast<int16>(CASE_EITHER));
  for (auto [ascii, entry] : kSendable)
    codes.AsciiToBaudot[static_cast<std::size_t>(ascii)] = static_cast<int16>(entry);
  // Each letter, upper and lower case alike, is sent as the code that decodes to it.
  for (std::size_t code = 0; code < kLetters.size(); ++code) {
    const int c = kLetters[code];
    if (c < 'A' || c > 'Z') continue;
    const auto entry = static_cast<int16>(CASE_LETTERS + static_cast<int>(code));
    codes.AsciiToBaudot[static_cast<std::size_t>(c)] = entry;
    codes.AsciiToBaudot[static_cast<std::size_t>(c + ('a' - 'A'))] = entry;
  }
}

void ApplyEuroTables(CodeTables& codes) {
  constexpr std::pair<int, int> kEuroFigures[] = {
      {5, '\''}, {9, '#'}, {11, kBell}, {13, '['}, {17, '+'}, {20, '!'}, {26, ']'}, {30, '='},
  };
  for (auto [code, c] : kEuroFigures) codes.BaudotFigures[static_cast<std::size_t>(code)] = static_cast<int16>(c);

  // The characters that lost their figures code go out as the blank; the new ones follow
  // the figures table above.
  constexpr std::pair<int, int> kEuroSend[] = {
      {'"', 192}, {'$', 192},  {'&', 192}, {';', 192}, {7, 139},   {'!', 148},
      {'#', 137}, {'\'', 133}, {'+', 145}, {'=', 158}, {'[', 141}, {']', 154},
  };
  for (auto [ascii, entry] : kEuroSend)
    codes.AsciiToBaudot[static_cast<std::size_t>(ascii)] = static_cast<int16>(entry);
}

}  // namespace term
