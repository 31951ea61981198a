// The passband signal finder: RTTY signals found where they are, and nothing found in noise,
// a lone carrier or a broad hump of noise.
#include "modem/signal_finder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <numbers>

#include "band.h"

namespace modem {
namespace {

using namespace modem::testing;

std::vector<FoundSignal> Find(const std::vector<float>& audio, double rate, bool reverse = false) {
  SignalFinder finder(rate, Tones{2125, 170, reverse});
  // In uneven blocks, as audio comes from a device.
  for (std::size_t i = 0; i < audio.size(); i += 777)
    finder.Process(audio.data() + i, std::min<std::size_t>(777, audio.size() - i));
  return finder.Signals();
}

struct FindCase {
  const char* name;
  double rate;
  std::vector<Station> stations;
};

class FindsSignals : public ::testing::TestWithParam<FindCase> {};

INSTANTIATE_TEST_SUITE_P(Bands, FindsSignals,
                         ::testing::Values(FindCase{"OneStrong", 8000, {{1275, 20}}},
                                           FindCase{"OneWeak", 8000, {{2125, -6}}},
                                           FindCase{"OneOddRate", 11025, {{913.5, 3}}},
                                           FindCase{"ReversedAt48k", 48000, {{1870, 10, 0, 60, true}}},
                                           FindCase{"FourAt48k",
                                                    48000,
                                                    {{500, 10, 0, 60, false, 1},
                                                     {1130, 0, 0, 60, false, 2},
                                                     {1600, -3, 0, 60, false, 3},
                                                     {2700, 6, 0, 60, false, 4}}},
                                           FindCase{"EightAt48k",
                                                    48000,
                                                    {{350, 6, 0, 60, false, 1},
                                                     {680, 3, 0, 60, false, 2},
                                                     {1010, 0, 0, 60, false, 3},
                                                     {1340, 6, 0, 60, false, 4},
                                                     {1670, 3, 0, 60, false, 5},
                                                     {2000, 0, 0, 60, false, 6},
                                                     {2330, 6, 0, 60, false, 7},
                                                     {2660, 3, 0, 60, false, 8}}}),
                         [](const auto& p) { return std::string(p.param.name); });

// Every station found once, its mark within 5 Hz (under a bin; well inside what the frequency
// correction follows), none invented, the strongest first.
TEST_P(FindsSignals, EachStationOnceAtItsTones) {
  const FindCase& c = GetParam();
  const Band band = MakeBand(c.stations, c.rate, 6);
  // The middle of the transmissions: all stations keying.
  std::vector<float> part(band.audio.begin(), band.audio.begin() + static_cast<std::ptrdiff_t>(5 * c.rate));
  const auto found = Find(part, c.rate, c.stations.front().reverse);
  ASSERT_EQ(found.size(), c.stations.size());
  for (const Station& st : c.stations) {
    const auto match = std::find_if(found.begin(), found.end(),
                                    [&](const FoundSignal& f) { return std::fabs(f.markHz - st.markHz) < 5; });
    ASSERT_NE(match, found.end()) << "no signal at " << st.markHz;
    EXPECT_NEAR(match->spaceHz, st.reverse ? st.markHz - 170 : st.markHz + 170, 5);
  }
  for (std::size_t i = 1; i < found.size(); ++i) EXPECT_GE(found[i - 1].strengthDb, found[i].strengthDb);
  if (c.stations.size() == 1) {
    EXPECT_GT(found.front().strengthDb, 8);
  }
}

// Stations of one level in a row, a shift between one's space and the next one's mark: those
// two tones look like a station of their own, as strong as the real ones, but they do not take
// turns. Asked every half second, the finder never reports such a pair.
TEST(SignalFinder, NoStationMadeOfTwoNeighboursTones) {
  const double rate = 48000;
  const Band band =
      MakeBand({{1000, 3, 0, 60, false, 1}, {1340, 3, 0, 60, false, 2}, {1680, 3, 0, 60, false, 3}}, rate, 1);
  SignalFinder finder(rate, Tones{});
  const auto half = static_cast<std::size_t>(rate / 2);
  for (std::size_t i = 0; i + half <= band.audio.size() - static_cast<std::size_t>(rate); i += half) {
    finder.Process(band.audio.data() + i, half);
    if (i < 5 * half) continue;  // a second of steady mark, then two of keying
    const auto found = finder.Signals();
    EXPECT_EQ(found.size(), 3u) << "at " << double(i) / rate << " s";
    for (const auto& f : found) {
      EXPECT_TRUE(std::fabs(f.markHz - 1000) < 5 || std::fabs(f.markHz - 1340) < 5 || std::fabs(f.markHz - 1680) < 5)
          << "a station at " << f.markHz << " Hz, " << double(i) / rate << " s in";
    }
  }
}

TEST(SignalFinder, NothingInNoiseACarrierOrABroadHump) {
  const double rate = 8000;
  std::vector<float> noise(static_cast<std::size_t>(10 * rate), 0.0f);
  AddNoise(noise, 0.01, 3);
  EXPECT_TRUE(Find(noise, rate).empty());

  auto carrier = noise;
  for (std::size_t n = 0; n < carrier.size(); ++n)
    carrier[n] += static_cast<float>(0.3 * std::sin(2 * 3.14159265358979 * 1500 * double(n) / rate));
  EXPECT_TRUE(Find(carrier, rate).empty());

  // Noise through a resonator around 1500 Hz, some 100 Hz wide: well above the floor
  // across the shift, but no dip between two tones.
  auto hump = noise;
  GaussianNoise g(4);
  double y1 = 0, y2 = 0;
  const double r = 0.96, w = 2 * 3.14159265358979 * 1500 / rate;
  for (float& v : hump) {
    const double y = g.Next() + 2 * r * std::cos(w) * y1 - r * r * y2;
    y2 = y1;
    y1 = y;
    v += static_cast<float>(0.02 * y);
  }
  EXPECT_TRUE(Find(hump, rate).empty());
}

// A station that has stopped fades out of the smoothed spectrum within a few seconds.
TEST(SignalFinder, ForgetsAStationThatStopped) {
  const double rate = 8000;
  Band band = MakeBand({{1500, 10, 0, 30}}, rate, 1);
  SignalFinder finder(rate, Tones{});
  finder.Process(band.audio.data(), band.audio.size());
  ASSERT_EQ(finder.Signals().size(), 1u);
  std::vector<float> quiet(static_cast<std::size_t>(6 * rate), 0.0f);
  AddNoise(quiet, NoiseVarianceForSnr(0.125, 0, rate), 9);
  finder.Process(quiet.data(), quiet.size());
  EXPECT_TRUE(finder.Signals().empty());
}

// Two tones 170 Hz apart, phase continuous, the upper one on while `upper(t)` says so.
std::vector<float> TonePair(double rate, double seconds, double lowHz, const std::function<bool(double)>& upper) {
  std::vector<float> out(static_cast<std::size_t>(seconds * rate));
  double phase = 0;
  for (std::size_t n = 0; n < out.size(); ++n) {
    const double t = double(n) / rate;
    phase += 2 * std::numbers::pi * (upper(t) ? lowHz + 170 : lowHz) / rate;
    out[n] = static_cast<float>(0.5 * std::sin(phase));
  }
  return out;
}

// A station's tones on 2125/2295 Hz, sent at `baud` (Baudot, or ASCII 8N1 with `ascii`), random text.
std::vector<float> Keyed(double rate, double baud, bool ascii = false, std::uint64_t seed = 1, std::size_t count = 40) {
  Transmission t;
  t.rate = rate;
  t.frame = ascii ? Ascii(baud, 8) : Baudot(baud);
  t.leadSeconds = 0.2;
  return Modulate(t, RandomCodes(count, t.frame.dataBits, seed));
}

struct KeyingCase {
  const char* name;
  double rate;
  std::function<std::vector<float>(double rate)> make;
  double snrDb;  // noise added in 3 kHz, relative to the signal
  bool station;  // keyed at 45.45 baud
  std::vector<float> Audio() const;
};

// The case's signal with noise at its SNR (a silent case against the noise of a weak signal).
std::vector<float> KeyingCase::Audio() const {
  std::vector<float> audio = make(rate);
  const double power = std::max(Power(audio), 0.125);
  AddNoise(audio, NoiseVarianceForSnr(power, snrDb, rate), 7);
  return audio;
}

void PrintTo(const KeyingCase& c, std::ostream* os) { *os << c.name; }

class KeyingCheck : public ::testing::TestWithParam<KeyingCase> {};

INSTANTIATE_TEST_SUITE_P(
    Signals, KeyingCheck,
    ::testing::Values(
        KeyingCase{"Baudot45", 8000, [](double r) { return Keyed(r, 45.45); }, 20, true},
        KeyingCase{"Baudot45At48k", 48000, [](double r) { return Keyed(r, 45.45, false, 2); }, 10, true},
        KeyingCase{"Baudot45Weak", 8000, [](double r) { return Keyed(r, 45.45, false, 3); }, -6, true},
        KeyingCase{"Baudot45Weak3", 8000, [](double r) { return Keyed(r, 45.45, false, 3); }, -3, true},
        KeyingCase{"Baudot60", 8000, [](double r) { return Keyed(r, 60); }, 10, false},
        KeyingCase{"Baudot75", 8000, [](double r) { return Keyed(r, 75); }, 10, false},
        KeyingCase{"Baudot100Weak", 8000, [](double r) { return Keyed(r, 100); }, -3, false},

        KeyingCase{"Baudot45ThreePerCentFast", 8000, [](double r) { return Keyed(r, 45.45 * 1.03); }, 6, true},
        KeyingCase{"Baudot45FourPerCentSlow", 8000, [](double r) { return Keyed(r, 45.45 * 0.96, false, 4); }, 0, true},
        KeyingCase{"Baudot50", 8000, [](double r) { return Keyed(r, 50 * 0.98); }, 6,
                   true},  // 45.45 + 5.5%: within reach
        KeyingCase{"Baudot100", 8000, [](double r) { return Keyed(r, 100); }, 10, false},
        KeyingCase{"Ascii110", 8000, [](double r) { return Keyed(r, 110, true); }, 10, false},
        KeyingCase{"Ascii300", 48000, [](double r) { return Keyed(r, 300, true, 1, 150); }, 10, false},
        KeyingCase{"Baudot22HalfSpeed", 8000, [](double r) { return Keyed(r, 22.73); }, 10, false},
        KeyingCase{"TwoSteadyCarriers", 8000,
                   [](double r) {
                     auto low = TonePair(r, 6, 2125, [](double) { return false; });
                     const auto high = TonePair(r, 6, 2125, [](double) { return true; });
                     for (std::size_t i = 0; i < low.size(); ++i) low[i] += high[i];
                     return low;
                   },
                   10, false},
        KeyingCase{"AlternatingTwiceASecond", 8000,
                   [](double r) { return TonePair(r, 6, 2125, [](double sec) { return std::fmod(sec, 0.5) < 0.25; }); },
                   10, false},
        KeyingCase{"AlternatingFiveTimesASecond", 8000,
                   [](double r) { return TonePair(r, 6, 2125, [](double sec) { return std::fmod(sec, 0.2) < 0.1; }); },
                   10, false},
        KeyingCase{"NoiseAlone", 8000,
                   [](double r) { return std::vector<float>(static_cast<std::size_t>(6 * r), 0.0f); }, 0, false}),
    [](const auto& p) { return std::string(p.param.name); });

// The keying check on three seconds of each signal, through the plain tone filters (as a
// receiver judges what it decodes) and the selective ones (as the passband decoder checks a
// pair of tones the finder reports before it starts decoding them): the same verdict.
TEST_P(KeyingCheck, TellsAStationAtTheProgrammedSpeed) {
  const KeyingCase& c = GetParam();
  const std::vector<float> audio = c.Audio();
  const auto from = static_cast<std::size_t>(0.3 * c.rate), n = static_cast<std::size_t>(3 * c.rate);
  ASSERT_GE(audio.size(), from + n);
  for (const KeyingFilters filters : {KeyingFilters::kPlain, KeyingFilters::kSelective}) {
    const Keying k = MeasureKeying(audio.data() + from, n, c.rate, FoundSignal{2125, 2295, 0}, Baudot(45.45), filters);
    EXPECT_EQ(k.AtSpeed(), c.station) << (filters == KeyingFilters::kPlain ? "plain" : "selective")
                                      << " filters: intervals " << k.intervals << ", fit " << k.fit << " at speed "
                                      << k.speed << ", half-bit share " << k.halfBits << ", one-bit share " << k.oneBit;
  }
}

// The same check made again and again as the audio comes, on the last three seconds each
// quarter of a second, the tones moving by a fraction of a hertz as the frequency correction
// moves them: the meter's filters run on, and it finds about the edges a fresh measurement of
// each window finds, and for a station the same fit to the bit grid (near the thresholds
// either may tip).
TEST_P(KeyingCheck, TellsTheSameMeasuredAsTheAudioComes) {
  const KeyingCase& c = GetParam();
  const std::vector<float> audio = c.Audio();
  const auto window = static_cast<std::size_t>(3 * c.rate), step = static_cast<std::size_t>(0.25 * c.rate);
  ASSERT_GE(audio.size(), window + 2 * step);
  KeyingMeter meter;
  for (std::size_t end = step; end <= audio.size(); end += step) {
    const std::size_t n = std::min(end, window);
    const double jitter = 0.7 * std::sin(double(end) / double(step));
    const FoundSignal tones{2125 + jitter, 2295 + jitter, 0};
    const Keying k =
        meter.Measure(audio.data() + end - n, n, static_cast<long long>(end), c.rate, tones, Baudot(45.45));
    if (n < window) continue;
    const Keying fresh = MeasureKeying(audio.data() + end - n, n, c.rate, tones, Baudot(45.45));
    EXPECT_NEAR(k.intervals, fresh.intervals, 2 + fresh.intervals / 10) << "window ending at " << end;
    // Keyed at another speed, the best fit is a toss-up between speeds; only a station's means
    // something to compare.
    if (!c.station) continue;
    EXPECT_NEAR(k.fit, fresh.fit, 0.1) << "window ending at " << end;
    EXPECT_NEAR(k.halfBits, fresh.halfBits, 0.05) << "window ending at " << end;
    EXPECT_NEAR(k.oneBit, fresh.oneBit, 0.05) << "window ending at " << end;
  }
  // Tones far from those measured before: the filters start over, as a fresh measurement does.
  const std::size_t end = audio.size();
  const FoundSignal moved{2125 + 30, 2295 + 30, 0};
  const Keying k =
      meter.Measure(audio.data() + end - window, window, static_cast<long long>(end), c.rate, moved, Baudot(45.45));
  const Keying fresh = MeasureKeying(audio.data() + end - window, window, c.rate, moved, Baudot(45.45));
  EXPECT_EQ(k.intervals, fresh.intervals);
  EXPECT_EQ(k.halfBits, fresh.halfBits);
  EXPECT_EQ(k.fit, fresh.fit);
}

// One tone read alone (another station's tone taking the other's filter), through the meter
// as the receiver reads it: a station's mark or space keyed at the speed shows it; a carrier
// keyed as Morse is on that tone does not, though nothing about it is faster.
TEST(KeyingMeter, OneToneAloneTellsAStationFromMorse) {
  const double rate = 8000;
  std::vector<float> morse(static_cast<std::size_t>(6 * rate), 0.0f);
  GaussianNoise rng(3);
  bool on = false;
  std::size_t next = 0;
  for (std::size_t i = 0; i < morse.size(); ++i) {
    if (i >= next) {
      on = !on;
      next = i + static_cast<std::size_t>(0.06 * rate * (rng.Uniform() < 0.5 ? 1 : 3));
    }
    if (on) morse[i] = static_cast<float>(0.5 * std::sin(2 * std::numbers::pi * 2125 * double(i) / rate));
  }
  AddNoise(morse, NoiseVarianceForSnr(0.125, 20, rate), 5);
  std::vector<float> station = Keyed(rate, 45.45, false, 6, 60);
  AddNoise(station, NoiseVarianceForSnr(Power(station), 20, rate), 5);
  const auto n = static_cast<std::size_t>(3 * rate);
  for (const ToneUse use : {ToneUse::kMarkOnly, ToneUse::kSpaceOnly}) {
    KeyingMeter meter;
    const Keying k = meter.Measure(station.data() + n / 2, n, static_cast<long long>(n / 2 + n), rate,
                                   FoundSignal{2125, 2295, 0}, Baudot(45.45), use);
    EXPECT_TRUE(k.AtSpeed()) << (use == ToneUse::kMarkOnly ? "mark" : "space") << ": fit " << k.fit
                             << ", one-bit share " << k.oneBit;
  }
  KeyingMeter meter;
  const Keying k = meter.Measure(morse.data(), n, static_cast<long long>(n), rate, FoundSignal{2125, 2295, 0},
                                 Baudot(45.45), ToneUse::kMarkOnly);
  EXPECT_GE(k.intervals, 10);
  EXPECT_FALSE(k.AtSpeed()) << "fit " << k.fit << ", one-bit share " << k.oneBit;
}

}  // namespace
}  // namespace modem
