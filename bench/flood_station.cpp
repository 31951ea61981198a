// Traffic text, its Baudot line form, and the flooded station.
#include "flood_station.h"

#include <memory>
#include <random>
#include <utility>

#include "platform/loop_device.h"
#include "term/core/startup.h"

namespace bench {

namespace {

// Words of typical contacts and bulletins; the numbers and punctuation bring figures shifts.
constexpr const char* kWords[] = {
    "CQ",       "CQ",       "DE",     "W1AW",    "DL1ABC", "G4ZZZ", "VE3XYZ",    "JA1QRM", "K",     "KN",
    "BK",       "UR",       "RST",    "599",     "579",    "5NN",   "QTH",       "IS",     "NR",    "BOSTON",
    "NAME",     "HERE",     "JOHN",   "OP",      "TNX",    "FER",   "THE",       "CALL",   "AND",   "REPORT",
    "RIG",      "ANT",      "DIPOLE", "AT",      "15M",    "PWR",   "100W",      "WX",     "TEMP",  "22C",
    "SUNNY",    "QSL",      "VIA",    "BURO",    "PSE",    "HW",    "CPY?",      "FB",     "OM",    "GM",
    "73",       "SK",       "TU",     "ES",      "GUD",    "DX",    "14.085",    "MHZ",    "AT",    "1230Z",
    "03/15/84", "RYRYRY",   "QRZ?",   "SIGNALS", "STRONG", "TODAY", "WITH",      "SOME",   "QSB",   "(QRM)",
    "STATION",  "BULLETIN", "NR",     "42",      "FROM",   "ARRL",  "NEWINGTON", "CT",     "MARCH", "1984",
};

// Word wrap width, counted before the CR LF.
constexpr int kLineLength = 69;
constexpr int kBaudotLtrs = 31, kBaudotFigs = 27;

// Baudot code and case of an upper-case ASCII character: 'L' letters, 'F' figures,
// 'E' either; code -1 when it has none.
struct BaudotOf {
  int code;
  char shift;
};

BaudotOf Encode(char c) {
  // Both tables are indexed by the five-bit code; the loop skips code 0 and the two shift codes.
  static constexpr char kLetters[] = "\0E\nA SIU\rDRJNFCKTZLWHYPQOBG\x1BMXV\x1F";
  static constexpr char kFigures[] =
      "\0"
      "3\n- \a87\r$4',!:(5\")2#6019?&\x1B./;\x1F";
  // Space, CR and LF take the same code in both cases, so they never force a shift.
  if (c == ' ') return {4, 'E'};
  if (c == '\r') return {8, 'E'};
  if (c == '\n') return {2, 'E'};
  for (int i = 1; i < 32; ++i) {
    if (i == kBaudotFigs || i == kBaudotLtrs) continue;
    // Letters are checked before figures, so a character in both tables is sent as a letter.
    if (kLetters[i] == c) return {i, 'L'};
    if (kFigures[i] == c) return {i, 'F'};
  }
  // A character in neither table is dropped by LineBytes.
  return {-1, 'E'};
}

}  // namespace

std::string TrafficText(std::size_t bytes, unsigned seed) {
  std::mt19937 rng(seed);
  std::uniform_int_distribution<std::size_t> pick(0, std::size(kWords) - 1);
  std::string text;
  text.reserve(bytes + kLineLength + 2);
  int column = 0;
  while (text.size() < bytes) {
    const std::string word = kWords[pick(rng)];
    // Wraps before a word that would pass column 69. A word at column 0 is placed whatever its
    // length.
    if (column > 0 && column + 1 + static_cast<int>(word.size()) > kLineLength) {
      text += "\r\n";
      column = 0;
    }
    if (column > 0) {
      text += ' ';
      ++column;
    }
    text += word;
    column += static_cast<int>(word.size());
  }
  // Truncating to exactly `bytes` can end the text mid-word or between CR and LF.
  text.resize(bytes);
  return text;
}

std::string LineBytes(const std::string& text, LineCode code) {
  if (code == LineCode::Ascii) return text;
  std::string out;
  out.reserve(text.size() + text.size() / 8);
  char shift = 'L';
  // A leading LTRS sets the receiver's case to match `shift` before the first character.
  out += static_cast<char>(kBaudotLtrs);
  for (char c : text) {
    const BaudotOf b = Encode(c);
    if (b.code < 0) continue;
    // Shift codes are written only when a character needs the other case. "5NN" gives FIGS 5 LTRS
    // N N.
    if (b.shift != 'E' && b.shift != shift) {
      out += static_cast<char>(b.shift == 'L' ? kBaudotLtrs : kBaudotFigs);
      shift = b.shift;
    }
    out += static_cast<char>(b.code);
  }
  return out;
}

TextCount::TextCount(const std::string& stream, LineCode code) {
  prefix_.reserve(stream.size() + 1);
  // prefix_[i] holds the text characters among the first i bytes, so prefix_[0] is zero.
  prefix_.push_back(0);
  for (char c : stream) {
    const auto b = static_cast<unsigned char>(c);
    const bool text = code == LineCode::Ascii || (b != 0 && b != kBaudotFigs && b != kBaudotLtrs);
    prefix_.push_back(prefix_.back() + (text ? 1 : 0));
  }
}

std::uint64_t TextCount::In(std::uint64_t n) const {
  const std::uint64_t len = prefix_.size() - 1;
  // Whole repeats of the stream times its text count, plus the prefix of the remainder. For a
  // 10-byte stream with 8 text bytes, n = 25 gives 2·8 + prefix_[5].
  return n / len * prefix_.back() + prefix_[static_cast<std::size_t>(n % len)];
}

FloodStation::FloodStation(platform::TimeSource& time, platform::KeySource* keys, LineCode code, std::string stream,
                           double rate)
    : machine(platform::MachineConfig{}, time, files, keys), t(machine) {
  files.Put("PARMS.RTY", code == LineCode::Ascii ? "TIME=UTC\r\nMODE=A\r\n" : "TIME=UTC\r\n");
  auto device = std::make_unique<FloodDevice>(time, std::move(stream), rate);
  flood = device.get();
  machine.AttachDevice(1, std::move(device));
  // COM1 carries the flood and COM2 a loop-back unit.
  machine.AttachDevice(2, std::make_unique<platform::LoopDevice>(time));
}

void FloodStation::Boot() {
  // The two keys are queued before StartUp so the banner wait and the parameter-file pause each
  // take one and return.
  machine.keyboard().PushKey(platform::KeyPress::Char(' '));
  machine.keyboard().PushKey(platform::KeyPress::Char(' '));
  term::StartUp(t);
  term::OuterCycle(t);
}

// Bytes the queue took, less those still waiting in it, are the ones the decoder has taken off.
std::uint64_t FloodStation::BytesDecoded() { return flood->Accepted() - machine.com(1).BytesWaiting(); }

}  // namespace bench
