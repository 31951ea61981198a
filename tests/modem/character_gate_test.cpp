// The character gate on its own: characters offered as the merge would settle them, with the
// squelch and the frequency correction driven by hand, decision by decision.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "modem/demod_layers.h"

namespace modem::layers {
namespace {

constexpr double kFrame = 120;  // decisions a character takes (7.5 bits of 16)
constexpr int kFilter = 16;
constexpr double kBaud = 45.45;

// A gate and what came out of it; time moves on only through `Run`.
struct Gate {
  explicit Gate(bool awaitCorrection, bool squelchWaits = true) {
    gate.Configure(kFrame, kFilter, kBaud, awaitCorrection, squelchWaits);
  }
  // Moves on to decision `until` with the squelch open or shut and the keying measured so (a
  // signal well above the noise unless told).
  void Run(long long until, bool open, double keyed = 3.0) {
    while (gate.decisions() < until) gate.Decision(open, 0, keyed, out);
  }
  void Offer(std::uint8_t code, double start, double confidence = 1) { gate.Offer({code, start, confidence}, out); }
  CharacterGate gate;
  std::vector<std::uint8_t> out;
};

using Codes = std::vector<std::uint8_t>;

TEST(CharacterGate, HeldUntilTheCorrectionsFirstEstimateAndGoneIfItMovesFar) {
  for (const bool settling : {false, true}) {
    Gate g(true);
    g.Run(1000, true);
    g.Offer(1, 700);
    g.Offer(2, 820);
    g.gate.Correction(0, false, false, g.out);  // an analysis before the estimate holds on
    EXPECT_TRUE(g.out.empty());
    g.gate.Correction(0, true, settling, g.out);
    EXPECT_EQ(g.out, settling ? Codes{} : Codes({1, 2})) << "settling " << settling;
    // Once settled, characters go straight through.
    g.gate.Correction(0, true, false, g.out);
    g.Offer(3, 950);
    EXPECT_EQ(g.out.back(), 3) << "settling " << settling;
  }
}

TEST(CharacterGate, WithoutTheCorrectionNothingIsHeld) {
  Gate g(false);
  g.Run(1000, true);
  g.Offer(7, 700);
  EXPECT_EQ(g.out, Codes{7});
}

TEST(CharacterGate, CharactersWhileTheSquelchIsShutWaitForItToOpen) {
  struct Case {
    const char* name;
    double confidence;
    long long opensAfterEnd;  // decisions after the character's end (its start + frame + filter)
    bool out;
  };
  for (const Case& c : {Case{"opens soon, clear", 0.9, 60, true}, Case{"opens soon, unclear", 0.5, 60, false},
                        Case{"opens too late", 0.9, 400, false}, Case{"never opens", 0.9, 100000, false}}) {
    Gate g(false);
    const double start = 800;
    const auto end = static_cast<long long>(start + kFrame + kFilter);
    g.Run(end, false);
    g.Offer(9, start, c.confidence);
    EXPECT_TRUE(g.out.empty()) << c.name;
    g.Run(end + c.opensAfterEnd, false);
    g.Run(end + c.opensAfterEnd + 10, true);
    EXPECT_EQ(g.out, c.out ? Codes{9} : Codes{}) << c.name;
  }
}

TEST(CharacterGate, ACharacterBegunBeforeTheSquelchOpenedWaitsAndKeepsItsPlace) {
  Gate g(false);
  g.Run(850, false);
  g.Run(1200, true);
  g.Offer(1, 800, 0.9);  // begun while shut: waits, goes out at the next decision
  EXPECT_TRUE(g.out.empty());
  g.Run(1201, true);  // the squelch as it was: the decision alone lets it out
  EXPECT_EQ(g.out, Codes{1});
  g.Offer(2, 920);  // wholly while open: goes out at once
  EXPECT_EQ(g.out, Codes({1, 2}));
  g.Offer(4, 790, 0.9);  // waits ...
  g.Offer(5, 930);       // ... and goes out before one wholly while open
  EXPECT_EQ(g.out, Codes({1, 2, 4, 5}));
  g.Offer(3, 760, 0.5);  // begun while shut and unclear: noise framed into the first mark
  g.Run(1202, true);
  EXPECT_EQ(g.out, Codes({1, 2, 4, 5}));
}

// The squelch opens a little after the tones rose (both tones keyed confirms them) and says how
// far back its opening dates: an unclear character framed wholly after that point goes out as
// if the squelch had been open, one begun before it still waits and is dropped, and no opening
// dates back over the change before it.
TEST(CharacterGate, AnOpeningDatedBackLetsOutWhatItCovers) {
  struct Case {
    const char* name;
    long long openedAgo;  // as the squelch says when it opens, at decision 1100
    double start;         // the character's, unclear (confidence 0.3)
    bool out;
  };
  for (const Case& c :
       {Case{"covered", 150, 960, true}, Case{"not dated back", 0, 960, false},
        Case{"begun before the rise", 150, 930, false}, Case{"not over the close before it", 400, 700, false}}) {
    Gate g(false);
    g.Run(800, true);
    g.Run(1000, false);  // shut at decision 800
    g.Run(1099, false);
    g.Offer(5, c.start, 0.3);
    g.gate.Decision(true, c.openedAgo, 3.0, g.out);
    // Dated back 400, the opening would lie at 700, before the close: it is kept after the close,
    // and a character across the close is not covered.
    g.Run(1200, true);
    EXPECT_EQ(g.out, c.out ? Codes{5} : Codes{}) << c.name;
  }
}

// The squelch still open after a station has ended: a character framed from the noise then, its
// tones under the squelch's level, waits for one above it and is dropped when none comes; in a
// fade the keying comes back and the faint character goes out before the next. Only the
// character's own decisions count.
TEST(CharacterGate, FaintCharactersWaitForTheKeyingToComeBack) {
  struct Case {
    const char* name;
    double keyed;      // over the first character
    double nextAfter;  // the next character, above the level, starts this many frames after it
    Codes out;
  };
  for (const Case& c : {Case{"above the level", 1.5, 100, {1}}, Case{"station ended", 0.4, 100, {}},
                        Case{"fade", 0.4, 2, {1, 2}}, Case{"fade too long", 0.4, 7, {2}}}) {
    for (const bool squelchWaits : {true, false}) {
      Gate g(false, squelchWaits);
      const double start = 1000;
      const auto end = static_cast<long long>(start + kFrame + kFilter);
      g.Run(static_cast<long long>(start), true);
      g.Run(end, true, c.keyed);
      g.Run(end + 200, true);  // the keying after the character is no part of it
      g.Offer(1, start);
      const double next = start + c.nextAfter * kFrame;
      if (c.nextAfter < 50) {
        g.Run(static_cast<long long>(next + 2 * kFrame), true);
        g.Offer(2, next);
      }
      g.Run(static_cast<long long>(start + 10 * kFrame), true);
      const Codes all = c.nextAfter < 50 ? Codes{1, 2} : Codes{1};
      EXPECT_EQ(g.out, squelchWaits ? c.out : all) << c.name << (squelchWaits ? "" : ", squelch off");
    }
  }
}

// A station in a fade for eight characters: its tones under the squelch's level, or the
// squelch shut as well, and each character unclear. The sender keyed on if the fade's
// characters follow the ones before it a whole character apart, and a character soon after the
// fade follows them: then they all go out, in order. Characters framed from noise, or a
// station that starts where another ended, fall anywhere.
TEST(CharacterGate, AFadesCharactersGoOutWhenTheKeyingWentOnThroughIt) {
  struct Case {
    const char* name;
    bool shut;          // the squelch shuts for the fade, else only the keying falls
    double fadeKeyed;   // the keying measured in the fade (under 1: under the squelch's level)
    double fadeOffset;  // decisions each fade character lies off the sender's step,
    int inStepEvery;    // ... but every this many, which lie on it
    double nextOffset;  // decisions the first one after the fade lies off it
    bool backInStep;    // the second one after the fade lies on the sender's step again
    double fadeFrames;  // how long the fade lasts, characters
    Codes out;
  };
  const Codes all{1, 2, 3, 10, 11, 12, 13, 14, 15, 16, 17, 20, 21};
  const Codes none{1, 2, 3, 20, 21};
  for (const Case& c : {Case{"keyed on, faint", false, 0.4, 0, 1, 0, false, 8, all},
                        Case{"keyed on, shut", true, 0.4, 0, 1, 0, false, 8, all},
                        Case{"keyed on, shut above the level", true, 1.5, 0, 1, 0, false, 8, all},
                        Case{"a little off the step", true, 0.4, 6, 100, 0, false, 8, all},
                        // The fade's characters fill a third of it: too many in step to be chance.
                        Case{"keyed on, a long fade", true, 0.4, 0, 1, 0, false, 24, all},
                        Case{"keyed on, a long fade above the level", true, 1.5, 0, 1, 0, false, 24, all},
                        // The station came back up framed out of step for a character.
                        Case{"keyed on, framed back in step", true, 1.5, 0, 1, 50, true, 8, all},
                        Case{"noise in the fade", true, 0.4, 40, 100, 0, false, 8, none},
                        Case{"noise, now and then in step", true, 0.4, 40, 4, 0, false, 8, none},
                        Case{"noise above the level", true, 1.5, 40, 100, 0, false, 8, none},
                        Case{"another station after", true, 0.4, 0, 1, 50, false, 8, none},
                        Case{"another station after, above the level", true, 1.5, 0, 1, 50, false, 8, none},
                        Case{"shut too long", true, 0.4, 0, 1, 0, false, 48, none},
                        Case{"shut too long, above the level", true, 1.5, 0, 1, 0, false, 48, none}}) {
    Gate g(false);
    double start = 1000;
    auto character = [&](std::uint8_t code, double confidence, bool open, double keyed) {
      g.Run(static_cast<long long>(start + kFrame + kFilter), open, keyed);
      g.Offer(code, start, confidence);
      start += kFrame;
    };
    g.Run(static_cast<long long>(start), true);
    for (std::uint8_t code = 1; code <= 3; ++code) character(code, 1, true, 3.0);
    const double fadeEnd = start + c.fadeFrames * kFrame;
    for (std::uint8_t code = 10; code < 18; ++code) {
      const double off = (code - 10) % c.inStepEvery == 0 ? 0.0 : c.fadeOffset;
      start += off;
      character(code, 0.3, !c.shut, c.fadeKeyed);
      start -= off;
    }
    g.Run(static_cast<long long>(fadeEnd), !c.shut, c.fadeKeyed);
    start = fadeEnd + c.nextOffset;
    character(20, 1, true, 3.0);
    if (c.backInStep) start -= c.nextOffset;
    character(21, 1, true, 3.0);
    g.Run(static_cast<long long>(start + 10 * kFrame), true);
    EXPECT_EQ(g.out, c.out) << c.name;
  }
}

// A fade's characters are judged in step with the keying across many character periods, so the
// sender's period must be known to far better than a step: it is measured over the whole run
// of characters back to back, in which each one framed a little early or late counts for
// little, the last one before the fade too.
TEST(CharacterGate, TheSendersPeriodIsMeasuredOverTheRunOfCharacters) {
  Gate g(false);
  const double first = 1000;
  auto at = [&](int k) { return first + k * kFrame; };
  auto character = [&](std::uint8_t code, double start, double confidence, bool open, double keyed) {
    g.Run(static_cast<long long>(start + kFrame + kFilter), open, keyed);
    g.Offer(code, start, confidence);
  };
  g.Run(static_cast<long long>(first), true);
  // Twenty characters framed up to three decisions off the sender's step, the last late.
  const double jitter[20] = {0, 2, -2, 1, -1, 3, -3, 0, 2, -1, 1, -2, 0, 3, -3, 2, -1, 1, 0, 3};
  Codes expected;
  for (int k = 0; k < 20; ++k) {
    character(static_cast<std::uint8_t>(k + 1), at(k) + jitter[k], 1, true, 3.0);
    expected.push_back(static_cast<std::uint8_t>(k + 1));
  }
  // A fade of 24 characters, the squelch shut: eight framed on the step, then none.
  for (int k = 20; k < 28; ++k) {
    character(static_cast<std::uint8_t>(k + 1), at(k), 0.3, false, 0.4);
    expected.push_back(static_cast<std::uint8_t>(k + 1));
  }
  g.Run(static_cast<long long>(at(44)), false, 0.4);
  for (int k = 44; k < 46; ++k) {
    character(static_cast<std::uint8_t>(k + 1), at(k), 1, true, 3.0);
    expected.push_back(static_cast<std::uint8_t>(k + 1));
  }
  g.Run(static_cast<long long>(at(56)), true);
  EXPECT_EQ(g.out, expected);
}

TEST(CharacterGate, WithTheSquelchOffNothingWaits) {
  Gate g(false, false);
  g.Run(1000, false);
  g.Offer(4, 700, 0.1);
  EXPECT_EQ(g.out, Codes{4});
}

TEST(CharacterGate, CharactersFramedAcrossAStepOfTheCorrectionAreDropped) {
  struct Case {
    double stepHz;  // how far the correction moves at decision 2000
    double start;
    bool out;
  };
  // A step beyond a tenth of the baud rate drops what its filters were judging across it.
  for (const Case& c : {Case{10, 1900, false}, Case{-10, 1880, false}, Case{10, 2100, true}, Case{10, 1700, true},
                        Case{3, 1900, true}}) {
    Gate g(true);
    g.Run(100, true);
    g.gate.Correction(0, true, false, g.out);
    g.Run(2000, true);
    g.gate.Correction(c.stepHz, true, false, g.out);
    g.Run(2400, true);
    g.Offer(5, c.start);
    EXPECT_EQ(g.out, c.out ? Codes{5} : Codes{}) << "step " << c.stepHz << " Hz, start " << c.start;
  }
}

TEST(CharacterGate, FlushLetsHeldCharactersOutWhereTheSquelchIsOpen) {
  for (const bool open : {true, false}) {
    Gate g(true);
    g.Run(600, open);
    g.Offer(6, 300, 0.9);
    EXPECT_TRUE(g.out.empty());
    g.gate.Flush(g.out);
    EXPECT_EQ(g.out, open ? Codes{6} : Codes{}) << "squelch open " << open;
  }
}

}  // namespace
}  // namespace modem::layers
