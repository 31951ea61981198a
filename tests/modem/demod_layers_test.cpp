// The demodulator's layers one by one: front end, noise blanker, level tracking, squelch and the
// merge of several framers' characters, each driven by a small synthetic input that shows its
// job.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <iterator>
#include <numbers>
#include <vector>

#include "loopback.h"
#include "modem/demod_layers.h"

namespace modem::layers {
namespace {

using sim::GaussianNoise;

constexpr double kBit = 16;  // decisions (baseband samples) a bit

// Complex Gaussian noise of power `power`.
cplx Noise(GaussianNoise& rng, double power) { return cplx(rng.Next(), rng.Next()) * std::sqrt(power / 2); }

// The front end as the demodulator sets it up for 170 Hz shift around 2210 Hz, and its mean
// output power for one second of a unit cosine at `hz` (after a quarter second of filling).
struct FrontEndCase {
  double rate, baud;
};
constexpr double kCentreHz = 2210, kHalfShift = 85, kAfcRange = 75;

double PassbandOf(const FrontEndCase& c) { return kHalfShift + kAfcRange + c.baud; }

FrontEnd ConfiguredFrontEnd(const FrontEndCase& c) {
  FrontEnd f;
  f.Configure(c.rate, kCentreHz, std::max(16 * c.baud, 3 * PassbandOf(c)), PassbandOf(c));
  return f;
}

double OutputPower(const FrontEndCase& c, double hz) {
  FrontEnd f = ConfiguredFrontEnd(c);
  std::vector<float> tone(static_cast<std::size_t>(1.25 * c.rate));
  for (std::size_t i = 0; i < tone.size(); ++i)
    tone[i] = static_cast<float>(std::cos(2 * std::numbers::pi * hz * double(i) / c.rate));
  const auto skip = static_cast<std::size_t>(0.25 * f.outputRate());
  double sum = 0;
  std::size_t n = 0;
  f.Process(tone.data(), tone.size(), [&](cplx z) {
    if (n++ >= skip) sum += std::norm(z);
  });
  return n > skip ? sum / double(n - skip) : 0;
}

const FrontEndCase kFrontEndCases[] = {{8000, 45.45},  {11025, 45.45}, {16000, 45.45}, {22050, 45.45},
                                       {44100, 45.45}, {48000, 45.45}, {8000, 300},    {48000, 300}};

// A tone in the passband comes through whole, and every tone that the decimation would fold
// onto the passband (either of a real tone's two sides) is 70 dB below it.
TEST(FrontEnd, KeepsThePassbandAndFoldsNothingOntoIt) {
  for (const FrontEndCase& c : kFrontEndCases) {
    SCOPED_TRACE(::testing::Message() << c.rate << " Hz, " << c.baud << " Bd");
    const double out = ConfiguredFrontEnd(c).outputRate();
    const double pass = PassbandOf(c);
    const double inBand = OutputPower(c, kCentreHz + 0.5 * pass);
    // Half the cosine's power is on its positive side, the side the band-pass keeps; without
    // decimation there is no band-pass and both sides come through.
    const double whole = out < c.rate ? 0.25 : 0.5;
    EXPECT_NEAR(inBand, whole, 0.01);
    EXPECT_NEAR(OutputPower(c, kCentreHz - 0.9 * pass), whole, 0.02);
    int folded = 0;
    for (int k = 1; k * out < c.rate; ++k) {
      for (const double offset : {-0.9 * pass, 0.0, 0.9 * pass}) {
        // Lands on centre + offset after the decimation: from above, from below, or the
        // negative side of a tone at the mirrored place.
        for (const double hz :
             {kCentreHz + offset + k * out, kCentreHz + offset - k * out, k * out - kCentreHz - offset}) {
          // A tone whose positive side is itself in the band or near it is no fold.
          if (!(hz > 0 && hz < c.rate / 2) || std::fabs(hz - kCentreHz) < out - pass) continue;
          ++folded;
          EXPECT_LT(10 * std::log10(OutputPower(c, hz) / inBand), -70) << hz << " Hz";
        }
      }
    }
    // Where nothing is decimated nothing folds; otherwise some tone was tried.
    EXPECT_EQ(folded > 0, out < c.rate);
  }
}

// Blocks of any length, from one sample up, give the same output as the whole at once.
TEST(FrontEnd, HowTheInputIsSplitDoesNotChangeTheOutput) {
  GaussianNoise rng(7);
  for (const FrontEndCase& c : {kFrontEndCases[0], kFrontEndCases[5], kFrontEndCases[6]}) {
    SCOPED_TRACE(::testing::Message() << c.rate << " Hz, " << c.baud << " Bd");
    std::vector<float> audio(static_cast<std::size_t>(3 * c.rate));
    for (float& v : audio) v = static_cast<float>(0.3 * rng.Next());
    std::vector<cplx> whole, split;
    FrontEnd a = ConfiguredFrontEnd(c);
    a.Process(audio.data(), audio.size(), [&](cplx z) { whole.push_back(z); });
    FrontEnd b = ConfiguredFrontEnd(c);
    const std::size_t lengths[] = {1, 7, 300, 5000, 11, 64, 20000, 2};
    std::size_t at = 0;
    for (std::size_t i = 0; at < audio.size(); ++i) {
      const std::size_t n = std::min(lengths[i % std::size(lengths)], audio.size() - at);
      b.Process(audio.data() + at, n, [&](cplx z) { split.push_back(z); });
      at += n;
    }
    ASSERT_EQ(whole.size(), split.size());
    EXPECT_EQ(whole.size(), static_cast<std::size_t>(double(audio.size()) / (c.rate / a.outputRate())));
    for (std::size_t i = 0; i < whole.size(); ++i) ASSERT_EQ(whole[i], split[i]) << "output " << i;
  }
}

// The mix to baseband keeps its frequency and its level over a long run (its oscillator is
// stepped in float): a tone 20 Hz above the centre comes out as a 20 Hz phasor, at the same
// level and turning at the same rate after twenty minutes as in the first seconds.
TEST(FrontEnd, MixesDownAtTheSameFrequencyAndLevelForLong) {
  for (const FrontEndCase& c : {kFrontEndCases[0], kFrontEndCases[5]}) {
    SCOPED_TRACE(::testing::Message() << c.rate << " Hz, " << c.baud << " Bd");
    FrontEnd f = ConfiguredFrontEnd(c);
    const double out = f.outputRate(), offset = 20;
    const auto total = static_cast<std::size_t>(20 * 60 * c.rate);
    const auto early = static_cast<std::size_t>(5 * out), late = static_cast<std::size_t>(20 * 60 * out - 5 * out);
    // Mean level and mean turn per output, over a few seconds after the filter has filled, and
    // over the last seconds.
    double level[2] = {}, turn[2] = {};
    std::size_t counted[2] = {};
    std::size_t index = 0;
    cplx previous;
    std::vector<float> block(4096);
    for (std::size_t at = 0; at < total; at += block.size()) {
      for (std::size_t i = 0; i < block.size(); ++i) {
        const double t = double(at + i) / c.rate;
        block[i] = static_cast<float>(std::cos(2 * std::numbers::pi * std::fmod((kCentreHz + offset) * t, 1.0)));
      }
      f.Process(block.data(), block.size(), [&](cplx z) {
        const int which = index >= out && index < early ? 0 : index >= late ? 1 : -1;
        if (which >= 0) {
          level[which] += std::abs(z);
          turn[which] += std::arg(z / previous);
          ++counted[which];
        }
        previous = z;
        ++index;
      });
    }
    ASSERT_GT(counted[0], 0u);
    ASSERT_GT(counted[1], 0u);
    for (int i = 0; i < 2; ++i) {
      level[i] /= double(counted[i]);
      turn[i] /= double(counted[i]);
    }
    const double want = 2 * std::numbers::pi * offset / out;
    EXPECT_NEAR(level[0], 0.5, 0.01);
    EXPECT_NEAR(level[1], level[0], 1e-4 * level[0]);
    EXPECT_NEAR(turn[0], want, 1e-5);
    EXPECT_NEAR(turn[1], want, 1e-5);
  }
}

// A tone that starts at some sample reaches half its level in the output Delay() samples after
// that sample's own output.
TEST(FrontEnd, DelayIsWhereAStepComesThroughHalfWay) {
  for (const FrontEndCase& c : kFrontEndCases) {
    SCOPED_TRACE(::testing::Message() << c.rate << " Hz, " << c.baud << " Bd");
    FrontEnd f = ConfiguredFrontEnd(c);
    const double decim = c.rate / f.outputRate();
    // Starts with the newest sample of output 40.
    const auto start = static_cast<std::size_t>(std::lround(41 * decim - 1));
    std::vector<float> audio(start + static_cast<std::size_t>(c.rate / 2), 0.0f);
    for (std::size_t i = start; i < audio.size(); ++i)
      audio[i] = static_cast<float>(std::cos(2 * std::numbers::pi * kCentreHz * double(i) / c.rate));
    std::vector<double> level;
    f.Process(audio.data(), audio.size(), [&](cplx z) { level.push_back(std::abs(z)); });
    std::size_t half = 0;
    while (half < level.size() && level[half] < 0.25) ++half;
    EXPECT_NEAR(double(half), 40.0 + double(f.Delay()), 1.0);
  }
}

// Random symmetric taps, `count` of them, and `count` samples of complex noise.
std::vector<double> SymmetricTaps(GaussianNoise& rng, std::size_t count) {
  std::vector<double> h(count);
  for (std::size_t i = 0; i < (count + 1) / 2; ++i) h[i] = h[count - 1 - i] = rng.Next();
  return h;
}
std::vector<cplx> NoiseSamples(GaussianNoise& rng, std::size_t count) {
  std::vector<cplx> x(count);
  for (cplx& v : x) v = Noise(rng, 1);
  return x;
}
// The plain convolution: sum over k of h[k] x[t - k], zero before the first sample.
cplx Convolved(const std::vector<double>& h, const std::vector<cplx>& x, long long t) {
  cplx sum{};
  for (std::size_t k = 0; k < h.size(); ++k) {
    const long long at = t - static_cast<long long>(k);
    if (at >= 0) sum += h[k] * x[static_cast<std::size_t>(at)];
  }
  return sum;
}

// The narrow low-pass is the plain convolution with its taps, its middle Delay() samples
// behind the newest input; over thousands of samples, so that its history is moved too.
TEST(LowPass, IsThePlainConvolutionCentredDelayBehind) {
  GaussianNoise rng(3);
  for (const std::size_t count : {1, 5, 27, 29, 31}) {
    SCOPED_TRACE(::testing::Message() << count << " taps");
    const std::vector<double> h = SymmetricTaps(rng, count);
    const std::vector<cplx> x = NoiseSamples(rng, 3000);
    LowPass f;
    f.Configure(h);
    const long long middle = static_cast<long long>(count - 1) / 2;
    for (std::size_t t = 0; t < x.size(); ++t) {
      const cplx y = f.Push(x[t]);
      const cplx want = Convolved(h, x, static_cast<long long>(t) - f.Delay() + middle);
      ASSERT_LT(std::abs(y - want), 1e-4 * (1 + std::abs(want))) << "sample " << t;
    }
  }
}

// The three filters run together are each the plain convolution with the taps.
TEST(LowPass3, EachFilterIsThePlainConvolution) {
  GaussianNoise rng(5);
  for (const std::size_t count : {1, 7, 144, 145}) {
    SCOPED_TRACE(::testing::Message() << count << " taps");
    const std::vector<double> h = SymmetricTaps(rng, count);
    std::vector<cplx> x[3];
    for (auto& v : x) v = NoiseSamples(rng, 3000);
    LowPass3 f;
    f.Configure(h, static_cast<int>(count - 1) / 2);
    ASSERT_EQ(f.Delay(), static_cast<int>(count - 1) / 2);
    for (std::size_t t = 0; t < x[0].size(); ++t) {
      const auto in = [&](int i) { return std::complex<float>(x[i][t]); };
      f.Add(in(0), in(1), in(2));
      cplx out[3];
      f.Filter(out);
      for (int i = 0; i < 3; ++i) {
        const cplx want = Convolved(h, x[i], static_cast<long long>(t));
        ASSERT_LT(std::abs(out[i] - want), 1e-4 * (1 + std::abs(want))) << "filter " << i << ", sample " << t;
      }
    }
  }
}

// The line gives back each value exactly as pushed, as far back as it keeps (a ring of a power
// of two, so kept lengths at and beside one), and zeros for what came before the first push.
TEST(DelayLine4, GivesBackWhatWasPushedAsFarAsItKeeps) {
  for (const int kept : {1, 2, 7, 8, 9, 100}) {
    SCOPED_TRACE(::testing::Message() << "keeps " << kept);
    DelayLine4 line;
    line.Configure(kept);
    std::vector<F4> pushed;
    for (int t = 0; t < 3 * kept + 5; ++t) {
      const auto v = static_cast<float>(t);
      pushed.push_back(F4{v, -v, v + 0.5f, 1 / (v + 1)});
      line.Push(pushed.back());
      for (int ago = 0; ago < kept; ++ago) {
        const F4 want = ago > t ? F4{} : pushed[static_cast<std::size_t>(t - ago)];
        const F4 got = line.Back(ago);
        for (int lane = 0; lane < 4; ++lane) ASSERT_EQ(got[lane], want[lane]) << "push " << t << ", " << ago << " ago";
      }
    }
  }
}

// Each of the pair stays at its own frequency and at unit magnitude over hours' worth of
// decimated samples, in float.
TEST(OscillatorPair, KeepsFrequencyAndMagnitude) {
  const double rate = 8000.0 / 11;
  const double hz[2] = {-85.0, 123.4};
  OscillatorPair o;
  o.SetFrequency(0, hz[0], rate);
  o.SetFrequency(1, hz[1], rate);
  F4 last = o.Next();
  for (int n = 1; n < 3'000'000; ++n) {
    const F4 v = o.Next();
    if (n % 100'000 != 0) {
      last = v;
      continue;
    }
    for (int i = 0; i < 2; ++i) {
      const std::complex<double> now(v[2 * i], v[2 * i + 1]), before(last[2 * i], last[2 * i + 1]);
      EXPECT_NEAR(std::abs(now), 1.0, 1e-4) << "oscillator " << i << ", step " << n;
      EXPECT_NEAR(std::arg(now / before), 2 * std::numbers::pi * hz[i] / rate, 1e-5)
          << "oscillator " << i << ", step " << n;
    }
    last = v;
  }
}

// The blanker's output for `in`, lined up with it (the blanker holds samples back until it
// knows a burst for a click).
std::vector<cplx> Blanked(const std::vector<cplx>& in) {
  NoiseBlanker blanker;
  blanker.Configure(kBit);
  std::vector<cplx> out;
  for (const cplx& z : in) out.push_back(blanker.Push(z));
  for (int i = 0; i < blanker.Delay(); ++i) out.push_back(blanker.Push({}));
  out.erase(out.begin(), out.begin() + blanker.Delay());
  return out;
}

TEST(NoiseBlanker, TakesOutClicksAndLeavesTheSignal) {
  GaussianNoise rng(3);
  std::vector<cplx> in;
  std::vector<bool> clicks;
  const std::size_t n = 20000;
  for (std::size_t i = 0; i < n; ++i) {
    const cplx signal = std::polar(1.0, 0.3 * double(i)) + Noise(rng, 0.05);
    const bool click = i > 1000 && i % 300 < 4;  // four samples 30 dB up, every 300
    in.push_back(click ? signal + Noise(rng, 1000) : signal);
    clicks.push_back(click);
  }
  const std::vector<cplx> out = Blanked(in);
  std::size_t changed = 0, clickLeft = 0;
  for (std::size_t i = 0; i < n; ++i) {
    if (clicks[i]) clickLeft += std::abs(out[i]) > 4;
    if (!clicks[i]) changed += out[i] != in[i];
  }
  EXPECT_EQ(clickLeft, 0u);
  EXPECT_LT(changed, n / 200);  // only a sample or two around some clicks
}

TEST(NoiseBlanker, NoiseAloneIsLeftAlone) {
  // Weak signals sit in noise whose envelope swings: the blanker must not chop it.
  GaussianNoise rng(5);
  std::vector<cplx> in;
  for (int i = 0; i < 50000; ++i) in.push_back(Noise(rng, 1));
  const std::vector<cplx> out = Blanked(in);
  std::size_t changed = 0;
  for (std::size_t i = 0; i < in.size(); ++i) changed += out[i] != in[i];
  EXPECT_LT(changed, 50u);
}

TEST(NoiseBlanker, ASignalComingUpGoesThroughWhole) {
  // A rise that outlasts a click is a new level: none of it is taken out.
  for (double before : {0.0, 0.01}) {
    GaussianNoise rng(7);
    std::vector<cplx> in;
    for (int i = 0; i < 2000; ++i) in.push_back(Noise(rng, before));
    for (int i = 0; i < 2000; ++i) in.push_back(std::polar(1.0, 0.2 * i) + Noise(rng, before));
    const std::vector<cplx> out = Blanked(in);
    int blanked = 0;
    for (std::size_t i = 2000; i < in.size(); ++i) blanked += out[i] != in[i];
    EXPECT_EQ(blanked, 0) << "noise power before " << before;
  }
}

TEST(NoiseBlanker, AStrongToneKeyedIntoTheBandKeepsItsShape) {
  // A station 30 dB above the wanted one keys a tone into the band for a bit at a time, and
  // beats with the wanted tone: no sample of it may be cut into (a hole in so strong a tone is
  // a click 30 dB up of its own).
  GaussianNoise rng(9), bits(10);
  std::vector<cplx> in;
  int bit = 0;
  for (int i = 0; i < 40000; ++i) {
    if (i % int(kBit) == 0) bit = bits.Uniform() < 0.5;
    const cplx wanted = std::polar(1.0, 0.3 * i) + Noise(rng, 0.1);
    in.push_back(wanted + (bit ? std::polar(31.6, -1.1 * i) : cplx{}));
  }
  const std::vector<cplx> out = Blanked(in);
  double worst = 0;
  for (std::size_t i = 0; i < in.size(); ++i) worst = std::max(worst, std::abs(out[i] - in[i]));
  // Where a crest after a long pause is cut down to the limit, the change stays far below the
  // strong tone (zeroing it would change it by all of its 31.6).
  EXPECT_LT(worst, 0.2 * 31.6);
}

// Tone energies of a keyed line as the tone detector gives them: each bit's tone at `markAmp`
// or `spaceAmp`, ramping over one bit as the filter fills.
struct KeyedLine {
  std::vector<ToneEnergies> energies;
  std::vector<int> bits;  // +1 mark, -1 space, per bit
  void Add(int bit, double markAmp, double spaceAmp, GaussianNoise& rng) {
    const int prev = bits.empty() ? 1 : bits.back();
    bits.push_back(bit);
    for (int k = 1; k <= int(kBit); ++k) {
      const double f = k / kBit;  // share of the filter holding this bit
      const double m = markAmp * ((bit > 0 ? f : 0) + (prev > 0 ? 1 - f : 0));
      const double s = spaceAmp * ((bit < 0 ? f : 0) + (prev < 0 ? 1 - f : 0));
      const cplx nm = Noise(rng, 0.001), ns = Noise(rng, 0.001);
      energies.push_back({std::norm(m + nm), std::norm(s + ns)});
    }
  }
};

TEST(LevelTracker, FastTrackingFollowsTonesThatSwapStrength) {
  // Space 20 dB below mark, then at once the other way round (a selective fade moving from
  // one tone to the other): decisions taken at each bit's end must still read the bits. The
  // slow tracker takes several bits to learn the new levels; the fast one, about one.
  GaussianNoise rng(11), bitsRng(13);
  KeyedLine line;
  for (int i = 0; i < 200; ++i) line.Add(bitsRng.Uniform() < 0.5 ? 1 : -1, 1.0, 0.1, rng);
  const std::size_t fadeBit = line.bits.size();
  for (int i = 0; i < 40; ++i) line.Add(bitsRng.Uniform() < 0.5 ? 1 : -1, 0.1, 1.0, rng);
  LevelTracker tracker;
  tracker.Configure(kBit, int(kBit), 8, 1.5);
  int slow = 0, fast = 0;
  for (std::size_t i = 0; i < line.energies.size(); ++i) {
    const LevelDecisions y = tracker.Decide(Amplitudes(line.energies[i]));
    const std::size_t bit = i / std::size_t(kBit);
    if ((i + 1) % std::size_t(kBit) != 0 || bit < fadeBit) continue;
    slow += (y.slow > 0) != (line.bits[bit] > 0);
    fast += (y.fast > 0) != (line.bits[bit] > 0);
  }
  EXPECT_LE(fast, 3) << "slow " << slow;
  EXPECT_GT(slow, fast) << "fast " << fast;
}

TEST(LevelTracker, EachTrackerKeepsToItsOwnLevels) {
  // The two trackers share their input but nothing else: each one's decisions are those of a
  // pair configured with its rate for both, through a signal whose tones swap strength, fade
  // and come back, with a neighbour's splash raising one tone's floor now and then.
  GaussianNoise rng(29), bitsRng(31);
  KeyedLine line;
  for (int i = 0; i < 120; ++i) {
    const double fade = 0.05 + std::fabs(std::sin(0.07 * i));
    line.Add(bitsRng.Uniform() < 0.5 ? 1 : -1, fade * (i % 40 < 20 ? 1.0 : 0.2), fade, rng);
  }
  LevelTracker both, slowOnly, fastOnly;
  both.Configure(kBit, int(kBit), 8, 1.5);
  slowOnly.Configure(kBit, int(kBit), 8, 8);
  fastOnly.Configure(kBit, int(kBit), 1.5, 1.5);
  int differ = 0;
  for (std::size_t i = 0; i < line.energies.size(); ++i) {
    const ToneFloors floors{1e-3, (i / 200) % 2 ? 0.05 : 1e-3};
    const ToneAmplitudes a = Amplitudes(line.energies[i]);
    const LevelDecisions y = both.Decide(a, floors), s = slowOnly.Decide(a, floors), f = fastOnly.Decide(a, floors);
    ASSERT_EQ(y.slow, s.slow) << "decision " << i;
    ASSERT_EQ(y.slow, s.fast) << "decision " << i;
    ASSERT_EQ(y.fast, f.fast) << "decision " << i;
    ASSERT_EQ(y.plain, f.plain) << "decision " << i;
    differ += y.slow != y.fast;
  }
  // The rates do tell them apart.
  EXPECT_GT(differ, int(line.energies.size()) / 2);
}

TEST(LevelTracker, PlainComparisonReadsAToneWhoseLevelWentStale) {
  // Both tones fade 20 dB over a run of space bits: the mark level, learnt before the fade and
  // not seen since, is ten times too high, so the level-weighted decision reads the faded mark
  // that follows as space. The plain comparison of the envelopes has no level to go stale.
  GaussianNoise rng(19), bitsRng(23);
  KeyedLine line;
  for (int i = 0; i < 100; ++i) line.Add(bitsRng.Uniform() < 0.5 ? 1 : -1, 1.0, 1.0, rng);
  line.Add(1, 1.0, 1.0, rng);
  for (int i = 1; i <= 6; ++i) {
    const double a = std::pow(0.1, i / 6.0);
    line.Add(-1, a, a, rng);
  }
  const std::size_t markBit = line.bits.size();
  line.Add(1, 0.1, 0.1, rng);
  auto readsMark = [&](bool plain) {
    LevelTracker tracker;
    tracker.Configure(kBit, int(kBit), 8, 1.5);
    LevelDecisions y;
    for (std::size_t i = 0; i < (markBit + 1) * std::size_t(kBit); ++i)
      y = tracker.Decide(Amplitudes(line.energies[i]));
    return (plain ? y.plain : y.fast) > 0;
  };
  EXPECT_TRUE(readsMark(true));
  EXPECT_FALSE(readsMark(false)) << "the level-weighted decision no longer shows the fault this guards";
}

// The squelch fed by the real tone detector: noise alone, a steady carrier between the tones,
// and a keyed signal in noise.
bool SquelchOpensFor(const std::function<cplx(int, GaussianNoise&)>& input) {
  const double rate = 727, baud = 45.45;
  const int length = static_cast<int>(std::lround(rate / baud));
  ToneDetector detector;
  detector.Configure(rate, -85, 85, length);
  Squelch squelch;
  squelch.Configure(3, rate / baud, rate, -85, 85);
  GaussianNoise rng(17);
  int openCount = 0;
  const int n = 30000;
  for (int i = 0; i < n; ++i) {
    const cplx z = input(i, rng);
    squelch.Band(z);
    squelch.Update(detector.Push(z));
    if (i > n / 3) openCount += squelch.open();
  }
  return openCount > n / 2;
}

TEST(Squelch, OpensForAKeyedSignalOnly) {
  const double rate = 727, baud = 45.45;
  // Noise alone.
  EXPECT_FALSE(SquelchOpensFor([](int, GaussianNoise& rng) { return Noise(rng, 1); }));
  // A carrier right between the tones, in noise.
  EXPECT_FALSE(SquelchOpensFor([](int, GaussianNoise& rng) { return cplx(3, 0) + Noise(rng, 1); }));
  // Keyed random bits on the two tones, about 12 dB above the noise in a tone filter (-6 dB
  // in 3 kHz).
  GaussianNoise bitsRng(19);
  int bit = 1;
  double phase = 0;
  EXPECT_TRUE(SquelchOpensFor([&](int i, GaussianNoise& rng) {
    if (i % static_cast<int>(rate / baud) == 0) bit = bitsRng.Uniform() < 0.5 ? 1 : -1;
    phase += 2 * std::numbers::pi * (bit > 0 ? -85 : 85) / rate;
    return std::polar(1.0, phase) + Noise(rng, 1);
  }));
}

// A keyed signal of its own: random bits on tones `lowHz` and `lowHz + 170` of the baseband,
// `amplitude` high.
struct Keyed {
  double lowHz, amplitude;
  GaussianNoise bits;
  int bit = 1;
  double phase = 0;
  cplx Next(int i) {
    const double rate = 727, baud = 45.45;
    if (i % static_cast<int>(rate / baud) == 0) bit = bits.Uniform() < 0.5 ? 1 : -1;
    phase += 2 * std::numbers::pi * (bit > 0 ? lowHz : lowHz + 170) / rate;
    return std::polar(amplitude, phase);
  }
};

TEST(Squelch, JudgesTheNoiseWhereTheTonesAreNotBesideThem) {
  // A station 250 Hz below the receiver's mark and 20 dB above the wanted one fills the
  // baseband with power, but not the tone filters nor the noise filter between them: the
  // wanted signal (12 dB above the noise in a tone filter) still opens the squelch, and the
  // strong station alone does not.
  Keyed wanted{-85, 1.0, GaussianNoise(19)};
  Keyed strong{-85 - 250, 10.0, GaussianNoise(23)};
  EXPECT_TRUE(
      SquelchOpensFor([&](int i, GaussianNoise& rng) { return wanted.Next(i) + strong.Next(i) + Noise(rng, 1); }));
  Keyed alone{-85 - 250, 10.0, GaussianNoise(29)};
  EXPECT_FALSE(SquelchOpensFor([&](int i, GaussianNoise& rng) { return alone.Next(i) + Noise(rng, 1); }));
}

FramedCharacter Char(std::uint8_t code, double start, double confidence) { return {code, start, confidence}; }

TEST(Diversity, TakesTheBetterOfTwoFramingsInOrder) {
  Diversity merge;
  merge.Configure(2, 60, 0.0);
  // Branch 0 and 1 frame the same three characters a little apart in time, with different
  // confidence; branch 1 also frames one the other missed, and branch 0 one from noise.
  merge.Add(0, Char(1, 100, 0.9));
  merge.Add(0, Char(2, 220, 0.1));
  merge.Add(0, Char(9, 270, -0.2));
  merge.Add(0, Char(3, 340, 0.8));
  merge.Add(1, Char(1, 103, 0.5));
  merge.Add(1, Char(12, 218, 0.7));
  merge.Add(1, Char(3, 338, 0.6));
  merge.Add(1, Char(4, 460, 0.5));
  std::vector<FramedCharacter> out;
  merge.Release(1e9, out);
  std::vector<std::uint8_t> codes;
  for (const auto& c : out) codes.push_back(c.code);
  EXPECT_EQ(codes, (std::vector<std::uint8_t>{1, 12, 3, 4}));
}

TEST(Diversity, WaitsUntilTheOtherFramerHasHadItsSay) {
  Diversity merge;
  merge.Configure(2, 60, 0.0);
  std::vector<FramedCharacter> out;
  merge.Add(0, Char(5, 1000, 0.4));
  merge.Release(1000, out);  // the other framer may still frame this character
  EXPECT_TRUE(out.empty());
  merge.Add(1, Char(6, 1010, 0.9));
  merge.Release(1100, out);
  ASSERT_EQ(out.size(), 1u);
  EXPECT_EQ(out[0].code, 6);
  EXPECT_FALSE(merge.pending());
}

TEST(Diversity, ThreeFramersGoWithTheCodeTheirConfidenceBacks) {
  // Each case: three framings of one character (code, confidence) and the code that goes out.
  struct Case {
    const char* what;
    std::uint8_t codes[3];
    double confidence[3];
    std::uint8_t expected;
  };
  const Case cases[] = {
      {"all agree", {7, 7, 7}, {0.9, 0.8, 0.7}, 7},
      {"two agree clearly", {7, 7, 9}, {0.5, 0.6, 0.8}, 7},
      {"two agree on a guess, the third is sure", {7, 7, 9}, {0.02, 0.1, 0.35}, 9},
      {"two agree reading wrong side, the third is sure", {7, 7, 9}, {-0.04, 0.3, 0.35}, 9},
      {"all differ", {1, 2, 3}, {0.2, 0.6, 0.4}, 2},
      {"all read wrong side", {1, 2, 2}, {-0.1, -0.3, -0.2}, 1},
  };
  for (const Case& c : cases) {
    Diversity merge;
    merge.Configure(3, 60, -0.5);
    for (int b = 0; b < 3; ++b) merge.Add(b, Char(c.codes[b], 100 + 3 * b, c.confidence[b]));
    std::vector<FramedCharacter> out;
    merge.Release(1e9, out);
    ASSERT_EQ(out.size(), 1u) << c.what;
    EXPECT_EQ(out[0].code, c.expected) << c.what;
  }
}

TEST(Diversity, ALoneFramingWaitsForEveryOtherFramer) {
  Diversity merge;
  merge.Configure(3, 60, 0.0);
  std::vector<FramedCharacter> out;
  merge.Add(0, Char(5, 1000, 0.4));
  merge.Add(1, Char(5, 1004, 0.5));
  merge.Release(1000, out);  // the third framer may still frame this character
  EXPECT_TRUE(out.empty());
  merge.Release(1100, out);
  ASSERT_EQ(out.size(), 1u);
  EXPECT_EQ(out[0].code, 5);
  EXPECT_FALSE(merge.pending());
}

}  // namespace
}  // namespace modem::layers
