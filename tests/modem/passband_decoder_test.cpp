// Decoding every signal in the passband: stations found, decoded from their first character,
// and dropped when they stop.
#include "modem/passband_decoder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <numbers>

#include "band.h"

namespace modem {
namespace {

using namespace modem::testing;

struct Heard {
  double markHz = 0;
  std::vector<std::uint8_t> codes;
  bool ended = false;
  bool endedBeforeFlush = false;
};

std::map<int, Heard> DecodeBand(const std::vector<float>& audio, double rate, std::size_t* activeAtEnd) {
  PassbandDecoder decoder(rate, Tones{}, Baudot(45.45), DemodulatorOptions{});
  std::map<int, Heard> heard;
  std::vector<PassbandDecoder::Event> events;
  auto take = [&](bool flushing) {
    for (auto& e : events) {
      Heard& h = heard[e.id];
      h.markHz = e.markHz;
      h.codes.insert(h.codes.end(), e.codes.begin(), e.codes.end());
      h.ended |= e.ended;
      h.endedBeforeFlush |= e.ended && !flushing;
    }
    events.clear();
  };
  for (std::size_t i = 0; i < audio.size(); i += 1000) {
    decoder.Process(audio.data() + i, std::min<std::size_t>(1000, audio.size() - i), events);
    take(false);
  }
  *activeAtEnd = decoder.Active();
  decoder.Flush(events);
  take(true);
  return heard;
}

// Four stations at different tones and levels; one comes on late, one goes off early. Each is
// decoded once, under its own frequency, from its first character to its last and nothing of
// the noise before or after; the one that stopped is dropped by itself.
TEST(PassbandDecoder, FourStationsComingAndGoing) {
  const double rate = 8000;
  const std::vector<Station> stations{{700, 10, 0, 150, false, 1},
                                      {1300, 0, 0.5, 150, false, 2},
                                      {1900, -3, 8, 100, false, 3},
                                      {2500, 6, 0, 25, false, 4}};
  const Band band = MakeBand(stations, rate, 27);
  std::size_t active = 0;
  const auto heard = DecodeBand(band.audio, rate, &active);
  ASSERT_EQ(heard.size(), stations.size());
  for (std::size_t i = 0; i < stations.size(); ++i) {
    const auto it = std::find_if(heard.begin(), heard.end(),
                                 [&](const auto& h) { return std::fabs(h.second.markHz - stations[i].markHz) < 5; });
    ASSERT_NE(it, heard.end()) << "nothing decoded at " << stations[i].markHz;
    const auto& got = it->second.codes;
    EXPECT_EQ(Errors(band.codes[i], got), 0u) << "at " << stations[i].markHz;
    EXPECT_TRUE(it->second.ended);
  }
  // The short one ended while the others went on.
  const auto early =
      std::find_if(heard.begin(), heard.end(), [](const auto& h) { return std::fabs(h.second.markHz - 2500) < 5; });
  EXPECT_TRUE(early->second.endedBeforeFlush);
  EXPECT_EQ(active, 3u);
}

// Tone pairs at the shift that are not keyed at the programmed speed start no decoder: a
// stronger station at 100 baud and two tones taking turns twice a second, beside one at 45.45
// baud, which alone is decoded.
TEST(PassbandDecoder, OnlySignalsKeyedAtTheProgrammedSpeed) {
  const double rate = 8000;
  Band band = MakeBand({{900, 0, 0, 150, false, 1}, {1800, 10, 0, 300, false, 2, {}, 100}}, rate, 1);
  double phase = 0;
  for (std::size_t n = 0; n < band.audio.size(); ++n) {
    const double t = double(n) / rate;
    phase += 2 * std::numbers::pi * (std::fmod(t, 0.5) < 0.25 ? 2600 : 2770) / rate;
    band.audio[n] += static_cast<float>(0.3 * std::sin(phase));
  }
  std::size_t active = 0;
  const auto heard = DecodeBand(band.audio, rate, &active);
  for (const auto& h : heard)
    EXPECT_NEAR(h.second.markHz, 900, 5) << "a decoder started at " << h.second.markHz << " Hz";
  ASSERT_EQ(heard.size(), 1u);
  EXPECT_EQ(Errors(band.codes[0], heard.begin()->second.codes), 0u);
}

TEST(PassbandDecoder, NoiseAloneStartsNothing) {
  const double rate = 8000;
  std::vector<float> noise(static_cast<std::size_t>(30 * rate), 0.0f);
  AddNoise(noise, 0.02, 12);
  std::size_t active = 0;
  EXPECT_TRUE(DecodeBand(noise, rate, &active).empty());
}

// A station in a slow, deep fade (both tones sinking and rising together, as over a path that
// fades as a whole) is one station from its first character to its last: not dropped while
// its tones fade together, nor started again under a new number.
TEST(PassbandDecoder, StationInADeepFadeStaysOne) {
  const double rate = 8000;
  Band band = MakeBand({{1200, 30, 0, 200, false, 3}}, rate, 1, 8);
  for (std::size_t n = 0; n < band.audio.size(); ++n) {
    const double t = double(n) / rate;
    // Down to -34 dB every 6 seconds.
    band.audio[n] *= static_cast<float>(0.02 + 0.98 * std::pow(std::sin(std::numbers::pi * t / 6), 2));
  }
  float peak = 0;
  for (float v : band.audio) peak = std::max(peak, std::fabs(v));
  for (float& v : band.audio) v *= 0.9f / peak;
  std::size_t active = 0;
  const auto heard = DecodeBand(band.audio, rate, &active);
  ASSERT_EQ(heard.size(), 1u);
  EXPECT_LE(Errors(band.codes[0], heard.begin()->second.codes), 4u);
}

// A weak station 6-10 dB below a strong one 230-300 Hz away is found and copied from its
// first character like the strong one: beside one neighbour, whose tone and keying leak into
// the filters of the keying check; on a busy band, where the strong stations' skirts lift the
// band's median far above the noise between them; and with its mark 60 Hz from the strong
// one's space, within the frequency correction's usual reach.
struct CrowdedCase {
  const char* name;
  std::vector<Station> stations;
};

void PrintTo(const CrowdedCase& c, std::ostream* os) { *os << c.name; }

class WeakBesideStrong : public ::testing::TestWithParam<CrowdedCase> {};

INSTANTIATE_TEST_SUITE_P(Bands, WeakBesideStrong,
                         ::testing::Values(CrowdedCase{"OneNeighbour",
                                                       {{1500, 20, 0, 150, false, 1}, {1250, 14, 0, 150, false, 2}}},
                                           CrowdedCase{"BusyBand",
                                                       {{400, 30, 0, 150, false, 1},
                                                        {680, 21, 0, 150, false, 2},
                                                        {950, 30, 0, 150, false, 3},
                                                        {1230, 22, 0, 150, false, 4},
                                                        {1500, 30, 0, 150, false, 5},
                                                        {1780, 20, 0, 150, false, 6},
                                                        {2050, 30, 0, 150, false, 7},
                                                        {2320, 22, 0, 150, false, 8},
                                                        {2600, 30, 0, 150, false, 9}}},
                                           CrowdedCase{"MarkNearTheOthersSpace",
                                                       {{1000, 30, 0, 150, false, 1}, {1230, 24, 0, 150, false, 2}}}),
                         [](const auto& p) { return std::string(p.param.name); });

TEST_P(WeakBesideStrong, EveryStationCopiedOnce) {
  const CrowdedCase& c = GetParam();
  const double rate = 8000;
  Band band = MakeBand(c.stations, rate, 1);
  // Into a sound card's range: the strong stations here reach far past it, and the front end
  // clips what does.
  float peak = 0;
  for (float v : band.audio) peak = std::max(peak, std::fabs(v));
  for (float& v : band.audio) v *= 0.9f / peak;
  std::size_t active = 0;
  const auto heard = DecodeBand(band.audio, rate, &active);
  EXPECT_EQ(heard.size(), c.stations.size());
  for (std::size_t i = 0; i < c.stations.size(); ++i) {
    auto near = [&](const auto& h) { return std::fabs(h.second.markHz - c.stations[i].markHz) < 5; };
    EXPECT_EQ(std::count_if(heard.begin(), heard.end(), near), 1) << "decoders at " << c.stations[i].markHz;
    const auto it = std::find_if(heard.begin(), heard.end(), near);
    if (it == heard.end()) continue;
    EXPECT_LE(Errors(band.codes[i], it->second.codes), 3u) << "at " << c.stations[i].markHz;
  }
}

}  // namespace
}  // namespace modem
