// `ttytu decode --all` as an operator runs it: a recording with four stations at different
// tones and levels, coming and going, every station's text printed under its own frequency
// and nothing else.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>

#include "band.h"
#include "host/testing.h"

namespace modem {
namespace {

using namespace modem::testing;

// 16-bit mono, scaled to fit (the noise of the band at 48 kHz goes well past full scale).
void WriteWav(const std::string& path, const std::vector<float>& audio, double rate) {
  float peak = 1e-9f;
  for (float v : audio) peak = std::max(peak, std::fabs(v));
  std::ofstream out(path, std::ios::binary);
  auto u32 = [&](std::uint32_t v) { out.write(reinterpret_cast<const char*>(&v), 4); };
  auto u16 = [&](std::uint16_t v) { out.write(reinterpret_cast<const char*>(&v), 2); };
  const auto bytes = static_cast<std::uint32_t>(audio.size() * 2);
  out.write("RIFF", 4);
  u32(36 + bytes);
  out.write("WAVEfmt ", 8);
  u32(16);
  u16(1);
  u16(1);
  u32(static_cast<std::uint32_t>(rate));
  u32(static_cast<std::uint32_t>(rate) * 2);
  u16(2);
  u16(16);
  out.write("data", 4);
  u32(bytes);
  for (float v : audio) u16(static_cast<std::uint16_t>(static_cast<std::int16_t>(std::lround(v / peak * 32000))));
}

// Each line's text by the frequency in its tag, lines joined by line ends.
std::map<int, std::string> RunAll(const std::string& wav) {
  const std::string command = std::string(TTYTU_PATH) + " decode --all " + wav;
  FILE* p = ::popen(command.c_str(), "r");
  EXPECT_NE(p, nullptr);
  std::map<int, std::string> byTag;
  char line[512];
  while (p && std::fgets(line, sizeof line, p)) {
    int hz = 0, used = 0;
    if (std::sscanf(line, "[%d Hz] %n", &hz, &used) != 1 || used == 0) {
      ADD_FAILURE() << "untagged line: " << line;
      continue;
    }
    std::string text = line + used;
    if (!text.empty() && text.back() == '\n') text.pop_back();
    byTag[hz] += text + "\n";
  }
  if (p) {
    EXPECT_EQ(::pclose(p), 0);
  }
  return byTag;
}

// `audio` written to a WAV file of its own and run through RunAll.
std::map<int, std::string> RunAllOn(const std::vector<float>& audio, double rate, const std::string& name) {
  const std::string folder = host::testing::MakeTempFolder(name);
  const std::string path = folder + "/band.wav";
  WriteWav(path, audio, rate);
  const auto byTag = RunAll(path);
  std::filesystem::remove_all(folder);
  return byTag;
}

TEST(DecodeAll, FourStationsEachUnderItsFrequency) {
  const double rate = 48000;
  // Each starts and stops at its own time, with noise before and after.
  const std::vector<Station> stations{
      {700, 10, 0, 0, false, 1, "CQ CQ CQ DE K1ABC K1ABC PSE K\n"},
      {1275, 3, 2.5, 0, false, 2, "THE QUICK BROWN FOX JUMPS OVER THE LAZY DOG 0123456789\nNOW THEN\n"},
      {1850, 0, 6, 0, false, 3, "RYRYRYRYRY THE END OF THE LINE IS NEAR\n"},
      {2450, -3, 1, 0, false, 4, "GM OM ES TNX FER CALL UR 599 599 IN NJ\nBEST 73\n"}};
  const Band band = MakeBand(stations, rate, 20);
  const auto byTag = RunAllOn(band.audio, rate, "ttytu-all");
  EXPECT_EQ(byTag.size(), stations.size());
  for (const Station& st : stations) {
    const auto it =
        std::find_if(byTag.begin(), byTag.end(), [&](const auto& t) { return std::abs(t.first - st.markHz) <= 5; });
    ASSERT_NE(it, byTag.end()) << "nothing tagged near " << st.markHz << " Hz";
    EXPECT_EQ(it->second, st.text) << "at " << st.markHz << " Hz";
  }
}

// Only stations keyed at the programmed speed are decoded: one sending 3% slow and a weak
// one are, a strong one at 100 baud on the same shift is not.
TEST(DecodeAll, LeavesOutAStationAtAnotherSpeed) {
  const double rate = 48000;
  const std::vector<Station> stations{
      {900, 6, 0.5, 0, false, 1, "CQ CQ CQ DE K1ABC K1ABC PSE K\n", 45.45 * 0.97},
      {1600, 10, 0, 0, false, 2, "THE QUICK BROWN FOX JUMPS OVER THE LAZY DOG 0123456789 AND MORE\n", 100},
      {2300, -3, 1, 0, false, 3, "GM OM ES TNX FER CALL UR 599 599 IN NJ\nBEST 73\n"}};
  const Band band = MakeBand(stations, rate, 14);
  const auto byTag = RunAllOn(band.audio, rate, "ttytu-all-speed");
  for (const auto& [hz, text] : byTag) EXPECT_TRUE(hz < 1500 || hz > 1800) << "decoded at " << hz << " Hz: " << text;
  for (const Station& st : {stations[0], stations[2]}) {
    const auto it =
        std::find_if(byTag.begin(), byTag.end(), [&](const auto& t) { return std::abs(t.first - st.markHz) <= 5; });
    ASSERT_NE(it, byTag.end()) << "nothing tagged near " << st.markHz << " Hz";
    EXPECT_EQ(it->second, st.text) << "at " << st.markHz << " Hz";
  }
}

// A station that stops for longer than a fade and comes back a few hertz from where it was is
// printed under the one tag: an operator reading the lines sees one station, not two.
TEST(DecodeAll, AStationThatComesBackKeepsItsTag) {
  const double rate = 8000;
  const std::vector<Station> stations{{1500, 6, 0, 0, false, 1, "CQ CQ CQ DE K1ABC K1ABC PSE K\n"},
                                      {1507, 6, 16, 0, false, 2, "K1ABC DE W2XYZ GM OM UR 599 K\n"},
                                      {2300, 6, 0, 0, false, 3, "QRL QRL DE N3OPQ\n"}};
  const Band band = MakeBand(stations, rate, 26);
  const auto byTag = RunAllOn(band.audio, rate, "ttytu-all-back");
  ASSERT_EQ(byTag.size(), 2u);
  EXPECT_NEAR(byTag.begin()->first, 1500, 5);
  EXPECT_EQ(byTag.begin()->second, stations[0].text + stations[1].text);
  EXPECT_EQ(byTag.rbegin()->second, stations[2].text);
}

}  // namespace
}  // namespace modem
