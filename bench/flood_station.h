// Receive-path benchmark fixture: realistic RTTY traffic as ASCII or Baudot line bytes, and
// a station booted to the working screen with the flood terminal unit on COM1.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "flood_device.h"
#include "platform/files.h"
#include "platform/machine.h"
#include "term/core/terminal.h"

namespace bench {

enum class LineCode { Baudot, Ascii };

// Amateur RTTY traffic (calls, reports, numbers, plain words), upper case, CR LF ending each
// line of at most 69 characters; `bytes` long, the same for a given seed.
std::string TrafficText(std::size_t bytes, unsigned seed = 1984);

// The line bytes for `text`: ASCII as it is, or Baudot codes with a LTRS or FIGS before
// each change of case (space, CR and LF are sent in either case).
std::string LineBytes(const std::string& text, LineCode code);

// Counts, for a repeated line stream, how many of its first n bytes are text characters
// (what the decoder hands on): every byte in ASCII, all but the shift codes and the blank
// in Baudot.
class TextCount {
 public:
  TextCount(const std::string& stream, LineCode code);
  std::uint64_t In(std::uint64_t n) const;
  // Text characters per line byte.
  double Share() const { return static_cast<double>(prefix_.back()) / static_cast<double>(prefix_.size() - 1); }

 private:
  std::vector<std::uint32_t> prefix_;  // text characters among the first i bytes
};

// A machine with in-memory files, the flood on COM1 (a loop-back unit on COM2) and the
// terminal. The parameter file sets UTC (no time questions) and the mode.
struct FloodStation {
  platform::MemoryFileSystem files;
  platform::Machine machine;
  term::Terminal t;
  FloodDevice* flood;

  FloodStation(platform::TimeSource& time, platform::KeySource* keys, LineCode code, std::string stream, double rate);
  // Start-up and outer cycle up to the main loop; a typed key ends the banner wait and
  // another the parameter-file pause.
  void Boot();
  // Bytes taken off the receive queue by the decoder since the flood started.
  std::uint64_t BytesDecoded();
  std::size_t Overflows() { return machine.com(1).OverflowCount(); }
};

}  // namespace bench
