// The receive decoder: SELCAL and not-at-keys watch, ASCII filter, Baudot shifts and lookup.
#include "term/line/receive_decoder.h"

#include <cstddef>
#include <string>

#include "term/core/errors.h"
#include "term/line/line_codes.h"
#include "term/receive/receive_display.h"
#include "term/receive/selcal.h"

namespace term {

namespace {

constexpr std::size_t kHistoryLength = 10;

char CharacterOf(int code) { return static_cast<char>(static_cast<unsigned char>(code & 0xFF)); }

std::optional<char> DecodeAscii(int code) {
  if (code >= kFirstPrintable || code == kBell || code == kBackspace || code == kLineFeed || code == kCarriageReturn)
    return CharacterOf(code);
  return std::nullopt;
}

// A shift code: a real shift changes the case; a repeated one is only recorded.
void Shift(ReceiveState& rx, bool watching, ShiftState to, char mark) {
  if (rx.rxShift != to) {
    rx.rxShift = to;
    return;
  }
  if (watching) AppendHistory(rx, mark);
}

std::optional<char> DecodeBaudot(ReceiveState& rx, const CodeTables& codes, bool watching, int code) {
  switch (code) {
    case kBaudotBlank:
      if (watching) AppendHistory(rx, kBlankMark);
      return std::nullopt;
    case kBaudotFigs: Shift(rx, watching, ShiftState::FIGS, kFigsMark); return std::nullopt;
    case kBaudotLtrs: Shift(rx, watching, ShiftState::LTRS, kLtrsMark); return std::nullopt;
    default: break;
  }
  if (code == kBaudotSpace && rx.unshiftOnSpace) rx.rxShift = ShiftState::LTRS;
  const auto index = static_cast<std::size_t>(code);
  return CharacterOf(rx.rxShift == ShiftState::LTRS ? codes.BaudotLetters[index] : codes.BaudotFigures[index]);
}

}  // namespace

bool HistoryEndsWith(std::string_view history, std::string_view text) {
  return !text.empty() && history.ends_with(text);
}

void AppendHistory(ReceiveState& rx, char c) {
  rx.rxHistory += c;
  rx.notAtKeysAnswered = false;  // a new arrival: a trigger ending the history is a new one
  if (rx.rxHistory.size() > kHistoryLength) rx.rxHistory.erase(0, rx.rxHistory.size() - kHistoryLength);
}

HistoryWatch WatchHistory(std::string_view h, const SelcalState& selcal, const Settings& settings, bool baudot) {
  if (selcal.selcalOn) {
    const bool called =
        !baudot ? HistoryEndsWith(h, settings.asciiSelcal) || HistoryEndsWith(h, settings.asciiGeneralCall)
                : HistoryEndsWith(h, settings.baudotSelcal) || HistoryEndsWith(h, settings.baudotGeneralCall);
    if (called) return HistoryWatch::SelcalStart;
  } else if (selcal.notAtKeys) {
    if (HistoryEndsWith(h, settings.notAtKeysTrigger)) return HistoryWatch::AnswerNotAtKeys;
  } else {
    return HistoryWatch::None;
  }
  if (HistoryEndsWith(h, settings.selcalEnd) || HistoryEndsWith(h, settings.generalEnd)) return HistoryWatch::SelcalEnd;
  return HistoryWatch::None;
}

std::optional<char> DecodeByte(ReceiveState& rx, const CodeTables& codes, bool baudot, bool watching,
                               std::uint8_t byte) {
  const int code = byte & kSevenBits;
  if (!baudot) return DecodeAscii(code);
  // The UART delivers five data bits in Baudot mode; anything above them is noise.
  return DecodeBaudot(rx, codes, watching, code & kBaudotCodeBits);
}

void ActOnHistory(StationIo io, const Settings& settings, const LineState& line, const StationClock& clock,
                  ReceiveState& rx, SelcalState& selcal, TransmitSources& sources) {
  switch (WatchHistory(rx.rxHistory, selcal, settings, line.baudotMode != 0)) {
    case HistoryWatch::SelcalStart: SelcalStart(io, rx, selcal); break;
    case HistoryWatch::AnswerNotAtKeys: AnswerNotAtKeys(io, settings, clock, rx, selcal, sources); break;
    case HistoryWatch::SelcalEnd: SelcalEnd(io, rx, selcal); break;
    case HistoryWatch::None: break;
  }
}

std::optional<std::uint8_t> ReadReceivedByte(ErrorReport io) {
  platform::SerialDriver* serial = io.channels.serial;
  if (!serial) return std::nullopt;
  // After an overflow the driver reports the lost bytes once; the handler says so and retries
  // the read.
  std::optional<std::uint8_t> byte;
  Attempt(io, [&] { byte = serial->ReadByte(); });
  // Caught up, and nothing lost for a while: the next loss is a new one.
  if (io.errors.receiveLossSaid && serial->BytesWaiting() == 0 &&
      io.time.MonotonicMs() - io.errors.lastReceiveLossMs >= kReceiveLossQuietMs)
    io.errors.receiveLossSaid = false;
  return byte;
}

bool WatchingHistory(const SelcalState& selcal) { return selcal.selcalOn || selcal.notAtKeys; }

}  // namespace term
