// The afsk unit's receiver as the terminal meets it: a WAV recording played in at its own speed,
// the tuning it reports, and the operator's keys (jump, reverse, shift, mark, AFC, squelch,
// search) bringing clean copy from the next character on.
#include "afsk/receiver.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "../modem/band.h"
#include "../modem/loopback.h"
#include "afsk/afsk_device.h"
#include "host/audio.h"
#include "host/testing.h"
#include "modem/ita2.h"
#include "modem/modem.h"
#include "platform/clock.h"
#include "platform/loop_device.h"
#include "platform/serial.h"
#include "platform/tuning.h"
#include "sim/channel.h"

namespace {

using modem::testing::Errors;
using platform::TuningCommand;

constexpr double kRate = 8000;
constexpr double kLeadSeconds = 1.0;
// One 45.45-baud Baudot character: start, five data bits, 1.5 stop bits.
constexpr double kCharSeconds = 7.5 / 45.45;

std::vector<std::uint8_t> Baudot(const std::string& text) {
  std::vector<std::uint8_t> codes;
  modem::ita2::Encoder encoder;
  for (char c : text) encoder.Add(c, codes);
  return codes;
}

const std::vector<std::uint8_t>& Text() {
  static const auto codes = Baudot(
      "RYRYRYRY CQ CQ CQ DE W1AW W1AW W1AW K\n"
      "THE QUICK BROWN FOX JUMPS OVER THE LAZY DOG 0123456789 TIMES\n"
      "NOW IS THE TIME FOR ALL GOOD MEN TO COME TO THE AID OF THE PARTY\n");
  return codes;
}

std::string TempPath(const std::string& name) {
  const char* dir = std::getenv("TMPDIR");
  return std::string(dir ? dir : "/tmp") + "/afsk_rx_" + std::to_string(host::testing::ProcessId()) + "_" + name;
}

modem::Frame Baudot4545() { return modem::Frame{45.45, 5, 1.5, modem::Parity::None, false}; }

// `codes` sent on `tones` after a second of mark, with white noise `snrDb` below the signal in
// 3 kHz (none when not given), written as a WAV file.
void WriteSignal(const std::string& path, const modem::Tones& tones, const std::vector<std::uint8_t>& codes,
                 std::optional<double> snrDb, std::uint64_t seed = 3, double rate = kRate) {
  modem::Modulator mod(rate, tones);
  mod.SetFrame(Baudot4545());
  std::vector<float> audio;
  mod.KeyUp(audio);
  mod.Mark(kLeadSeconds, audio);
  for (std::uint8_t c : codes) mod.Character(c, audio);
  mod.Mark(0.5, audio);
  mod.KeyDown(audio);
  for (float& s : audio) s *= 0.3f;
  if (snrDb) sim::AddNoise(audio, sim::NoiseVarianceForSnr(sim::Power(audio), *snrDb, rate), seed);
  host::OpenAudioSink(path, rate)->Write(audio.data(), audio.size());
}

void WriteNoise(const std::string& path, double seconds) {
  std::vector<float> audio(static_cast<std::size_t>(seconds * kRate), 0.0f);
  sim::AddNoise(audio, 0.01, 7);
  host::OpenAudioSink(path, kRate)->Write(audio.data(), audio.size());
}

class ReceiverTest : public ::testing::Test {
 protected:
  void TearDown() override {
    device.reset();
    std::filesystem::remove(in);
    std::filesystem::remove(out);
  }

  // The unit on the recording, programmed as `tones` and `demod` say.
  platform::TuningControl& Open(const modem::Tones& tones = {}, const modem::DemodulatorOptions& demod = {},
                                bool search = false) {
    afsk::AfskOptions o;
    o.audioIn = in;
    o.audioOut = out;
    o.outputRate = 8000;
    o.tones = tones;
    o.demod = demod;
    o.search = search;
    device = std::make_unique<afsk::AfskDevice>(o, time);
    device->Open();
    platform::LineSettings s;
    // What the terminal programs for "45.5": 46 baud, divisor 2504 of the 1.8432 MHz clock.
    s.baud = 1843200.0 / 16 / 2504;
    s.dataBits = 5;
    s.stopBits = 1.5;
    device->Configure(s);
    device->SetKeyingLines(0, platform::uart::kMcrRts);
    return *device->Tuning();
  }

  // Steps the simulated clock in 5 ms passes, as the main loop services the device, until
  // `seconds` into the recording.
  void RunUntil(double seconds) {
    while (static_cast<double>(elapsedMs) < seconds * 1000) {
      time.Advance(5);
      elapsedMs += 5;
      device->Service(driver);
    }
  }

  std::vector<std::uint8_t> Received() {
    std::vector<std::uint8_t> got;
    while (driver.BytesWaiting()) got.push_back(driver.ReadByte());
    return got;
  }

  // How many characters of `Text()` had begun `seconds` into the recording.
  static std::size_t SentBy(double seconds) {
    const double n = std::ceil((seconds - kLeadSeconds) / kCharSeconds);
    return static_cast<std::size_t>(std::clamp(n, 0.0, double(Text().size())));
  }

  std::string in = TempPath("in.wav"), out = TempPath("out.wav");
  platform::SimTime time;
  std::int64_t elapsedMs = 0;
  platform::Uart8250 uart{0x3F8, 1843200};
  platform::SerialDriver driver{"COM1", uart};
  std::unique_ptr<afsk::AfskDevice> device;
};

// Everything received after a key, but for the character on the air when it was pressed, is
// the rest of the text exactly.
void ExpectCleanFrom(const std::vector<std::uint8_t>& after, std::size_t firstWhole) {
  const auto& sent = Text();
  ASSERT_FALSE(after.empty());
  const std::vector<std::uint8_t> copy(after.begin() + 1, after.end());
  const std::size_t expected = sent.size() - firstWhole;
  ASSERT_GE(copy.size(), expected) << "characters lost after the key";
  EXPECT_EQ(copy, std::vector<std::uint8_t>(sent.end() - static_cast<std::ptrdiff_t>(copy.size()), sent.end()));
}

struct KeyCase {
  const char* name;
  modem::Tones sent;                // how the station is heard
  modem::DemodulatorOptions demod;  // the receiver as programmed (tones at 2125/170)
  std::vector<TuningCommand> keys;
  // Before the keys: the copy is garbled; the receiver counts itself locked (on a signal the
  // wrong way round it is; hearing one tone of a wider shift it is not).
  bool garbledBefore;
  bool lockedBefore;
  double markAfterHz;  // where the receiver listens afterwards (mark as on the air)
  double offsetHz;     // the signal's distance from the programmed tones
};

void PrintTo(const KeyCase& c, std::ostream* os) { *os << c.name; }

modem::DemodulatorOptions NoAfc() {
  modem::DemodulatorOptions o;
  o.afc = false;
  return o;
}

class ReceiveKeys : public ReceiverTest, public ::testing::WithParamInterface<KeyCase> {};

TEST_P(ReceiveKeys, BringCleanCopyFromTheNextCharacter) {
  const KeyCase& c = GetParam();
  WriteSignal(in, c.sent, Text(), 15);
  platform::TuningControl& tuning = Open({}, c.demod);
  constexpr double kKeySeconds = 5.0;
  RunUntil(kKeySeconds);
  const auto before = Received();
  const std::vector<std::uint8_t> sentBefore(Text().begin(),
                                             Text().begin() + static_cast<std::ptrdiff_t>(SentBy(kKeySeconds)));
  if (c.garbledBefore) {
    EXPECT_GT(Errors(before, sentBefore), sentBefore.size() / 3) << "copy was not garbled to begin with";
  }
  EXPECT_EQ(tuning.Tuning().locked, c.lockedBefore);

  for (TuningCommand k : c.keys) tuning.Tune(k);
  RunUntil(kLeadSeconds + double(Text().size()) * kCharSeconds + 2);
  ExpectCleanFrom(Received(), SentBy(kKeySeconds));

  const platform::TuningView v = tuning.Tuning();
  EXPECT_TRUE(v.locked);
  EXPECT_NEAR(v.markHz, c.markAfterHz, 8);
  ASSERT_TRUE(v.offsetHz.has_value());
  EXPECT_NEAR(*v.offsetHz, c.offsetHz, 8);
}

INSTANTIATE_TEST_SUITE_P(
    Signals, ReceiveKeys,
    ::testing::Values(
        KeyCase{"Mistuned150Jump", {2275, 170, false}, {}, {TuningCommand::kJumpToStrongest}, true, false, 2275, 150},
        KeyCase{
            "MistunedDown400Jump", {1725, 170, false}, {}, {TuningCommand::kJumpToStrongest}, true, false, 1725, -400},
        KeyCase{"ReversedReverseKey", {2125, 170, true}, {}, {TuningCommand::kReverse}, true, true, 2295, 0},
        // The mark tone alone is copied at a wrong shift, with a few dB less to spare; the key
        // must not lose a character in changing over.
        KeyCase{"Shift850ShiftKeyTwice",
                {2125, 850, false},
                {},
                {TuningCommand::kNextShift, TuningCommand::kNextShift},
                false,
                false,
                2125,
                0},
        KeyCase{"Shift425ShiftKeyOnce", {2125, 425, false}, {}, {TuningCommand::kNextShift}, false, false, 2125, 0},
        KeyCase{"Off60WithoutAfcMarkUpSixSteps",
                {2185, 170, false},
                NoAfc(),
                std::vector<TuningCommand>(6, TuningCommand::kMarkUp),
                true,
                false,
                2185,
                60},
        KeyCase{"Off60AfcTurnedOn", {2185, 170, false}, NoAfc(), {TuningCommand::kAfc}, true, false, 2185, 60}),
    [](const ::testing::TestParamInfo<KeyCase>& param) { return std::string(param.param.name); });

// The receiver works at one rate: a recording at any sound card's rate gives the copy and the
// readout that one at 8 kHz gives.
TEST_F(ReceiverTest, EveryRateGivesTheSameCopyAndReadout) {
  modem::Tones mistuned;
  mistuned.markHz += 40;
  for (double rate : {8000.0, 11025.0, 44100.0, 48000.0, 96000.0}) {
    SCOPED_TRACE(rate);
    WriteSignal(in, mistuned, Text(), 10, 3, rate);
    platform::TuningControl& tuning = Open();
    elapsedMs = 0;
    RunUntil(kLeadSeconds + 4);
    const platform::TuningView view = tuning.Tuning();
    EXPECT_TRUE(view.locked);
    EXPECT_NEAR(view.offsetHz.value_or(0), 40, 5);
    EXPECT_NEAR(view.markHz, 2165, 5);
    EXPECT_NEAR(view.snrDb, 10, 3);
    RunUntil(kLeadSeconds + double(Text().size()) * kCharSeconds + 2);
    auto got = Received();
    EXPECT_EQ(got, Text());
    device.reset();
  }
}

// Before any key, the readout says where the mistuned station is.
TEST_F(ReceiverTest, ReadoutShowsAMistunedSignalsOffsetBeforeAnyKey) {
  WriteSignal(in, {2275, 170, false}, Text(), 15);
  platform::TuningControl& tuning = Open();
  RunUntil(4);
  const platform::TuningView v = tuning.Tuning();
  EXPECT_FALSE(v.locked);
  ASSERT_TRUE(v.offsetHz.has_value());
  EXPECT_NEAR(*v.offsetHz, 150, 8);
  // The receiver still listens where it was told to (within what the correction follows).
  EXPECT_NEAR(v.markHz, 2125, 80);
}

TEST_F(ReceiverTest, SearchingFindsAFarSignalByItself) {
  WriteSignal(in, {1445, 170, false}, Text(), 15);
  platform::TuningControl& tuning = Open({}, {}, true);
  RunUntil(kLeadSeconds + double(Text().size()) * kCharSeconds + 2);
  const auto copy = Received();
  // Found within seconds, and what was sent before it was found is delivered then: the whole
  // text but for the first few characters.
  ASSERT_GE(copy.size(), Text().size() - 4);
  EXPECT_EQ(Errors(std::vector<std::uint8_t>(copy.end() - static_cast<std::ptrdiff_t>(Text().size() - 4), copy.end()),
                   std::vector<std::uint8_t>(Text().begin() + 4, Text().end())),
            0u);
  const platform::TuningView v = tuning.Tuning();
  EXPECT_TRUE(v.locked);
  EXPECT_NEAR(v.markHz, 1445, 8);
  EXPECT_TRUE(v.search);
}

TEST_F(ReceiverTest, WithoutSearchingAFarSignalIsNotFollowed) {
  WriteSignal(in, {1445, 170, false}, Text(), 15);
  platform::TuningControl& tuning = Open();
  RunUntil(kLeadSeconds + double(Text().size()) * kCharSeconds + 2);
  EXPECT_GT(Errors(Received(), Text()), Text().size() / 2);
  EXPECT_NEAR(tuning.Tuning().markHz, 2125, 80);
}

// The search key turns searching on while running.
TEST_F(ReceiverTest, SearchKeyStartsSearching) {
  WriteSignal(in, {1445, 170, false}, Text(), 15);
  platform::TuningControl& tuning = Open();
  RunUntil(3);
  tuning.Tune(TuningCommand::kSearch);
  EXPECT_TRUE(tuning.Tuning().search);
  RunUntil(kLeadSeconds + double(Text().size()) * kCharSeconds + 2);
  EXPECT_NEAR(tuning.Tuning().markHz, 1445, 8);
  EXPECT_TRUE(tuning.Tuning().locked);
}

// Locked on the programmed signal, searching does not wander off to a stronger one.
TEST_F(ReceiverTest, JumpWithTheSignalAlreadyTunedChangesNothing) {
  WriteSignal(in, {2125, 170, false}, Text(), 15);
  platform::TuningControl& tuning = Open({}, {}, true);
  RunUntil(4);
  tuning.Tune(TuningCommand::kJumpToStrongest);
  RunUntil(kLeadSeconds + double(Text().size()) * kCharSeconds + 2);
  EXPECT_EQ(Received(), Text());
  EXPECT_NEAR(tuning.Tuning().markHz, 2125, 8);
}

// The band `stations` at `rate`, scaled well inside full scale, written as a WAV file.
void WriteBand(const std::string& path, const std::vector<modem::testing::Station>& stations, double rate = kRate) {
  std::vector<float> audio = modem::testing::MakeBand(stations, rate, 1).audio;
  float peak = 0;
  for (float v : audio) peak = std::max(peak, std::fabs(v));
  const float scale = peak > 0 ? std::min(0.15f, 0.9f / peak) : 0.15f;
  for (float& v : audio) v *= scale;
  host::OpenAudioSink(path, rate)->Write(audio.data(), audio.size());
}

// The codes `ttytu decode --raw` prints for `wav` at its own default speed (45.45 baud).
std::vector<std::uint8_t> TtytuDecode(const std::string& wav, const std::string& options) {
  const std::string command = std::string(TTYTU_PATH) + " decode --raw " + options + " " + wav + " 2>/dev/null";
  FILE* p = ::popen(command.c_str(), "r");
  std::vector<std::uint8_t> codes;
  if (p == nullptr) return codes;
  unsigned code = 0;
  while (std::fscanf(p, "%2x", &code) == 1) codes.push_back(static_cast<std::uint8_t>(code));
  ::pclose(p);
  return codes;
}

// The terminal's receiver and `ttytu decode` are one receiver: on the same recordings they
// deliver the same codes, one for one, searching or not.
TEST_F(ReceiverTest, DeliversWhatTtytuDecodeDelivers) {
  using modem::testing::Station;
  struct Case {
    const char* name;
    std::vector<Station> stations;
    double rate;
    bool search;
    modem::Tones programmed;
  };
  const Case cases[] = {
      {"mistuned 40 Hz, +10 dB", {{2165, 10, 0, 150, false, 1}}, kRate, false, {}},
      {"-6 dB at 48 kHz", {{2125, -6, 0, 150, false, 2}}, 48000, false, {}},
      {"searching, 170 Hz off", {{2295, 10, 0, 150, false, 3}}, kRate, true, {}},
      {"searching past a stronger 100-baud station",
       {{900, 0, 0, 150, false, 4}, {1800, 10, 0, 300, false, 5, {}, 100}},
       kRate,
       true,
       {2500, 170, false}},
      {"a station ending, then noise", {{2125, -3, 0, 60, false, 6}, {3000, -40, 20, 1, false, 7}}, kRate, false, {}},
      {"beside one 30 dB stronger 250 Hz above, keying on after it ends",
       {{2125, 10, 0, 150, false, 8}, {2375, 40, 0, 250, false, 9}},
       kRate,
       false,
       {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    WriteBand(in, c.stations, c.rate);
    Open(c.programmed, {}, c.search);
    elapsedMs = 0;
    RunUntil(60);
    const std::vector<std::uint8_t> terminal = Received();
    device.reset();
    EXPECT_GT(terminal.size(), 40u);
    const std::string programmed = " --mark " + std::to_string(c.programmed.markHz);
    EXPECT_EQ(terminal, TtytuDecode(in, (c.search ? "--search" : "") + programmed));
  }
}

// The jump goes to the station keyed at the programmed speed, past a stronger one at 100 baud.
TEST_F(ReceiverTest, JumpPassesAStrongerStationAtAnotherSpeed) {
  WriteBand(in, {{900, 0, 0, 150, false, 4}, {1800, 10, 0, 300, false, 5, {}, 100}});
  platform::TuningControl& tuning = Open({2500, 170, false});
  RunUntil(5);
  tuning.Tune(TuningCommand::kJumpToStrongest);
  RunUntil(30);
  const platform::TuningView v = tuning.Tuning();
  EXPECT_NEAR(v.markHz, 900, 8);
  EXPECT_TRUE(v.locked);
}

// A jump asked for as a mistuned station starts, before its keying can be judged, waits for the
// judgement and then goes there, delivering what the station sent from the start of its text.
TEST_F(ReceiverTest, JumpAskedAsAStationStartsWaitsForItsKeying) {
  for (double offset : {150.0, -400.0}) {
    SCOPED_TRACE(offset);
    WriteSignal(in, {2125 + offset, 170, false}, Text(), 10);
    platform::TuningControl& tuning = Open();
    elapsedMs = 0;
    RunUntil(kLeadSeconds - 0.5);
    tuning.Tune(TuningCommand::kJumpToStrongest);
    RunUntil(kLeadSeconds + double(Text().size()) * kCharSeconds + 2);
    const auto copy = Received();
    const platform::TuningView v = tuning.Tuning();
    EXPECT_TRUE(v.locked);
    EXPECT_NEAR(v.markHz, 2125 + offset, 8);
    // Whatever noise went out before the jump, the copy ends in the whole text.
    ASSERT_GE(copy.size(), Text().size());
    EXPECT_EQ(
        Errors(std::vector<std::uint8_t>(copy.end() - static_cast<std::ptrdiff_t>(Text().size()), copy.end()), Text()),
        0u);
    device.reset();
  }
}

// A jump asked for with nothing on the band is forgotten after a while: a station that comes on
// much later is not jumped to.
TEST_F(ReceiverTest, JumpAskedOnAnEmptyBandIsForgotten) {
  const std::vector<float> quiet(static_cast<std::size_t>(12 * kRate), 0.0f);
  std::vector<float> audio = quiet;
  modem::Modulator mod(kRate, {1725, 170, false});
  mod.SetFrame(Baudot4545());
  mod.KeyUp(audio);
  mod.Mark(kLeadSeconds, audio);
  for (std::uint8_t c : Text()) mod.Character(c, audio);
  mod.KeyDown(audio);
  for (float& s : audio) s *= 0.3f;
  sim::AddNoise(audio, 1e-4, 5);
  host::OpenAudioSink(in, kRate)->Write(audio.data(), audio.size());
  platform::TuningControl& tuning = Open();
  RunUntil(1);
  tuning.Tune(TuningCommand::kJumpToStrongest);
  RunUntil(12 + kLeadSeconds + double(Text().size()) * kCharSeconds + 1);
  EXPECT_NEAR(tuning.Tuning().markHz, 2125, 80);
  EXPECT_FALSE(tuning.Tuning().locked);
}

class SnrReadout : public ReceiverTest, public ::testing::WithParamInterface<double> {};

// The figure is the bench's: signal power over noise power in 3 kHz.
TEST_P(SnrReadout, AgreesWithTheNoiseAdded) {
  const double snr = GetParam();
  WriteSignal(in, {2125, 170, false}, Text(), snr, 11);
  platform::TuningControl& tuning = Open();
  RunUntil(6);
  EXPECT_NEAR(tuning.Tuning().snrDb, snr, 2.5);
}

INSTANTIATE_TEST_SUITE_P(Levels, SnrReadout, ::testing::Values(20.0, 10.0, 3.0, -3.0));

TEST_F(ReceiverTest, SpectrumShowsBothTonesOverTheNoise) {
  WriteSignal(in, {1500, 425, false}, Text(), 10);
  platform::TuningControl& tuning = Open({1500, 425, false});
  RunUntil(5);
  const platform::TuningView v = tuning.Tuning();
  ASSERT_FALSE(v.levelsDb.empty());
  EXPECT_LE(v.firstHz, 300);
  EXPECT_GE(v.firstHz + v.binHz * double(v.levelsDb.size() - 1), 3000 - v.binHz);
  auto level = [&](double hz) {
    const auto i = static_cast<std::size_t>(std::lround((hz - v.firstHz) / v.binHz));
    return v.levelsDb.at(i);
  };
  EXPECT_GT(level(1500), 15);
  EXPECT_GT(level(1925), 15);
  EXPECT_LT(level(1712), level(1500) - 10);
  EXPECT_LT(level(800), 6);
  EXPECT_LT(level(2600), 6);
  EXPECT_NEAR(v.markHz, 1500, 8);
  EXPECT_NEAR(v.spaceHz, 1925, 8);
  EXPECT_TRUE(v.locked);
}

TEST_F(ReceiverTest, NoiseAloneIsNotLockedAndHasNoOffset) {
  WriteNoise(in, 6);
  platform::TuningControl& tuning = Open();
  RunUntil(5);
  const platform::TuningView v = tuning.Tuning();
  EXPECT_FALSE(v.locked);
  EXPECT_FALSE(v.offsetHz.has_value());
  EXPECT_LT(v.snrDb, -5);
}

// Each key changes what it says in the readout, and only that.
TEST_F(ReceiverTest, KeysShowInTheReadout) {
  WriteNoise(in, 2);
  modem::DemodulatorOptions squelchOff;
  squelchOff.squelchDb = 0;  // the steps below start from off
  platform::TuningControl& tuning = Open({2125, 170, false}, squelchOff);
  RunUntil(1);
  struct Step {
    TuningCommand key;
    double mark, shift, squelch;
    bool reverse, afc, search;
  };
  const Step steps[] = {
      {TuningCommand::kMarkUp, 2135, 170, 0, false, true, false},
      {TuningCommand::kMarkUp, 2145, 170, 0, false, true, false},
      {TuningCommand::kMarkDown, 2135, 170, 0, false, true, false},
      {TuningCommand::kNextShift, 2135, 425, 0, false, true, false},
      {TuningCommand::kNextShift, 2135, 850, 0, false, true, false},
      {TuningCommand::kNextShift, 2135, 170, 0, false, true, false},
      {TuningCommand::kReverse, 2135 + 170, 170, 0, true, true, false},
      {TuningCommand::kReverse, 2135, 170, 0, false, true, false},
      {TuningCommand::kSquelchDown, 2135, 170, 0, false, true, false},  // not below off
      {TuningCommand::kSquelchUp, 2135, 170, 1, false, true, false},
      {TuningCommand::kSquelchUp, 2135, 170, 2, false, true, false},
      {TuningCommand::kSquelchDown, 2135, 170, 1, false, true, false},
      {TuningCommand::kAfc, 2135, 170, 1, false, false, false},
      {TuningCommand::kSearch, 2135, 170, 1, false, false, true},
      {TuningCommand::kSearch, 2135, 170, 1, false, false, false},
      {TuningCommand::kAfc, 2135, 170, 1, false, true, false},
  };
  int n = 0;
  for (const Step& s : steps) {
    tuning.Tune(s.key);
    const platform::TuningView v = tuning.Tuning();
    SCOPED_TRACE(n++);
    // The correction follows nothing in noise; without it the tones are exact.
    EXPECT_NEAR(v.markHz, s.mark, v.afc ? 80 : 0.01);
    EXPECT_NEAR(v.spaceHz - v.markHz, s.reverse ? -s.shift : s.shift, 0.01);
    EXPECT_EQ(v.shiftHz, s.shift);
    EXPECT_EQ(v.squelchDb, s.squelch);
    EXPECT_EQ(v.reverse, s.reverse);
    EXPECT_EQ(v.afc, s.afc);
    EXPECT_EQ(v.search, s.search);
  }
}

TEST_F(ReceiverTest, SquelchRaisedStopsNoiseBeingPrinted) {
  WriteNoise(in, 8);
  platform::TuningControl& tuning = Open();
  const double start = tuning.Tuning().squelchDb;
  for (int i = 0; i < 10; ++i) tuning.Tune(TuningCommand::kSquelchUp);
  EXPECT_EQ(tuning.Tuning().squelchDb, start + 10);
  RunUntil(7);
  EXPECT_TRUE(Received().empty());
}

// A hardware terminal unit has no receiver of its own to tune.
TEST(SerialDeviceTuning, OnlyTheSoftwareUnitHasIt) {
  platform::SimTime time;
  platform::LoopDevice loop(time);
  EXPECT_EQ(loop.Tuning(), nullptr);
}

}  // namespace

// The view of every station decodes beside the receiver: what reaches the line is the same
// whether it is watched or not, and the view has the station the receiver copies.
TEST_F(ReceiverTest, WatchingEveryStationLeavesTheLineAlone) {
  WriteSignal(in, modem::Tones{}, Text(), 20.0);
  std::vector<std::uint8_t> alone, watched;
  for (bool watch : {false, true}) {
    Open();
    ASSERT_NE(device->Passband(), nullptr);
    device->Passband()->Watch(watch);
    RunUntil(6);
    if (watch) {
      const auto stations = device->Passband()->Stations();
      ASSERT_EQ(stations.size(), 1u);
      EXPECT_NEAR(stations[0].markHz, 2125, 10);
      EXPECT_NE(stations[0].text.find("CQ CQ CQ DE W1AW"), std::string::npos) << stations[0].text;
    }
    RunUntil(40);
    (watch ? watched : alone) = Received();
    device.reset();
    elapsedMs = 0;
  }
  EXPECT_GE(alone.size(), Text().size() - 1);
  EXPECT_EQ(watched, alone);
}

// The transmitter goes where the receiver listens (its frequency correction and sense
// included), or stays where the hold fixed it while the receiver is tuned elsewhere.
TEST_F(ReceiverTest, TheTransmitterFollowsTheReceiverOrTheHold) {
  WriteSignal(in, {1445, 170, true}, Text(), 15);
  platform::TuningControl& tuning = Open({}, {}, true);
  RunUntil(8);
  tuning.Tune(TuningCommand::kReverse);
  RunUntil(9);
  platform::TuningView v = tuning.Tuning();
  ASSERT_TRUE(v.locked);
  ASSERT_TRUE(v.txMarkHz && v.txSpaceHz);
  EXPECT_NEAR(*v.txMarkHz, v.markHz, 0.01);
  EXPECT_NEAR(*v.txSpaceHz, v.spaceHz, 0.01);
  EXPECT_NEAR(*v.txMarkHz, 1615, 8);  // reversed: mark the upper tone
  EXPECT_FALSE(v.txHeld);
  tuning.Tune(TuningCommand::kHoldTransmit);
  const double held = *tuning.Tuning().txMarkHz;
  tuning.Tune(TuningCommand::kSearch);
  tuning.Tune(TuningCommand::kAfc);
  for (int i = 0; i < 30; ++i) tuning.Tune(TuningCommand::kMarkUp);
  RunUntil(10);
  v = tuning.Tuning();
  EXPECT_TRUE(v.txHeld);
  EXPECT_EQ(*v.txMarkHz, held);
  EXPECT_NEAR(v.markHz, 1915, 8);  // 300 Hz up
  tuning.Tune(TuningCommand::kHoldTransmit);
  v = tuning.Tuning();
  EXPECT_FALSE(v.txHeld);
  EXPECT_NEAR(*v.txMarkHz, v.markHz, 0.01);
}

// The dial took the receiver's offset (Alt-Z): the receiver goes back to the tones set, and a
// hold moves with it so that it stays where it was on the air.
TEST_F(ReceiverTest, BackToTheTonesSetAHoldKeepsItsPlaceOnTheAir) {
  WriteSignal(in, {2275, 170, false}, Text(), 15);
  platform::TuningControl& tuning = Open();
  RunUntil(4);
  tuning.Tune(TuningCommand::kJumpToStrongest);
  RunUntil(5);
  platform::TuningView v = tuning.Tuning();
  ASSERT_TRUE(v.locked);
  EXPECT_NEAR(v.tunedOffsetHz, 150, 8);
  tuning.Tune(TuningCommand::kMarkUp);  // the hold 10 Hz above the station
  tuning.Tune(TuningCommand::kHoldTransmit);
  const double held = *tuning.Tuning().txMarkHz, offset = tuning.Tuning().tunedOffsetHz;
  tuning.Tune(TuningCommand::kSetTones);
  v = tuning.Tuning();
  EXPECT_NEAR(v.markHz, 2125, 0.01);
  EXPECT_NEAR(v.tunedOffsetHz, 0, 0.01);
  EXPECT_NEAR(*v.txMarkHz, held - offset, 0.01);
  EXPECT_TRUE(v.txHeld);
}
