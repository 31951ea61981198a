// The receive decoder: SELCAL and not-at-keys watch, ASCII filter, Baudot shifts and lookup.
#include "term/line/receive_decoder.h"

#include <cstddef>
#include <string>

#include "term/core/errors.h"
#include "term/receive/receive_display.h"
#include "term/receive/selcal.h"

namespace term {

namespace {

constexpr std::size_t kHistoryLength = 10;

// Baudot codes the decoder handles itself.
constexpr int kBlank = 0, kSpace = 4, kFigs = 27, kLtrs = 31;
// History markers: a blank, and a FIGS or LTRS that arrived while already in that case.
constexpr char kBlankMark = 0, kFigsMark = 24, kLtrsMark = 25;

constexpr int kBell = 7, kBackspace = 8, kLineFeed = 10, kCarriageReturn = 13;

bool Watching(const TerminalState& st) { return st.selcalOn || st.notAtKeys; }

char CharacterOf(int code) { return static_cast<char>(static_cast<unsigned char>(code & 0xFF)); }

std::optional<char> DecodeAscii(int code) {
  if (code > 31 || code == kBell || code == kBackspace || code == kLineFeed || code == kCarriageReturn)
    return CharacterOf(code);
  return std::nullopt;
}

// A shift code: a real shift changes the case; a repeated one is only recorded.
void Shift(TerminalState& st, ShiftState to, char mark) {
  if (st.rxShift != to) {
    st.rxShift = to;
    return;
  }
  if (Watching(st)) AppendHistory(st, mark);
}

std::optional<char> DecodeBaudot(TerminalState& st, int code) {
  switch (code) {
    case kBlank:
      if (Watching(st)) AppendHistory(st, kBlankMark);
      return std::nullopt;
    case kFigs: Shift(st, ShiftState::FIGS, kFigsMark); return std::nullopt;
    case kLtrs: Shift(st, ShiftState::LTRS, kLtrsMark); return std::nullopt;
    default: break;
  }
  if (code == kSpace && st.unshiftOnSpace) st.rxShift = ShiftState::LTRS;
  const auto index = static_cast<std::size_t>(code);
  return CharacterOf(st.rxShift == ShiftState::LTRS ? st.BaudotLetters[index] : st.BaudotFigures[index]);
}

}  // namespace

bool HistoryEndsWith(std::string_view history, std::string_view text) {
  return !text.empty() && history.ends_with(text);
}

void AppendHistory(TerminalState& st, char c) {
  st.rxHistory += c;
  st.notAtKeysAnswered = false;  // a new arrival: a trigger ending the history is a new one
  if (st.rxHistory.size() > kHistoryLength) st.rxHistory.erase(0, st.rxHistory.size() - kHistoryLength);
}

HistoryWatch WatchHistory(const TerminalState& st) {
  const std::string& h = st.rxHistory;
  if (st.selcalOn) {
    const bool called = st.baudotMode == 0
                            ? HistoryEndsWith(h, st.asciiSelcal) || HistoryEndsWith(h, st.asciiGeneralCall)
                            : HistoryEndsWith(h, st.baudotSelcal) || HistoryEndsWith(h, st.baudotGeneralCall);
    if (called) return HistoryWatch::SelcalStart;
  } else if (st.notAtKeys) {
    if (HistoryEndsWith(h, st.notAtKeysTrigger)) return HistoryWatch::AnswerNotAtKeys;
  } else {
    return HistoryWatch::None;
  }
  if (HistoryEndsWith(h, st.selcalEnd) || HistoryEndsWith(h, st.generalEnd)) return HistoryWatch::SelcalEnd;
  return HistoryWatch::None;
}

std::optional<char> DecodeByte(TerminalState& st, std::uint8_t byte) {
  st.rxCode = static_cast<int16>(byte & 0x7F);
  if (st.baudotMode == 0) return DecodeAscii(st.rxCode);
  // The UART delivers five data bits in Baudot mode; anything above them is noise.
  return DecodeBaudot(st, st.rxCode & 0x1F);
}

void DecodeReceived(Terminal& t) {
  switch (WatchHistory(t.st)) {
    case HistoryWatch::SelcalStart: SelcalStart(t); break;
    case HistoryWatch::AnswerNotAtKeys: AnswerNotAtKeys(t); break;
    case HistoryWatch::SelcalEnd: SelcalEnd(t); break;
    case HistoryWatch::None: break;
  }

  if (!t.serial) return;
  // After an overflow the driver reports the lost bytes once; the handler retries the read.
  std::optional<std::uint8_t> byte;
  Attempt(t, [&] { byte = t.serial->ReadByte(); });
  if (!byte) return;

  if (const std::optional<char> c = DecodeByte(t.st, *byte)) {
    t.st.rxChar = std::string(1, *c);
    ShowReceived(t);
  }
}

}  // namespace term
