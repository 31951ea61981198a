// Writes a capture file of a given size as ttyterm writes a compressed capture: received
// lines of radioteletype traffic (calls, reports, plain text), with runs of rule characters
// and blanks now and then, line ends in normal form.
//
//   capture_gen FILE MEGABYTES [SEED]
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>

#include "common/capture_file.h"

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: capture_gen FILE MEGABYTES [SEED]\n");
    return 2;
  }
  const std::size_t target = static_cast<std::size_t>(std::atof(argv[2]) * 1024 * 1024);
  std::mt19937 rng(argc > 3 ? static_cast<unsigned>(std::atoi(argv[3])) : 1);
  std::FILE* out = std::fopen(argv[1], "wb");
  if (!out) {
    std::perror(argv[1]);
    return 1;
  }
  static const char* words[] = {"CQ",         "DE",   "K1ABC",      "W2XYZ", "RST",   "599",  "73",    "QTH",
                                "NAME",       "IS",   "THE",        "QUICK", "BROWN", "FOX",  "JUMPS", "OVER",
                                "LAZY",       "DOG",  "RYRYRYRYRY", "SEE",   "YOU",   "AGN",  "TNX",   "FER",
                                "CALL",       "HR",   "WX",         "SUNNY", "ES",    "TEMP", "22C",   "BK",
                                "0123456789", "NNNN", "ZCZC",       "QSL",   "VIA",   "BURO", "GOOD",  "LUCK"};
  const std::size_t nWords = sizeof words / sizeof words[0];
  common::PendingRun run;
  std::string bytes;
  std::size_t written = 0;
  int prev = 10;
  auto feed = [&](unsigned char c) {
    // The terminal's writer in normal form: the run writer first, then the line end.
    run.Feed(c, bytes);
    if (c == 13) common::AppendLineEnd(bytes);
    prev = c;
  };
  while (written < target) {
    std::string line;
    const unsigned kind = rng() % 20;
    if (kind == 0) {
      line.assign(10 + rng() % 60, rng() % 2 ? '-' : '=');
    } else {
      while (line.size() < 55 + rng() % 14) {
        if (!line.empty()) line.append(rng() % 25 == 0 ? 1 + rng() % 12 : 1, ' ');
        line += words[rng() % nWords];
      }
    }
    for (unsigned char c : line) feed(c);
    feed(13);
    feed(10);
    if (bytes.size() >= 1 << 16) {
      std::fwrite(bytes.data(), 1, bytes.size(), out);
      written += bytes.size();
      bytes.clear();
    }
  }
  run.Flush(bytes);
  std::fwrite(bytes.data(), 1, bytes.size(), out);
  (void)prev;
  return std::fclose(out) == 0 ? 0 : 1;
}
