// `ttytu decode` on one message recorded at every common sound-card rate: the receiver works at
// one rate inside, so every recording gives the same text, in each way of decoding.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "host/testing.h"

namespace {

std::string Output(const std::string& command) {
  FILE* p = ::popen(command.c_str(), "r");
  EXPECT_NE(p, nullptr);
  std::string out;
  char buf[4096];
  while (p) {
    const std::size_t n = std::fread(buf, 1, sizeof buf, p);
    if (n == 0) break;
    out.append(buf, n);
  }
  if (p) {
    EXPECT_EQ(::pclose(p), 0) << command;
  }
  return out;
}

// The text of `decode --all` without the frequency tags.
std::string Untagged(const std::string& lines) {
  std::string out;
  std::size_t at = 0;
  while (at < lines.size()) {
    std::size_t end = lines.find('\n', at);
    if (end == std::string::npos) end = lines.size();
    const std::string line = lines.substr(at, end - at);
    const std::size_t tag = line.find("] ");
    out += (tag == std::string::npos ? line : line.substr(tag + 2)) + "\n";
    at = end + 1;
  }
  return out;
}

TEST(TtytuRates, EveryRateDecodesTheSame) {
  const std::string folder = host::testing::MakeTempFolder("ttytu-rates");
  const std::string text = folder + "/text.txt";
  std::ofstream(text) << "RYRYRY CQ CQ DE N0CALL N0CALL K\nTHE QUICK BROWN FOX 0123456789 -./\n";
  const std::string sent = "RYRYRY CQ CQ DE N0CALL N0CALL K\r\nTHE QUICK BROWN FOX 0123456789 -./\r\n";
  struct Mode {
    const char* name;
    const char* encode;  // how the station sends
    const char* decode;  // how it is received
  };
  // A little noise and a mistuned station, so that the frequency correction and the squelch
  // have something to do; a station elsewhere in the band for --search and --all.
  const Mode modes[] = {
      {"plain", "--snr 6 --mistune 25", ""},
      {"search", "--snr 6 --mark 1275", "--search"},
      {"all", "--snr 6 --mark 1600", "--all"},
  };
  for (const Mode& m : modes) {
    for (int rate : {8000, 11025, 44100, 48000, 96000, 192000}) {
      SCOPED_TRACE(testing::Message() << m.name << " at " << rate << " Hz");
      const std::string wav = folder + "/r" + std::to_string(rate) + ".wav";
      Output(std::string(TTYTU_PATH) + " encode --seed 5 --rate " + std::to_string(rate) + " " + m.encode + " " + text +
             " -o " + wav);
      const std::string got = Output(std::string(TTYTU_PATH) + " decode " + m.decode + " " + wav + " 2>/dev/null");
      if (std::string(m.name) == "all") {
        EXPECT_EQ(Untagged(got), "RYRYRY CQ CQ DE N0CALL N0CALL K\nTHE QUICK BROWN FOX 0123456789 -./\n");
      } else {
        EXPECT_EQ(got, sent);
      }
    }
  }
  std::filesystem::remove_all(folder);
}

}  // namespace
