// The tuning display and the receive keys: where the readout and the spectrum go at each width
// and size, what they say, the keys reaching the unit, rows lent by the receive window, and
// nothing of it with a unit that has no receiver of its own.
#include "term/core/tuning_display.h"

#include <gtest/gtest.h>

#include <cctype>
#include <cmath>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "boot.h"
#include "fake_radio.h"
#include "term/core/key_actions.h"
#include "term/core/main_loop.h"
#include "term/core/screen_layout.h"
#include "term/receive/receive_display.h"
#include "term/transmit/stored_messages.h"

using platform::TuningCommand;
using testing_support::BootUtc;
using testing_support::FakeRadio;
using testing_support::SimStation;

namespace {

// A receiver that says what it is told to show and remembers the keys.
class FakeReceiver : public platform::TuningControl {
 public:
  platform::TuningView view;
  std::vector<TuningCommand> commands;
  mutable int looks = 0;
  platform::TuningView Tuning() const override {
    ++looks;
    return view;
  }
  void Tune(TuningCommand c) override {
    commands.push_back(c);
    if (c == TuningCommand::kReverse) view.reverse = !view.reverse;
    if (c == TuningCommand::kHoldTransmit && view.txMarkHz) view.txHeld = !view.txHeld;
  }
};

// Stations the test says are heard, while watched.
class FakePassband : public platform::PassbandView {
 public:
  std::vector<platform::StationText> stations;
  bool watched = false;
  int watches = 0;  // times the watch was turned on or off
  void Watch(bool on) override {
    watched = on;
    ++watches;
  }
  bool Watched() const override { return watched; }
  std::vector<platform::StationText> Stations() const override {
    return watched ? stations : std::vector<platform::StationText>{};
  }
};

// The loop-back unit with a receiver of its own, standing in for the software modem.
class TunableLoop : public platform::LoopDevice {
 public:
  using LoopDevice::LoopDevice;
  FakeReceiver receiver;
  FakePassband passband;
  platform::TuningControl* Tuning() override { return &receiver; }
  platform::PassbandView* Passband() override { return &passband; }
};

// A view with a signal 150 Hz above 2125/2295: its two tones stand out of a flat floor.
platform::TuningView Mistuned() {
  platform::TuningView v;
  v.firstHz = 296.875;
  v.binHz = 7.8125;
  for (double hz = v.firstHz; hz <= 3001; hz += v.binHz) {
    const bool tone = std::abs(hz - 2275) < 8 || std::abs(hz - 2445) < 8;
    v.levelsDb.push_back(tone ? 36.0f : 0.5f);
  }
  v.markHz = 2275;
  v.spaceHz = 2445;
  v.offsetHz = 150;
  v.snrDb = 12.4;
  v.locked = true;
  return v;
}

struct Station : SimStation {
  // `readout`: the unit has a receiver of its own; otherwise it is the plain loop-back unit.
  // With `dial`, a radio at `dial` Hz on the dial.
  explicit Station(int columns = 80, const std::string& parms = "", bool readout = true,
                   std::optional<double> dial = std::nullopt, int rows = 25)
      : SimStation(Sized(columns, rows)) {
    if (readout) {
      auto unit = std::make_unique<TunableLoop>(time);
      receiver = &unit->receiver;
      receiver->view = Mistuned();
      passband = &unit->passband;
      machine.AttachDevice(1, std::move(unit));
    }
    if (dial) {
      radio.dialHz = dial;
      machine.SetRadio(&radio);
    }
    BootUtc(*this, parms);
  }
  // Outer passes for `ms` of the station's time.
  void RunFor(std::int64_t ms) {
    const std::int64_t start = time.MonotonicMs();
    while (time.MonotonicMs() - start < ms) term::OuterPass(t);
  }
  static platform::MachineConfig Sized(int columns, int rows) {
    platform::MachineConfig c = Config(columns, 0xFF);
    c.rows = rows;
    return c;
  }
  FakeReceiver* receiver = nullptr;
  FakePassband* passband = nullptr;
  FakeRadio radio;
};

int AltOf(char letter) { return platform::scan::kAltLetter[letter - 'A']; }

}  // namespace

struct PlaceCase {
  const char* name;
  int rows, width;
  std::string message;  // shown on the message row when not empty
  bool capture, send, requested;
  int rxLines;
  term::TuningPlace want;
  term::ReadoutParts parts = {};  // the receiver's figures only, unless a case says
  bool stations = false;          // the view of every station asked for
};

void PrintTo(const PlaceCase& c, std::ostream* os) { *os << c.name; }

class TuningPlaces : public ::testing::TestWithParam<PlaceCase> {};

TEST_P(TuningPlaces, NeverCoverTheTerminalsOwnTexts) {
  const PlaceCase& c = GetParam();
  term::Settings settings;
  settings.rxLines = static_cast<term::int16>(c.rxLines);
  term::ScreenLayout layout;
  term::DeriveGeometry(settings, c.width, c.rows, layout);
  term::StatusLine status;
  status.statusMessageShown = !c.message.empty();
  status.statusMessage = c.message;
  const term::TuningPlace p =
      term::PlaceTuning(c.rows, layout, layout.rxBottom, status, c.capture, c.send,
                        term::TuningWants{.readout = c.parts, .spectrum = c.requested, .stations = c.stations});
  EXPECT_EQ(p.readoutRow, c.want.readoutRow);
  EXPECT_EQ(p.readoutCol, c.want.readoutCol);
  EXPECT_EQ(p.readoutWidth, c.want.readoutWidth);
  EXPECT_EQ(p.spectrumTop, c.want.spectrumTop);
  EXPECT_EQ(p.spectrumRows, c.want.spectrumRows);
  EXPECT_EQ(p.stationsTop, c.want.stationsTop);
  EXPECT_EQ(p.stationsRows, c.want.stationsRows);
  EXPECT_EQ(p.overReceiveWindow, c.want.overReceiveWindow);
  EXPECT_EQ(p.waterfallTop, c.want.waterfallTop);
  EXPECT_EQ(p.waterfallRows, c.want.waterfallRows);
  // Whatever it covers lies inside the screen and off the key line.
  if (p.readoutWidth) {
    EXPECT_LE(p.readoutCol + p.readoutWidth - 1, c.width - 1);
    EXPECT_NE(p.readoutRow, layout.keyRow);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Layouts, TuningPlaces,
    ::testing::Values(
        // 80 columns: the right end of the message row, beside a short message, not over a long one.
        PlaceCase{"Wide", 25, 80, "", false, false, false, 11, {24, 43, 37, 0, 0, false}},
        PlaceCase{
            "WideShortMessage", 25, 80, "CLEAR TRANSMIT BUFFER", true, true, false, 11, {24, 43, 37, 0, 0, false}},
        PlaceCase{"WideLongMessage",
                  25,
                  80,
                  "AUDIO IN: END OF /home/op/recordings/20m-contest.wav",
                  false,
                  false,
                  false,
                  11,
                  {0, 0, 0, 0, 0, false}},
        // The mark tone and the hold in front where they fit, left out beside a message they
        // would reach, and at 40 columns.
        PlaceCase{"WideTones", 25, 80, "", false, false, false, 11, {24, 30, 50, 0, 0, false}, {true, false, true}},
        PlaceCase{"WideTonesMessage",
                  25,
                  80,
                  "TX FOLLOWS THE RECEIVER",
                  false,
                  false,
                  false,
                  11,
                  {24, 30, 50, 0, 0, false},
                  {true, false, true}},
        PlaceCase{"WideTonesLongerMessage",
                  25,
                  80,
                  "SPECTRUM: NO ROOM IN THE RECEIVE WINDOW",
                  false,
                  false,
                  false,
                  11,
                  {24, 43, 37, 0, 0, false},
                  {true, false, true}},
        PlaceCase{"WideTonesDial", 25, 80, "", false, false, false, 11, {24, 21, 59, 0, 0, false}, {true, true, true}},
        PlaceCase{"NarrowTones", 25, 40, "", false, false, false, 11, {13, 1, 37, 0, 0, false}, {true, false, true}},
        PlaceCase{"TallWideTones",
                  31,
                  80,
                  "",
                  false,
                  false,
                  false,
                  20,
                  {26, 1, 50, 0, 0, false, 0, 0, 27, 5},
                  {true, false, true}},
        // 40 columns: the second status row, beside the file names.
        PlaceCase{"Narrow", 25, 40, "", false, false, false, 11, {13, 1, 37, 0, 0, false}},
        PlaceCase{"NarrowCapturing", 25, 40, "", true, false, false, 11, {13, 21, 18, 0, 0, false}},
        PlaceCase{"NarrowSending", 25, 40, "", false, true, false, 11, {13, 1, 18, 0, 0, false}},
        PlaceCase{"NarrowBothFiles", 25, 40, "", true, true, false, 11, {0, 0, 0, 0, 0, false}},
        PlaceCase{"NarrowRxln5", 25, 40, "", false, false, false, 5, {7, 1, 37, 0, 0, false}},
        // Asked for on 25 rows: the receive window's bottom rows, leaving it two of its own.
        PlaceCase{"Requested", 25, 80, "", false, false, true, 11, {24, 43, 37, 8, 4, true}},
        PlaceCase{"RequestedRxln5", 25, 80, "", false, false, true, 5, {24, 43, 37, 3, 3, true}},
        PlaceCase{"RequestedRxln4", 25, 80, "", false, false, true, 4, {24, 43, 37, 3, 2, true}},
        PlaceCase{"RequestedRxln3", 25, 80, "", false, false, true, 3, {24, 43, 37, 0, 0, false}},
        // Rows beyond the layout (the receive window already at its largest): the readout and
        // the waterfall there; the spectrum asked for over the receive window as on 25 rows.
        PlaceCase{"TallWide", 31, 80, "", false, false, false, 20, {26, 1, 37, 0, 0, false, 0, 0, 27, 5}},
        PlaceCase{"TallNarrowRequested", 31, 40, "", true, true, true, 19, {26, 1, 37, 16, 4, true, 0, 0, 27, 5}},
        PlaceCase{"VeryTall", 50, 80, "", false, false, false, 20, {26, 1, 37, 0, 0, false, 0, 0, 27, 9}},
        PlaceCase{"OneRowMore", 26, 80, "", false, false, false, 20, {26, 1, 37, 0, 0, false}},
        // A taller screen gives its rows to the receive window first; the message row moves down
        // with the layout, and only rows past the largest window are beyond it.
        PlaceCase{"TallWideRxln11", 31, 80, "", false, false, false, 11, {30, 43, 37, 0, 0, false}},
        PlaceCase{"TallNarrowRequestedRxln11", 31, 40, "", true, true, true, 11, {0, 0, 0, 14, 4, true}},
        PlaceCase{"VeryTallRxln11", 50, 80, "", false, false, false, 11, {35, 1, 37, 0, 0, false, 0, 0, 36, 9}},
        PlaceCase{"OneRowMoreRxln11", 26, 80, "", false, false, false, 11, {25, 43, 37, 0, 0, false}},
        // 24 rows: the receive window one row shorter, the message row on 23.
        PlaceCase{"Rows24Wide", 24, 80, "", false, false, false, 11, {23, 43, 37, 0, 0, false}},
        PlaceCase{"Rows24Requested", 24, 80, "", false, false, true, 11, {23, 43, 37, 7, 4, true}},
        // A radio's dial in front: the message row's right end at 80 columns, the short figures
        // beside it at 40, offset and lock only beside a file name.
        PlaceCase{"WideDial", 25, 80, "", false, false, false, 11, {24, 34, 46, 0, 0, false}, {true, true}},
        PlaceCase{"WideDialShortMessage",
                  25,
                  80,
                  "CLEAR TRANSMIT BUFFER",
                  false,
                  false,
                  false,
                  11,
                  {24, 34, 46, 0, 0, false},
                  {true, true}},
        PlaceCase{"WideDialMessageReachingIt",
                  25,
                  80,
                  "AUDIO IN: END OF /tmp/ttye2e.Q3xk/in.wav",
                  false,
                  false,
                  false,
                  11,
                  {0, 0, 0, 0, 0, false},
                  {true, true}},
        PlaceCase{"NarrowDial", 25, 40, "", false, false, false, 11, {13, 1, 27, 0, 0, false}, {true, true}},
        PlaceCase{"NarrowDialCapturing", 25, 40, "", true, false, false, 11, {13, 21, 18, 0, 0, false}, {true, true}},
        PlaceCase{"NarrowDialSending", 25, 40, "", false, true, false, 11, {13, 1, 18, 0, 0, false}, {true, true}},
        PlaceCase{"NarrowDialBothFiles", 25, 40, "", true, true, false, 11, {0, 0, 0, 0, 0, false}, {true, true}},
        PlaceCase{
            "TallNarrowDial", 31, 40, "", false, false, false, 19, {26, 1, 27, 0, 0, false, 0, 0, 27, 5}, {true, true}},
        PlaceCase{
            "TallWideDial", 31, 80, "", false, false, false, 20, {26, 1, 46, 0, 0, false, 0, 0, 27, 5}, {true, true}},
        // A radio with a unit that has no receiver of its own: the dial alone, no spectrum.
        PlaceCase{"DialAloneWide", 25, 80, "", false, false, true, 11, {24, 72, 8, 0, 0, false}, {false, true}},
        PlaceCase{
            "DialAloneNarrowCapturing", 25, 40, "", true, false, false, 11, {13, 21, 8, 0, 0, false}, {false, true}},
        PlaceCase{"DialAloneTall", 31, 80, "", false, false, false, 20, {26, 1, 8, 0, 0, false}, {false, true}},
        // The view of every station: over all of the receive window but its first two rows, or
        // above the spectrum asked for too when both fit; in the waterfall's rows beyond the
        // layout.
        PlaceCase{"Stations", 25, 80, "", false, false, false, 11, {24, 43, 37, 0, 0, true, 3, 9}, {}, true},
        PlaceCase{"StationsAndSpectrum", 25, 80, "", false, false, true, 11, {24, 43, 37, 8, 4, true, 3, 5}, {}, true},
        PlaceCase{
            "StationsAndSpectrumRxln7", 25, 80, "", false, false, true, 7, {24, 43, 37, 5, 3, true, 3, 2}, {}, true},
        PlaceCase{"StationsNoRoomForSpectrumRxln5",
                  25,
                  80,
                  "",
                  false,
                  false,
                  true,
                  5,
                  {24, 43, 37, 0, 0, true, 3, 3},
                  {},
                  true},
        PlaceCase{"StationsTallSpectrumOverTheWindow",
                  31,
                  80,
                  "",
                  false,
                  false,
                  true,
                  20,
                  {26, 1, 37, 17, 4, true, 27, 5},
                  {},
                  true},
        PlaceCase{"StationsNarrowRxln5", 25, 40, "", false, false, false, 5, {7, 1, 37, 0, 0, true, 3, 3}, {}, true},
        PlaceCase{"StationsRxln3", 25, 80, "", false, false, false, 3, {24, 43, 37, 0, 0, false, 0, 0}, {}, true},
        PlaceCase{"StationsTall", 31, 80, "", false, false, false, 20, {26, 1, 37, 0, 0, false, 27, 5}, {}, true},
        PlaceCase{"StationsOneRowMore", 26, 80, "", false, false, false, 20, {26, 1, 37, 0, 0, true, 3, 18}, {}, true},
        PlaceCase{"StationsWithoutAReceiver",
                  25,
                  80,
                  "",
                  false,
                  false,
                  false,
                  11,
                  {24, 72, 8, 0, 0, false, 0, 0},
                  {false, true},
                  true}),
    [](const ::testing::TestParamInfo<PlaceCase>& param) { return std::string(param.param.name); });

TEST(TuningReadout, SaysOffsetSnrLockAndSettings) {
  struct Case {
    platform::TuningView view;
    std::string wide, narrow;
  };
  platform::TuningView locked = Mistuned();
  platform::TuningView searching;
  searching.snrDb = -30;
  searching.search = true;
  searching.afc = false;
  searching.squelchDb = 12;
  platform::TuningView reversed850;
  reversed850.offsetHz = -42.4;
  reversed850.snrDb = 3.6;
  reversed850.reverse = true;
  reversed850.shiftHz = 850;
  const Case cases[] = {
      {locked, " +150Hz  12dB LOCK 170  AFC SQ0      ", " +150  12dB L 170 "},
      {searching, "  ---Hz -30dB ---- 170      SQ12 SRCH", "  --- -30dB - 170 "},
      {reversed850, "  -42Hz   4dB ---- 850R AFC SQ0      ", "  -42   4dB - 850R"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(term::ReadoutText(c.view, term::kReadoutWidth), c.wide);
    EXPECT_EQ(term::ReadoutText(c.view, term::kShortReadoutWidth), c.narrow);
  }
}

TEST(TuningReadout, TheDialStandsInFrontInKilohertz) {
  platform::TuningView v = Mistuned();
  v.dialHz = 14083000;
  const term::ReadoutParts both{true, true}, dialAlone{false, true};
  EXPECT_EQ(term::ReadoutText(v, 46, both), "14083.00  +150Hz  12dB LOCK 170  AFC SQ0      ");
  EXPECT_EQ(term::ReadoutText(v, 27, both), "14083.00  +150  12dB L 170 ");
  EXPECT_EQ(term::ReadoutText(v, 18, both), "14083.00  +150 L  ");
  v.reverse = true;
  EXPECT_EQ(term::ReadoutText(v, 18, both), "14083.00  +150 LR ");
  EXPECT_EQ(term::ReadoutText(v, 8, dialAlone), "14083.00");
  // The widths that fit the rooms the screen has.
  EXPECT_EQ(term::ReadoutWidth(both, 79), 46);
  EXPECT_EQ(term::ReadoutWidth(both, 39), 27);
  EXPECT_EQ(term::ReadoutWidth(both, 18), 18);
  EXPECT_EQ(term::ReadoutWidth(dialAlone, 18), 8);
  EXPECT_EQ(term::ReadoutWidth(term::ReadoutParts{}, 79), 37);
  EXPECT_EQ(term::ReadoutWidth(term::ReadoutParts{}, 18), 18);
  EXPECT_EQ(term::ReadoutWidth(term::ReadoutParts{}, 17), 0);
}

TEST(TuningReadout, DialTextTo10HzWhileItFits) {
  struct Case {
    std::optional<double> hz;
    const char* text;
  };
  const Case cases[] = {
      {14083000, "14083.00"},   {3583250, " 3583.25"}, {7040005, " 7040.01"},      {144083000, "144083.0"},
      {1296083000, " 1296083"}, {475500, "  475.50"},  {std::nullopt, "-----.--"}, {0.0, "-----.--"},
      {-5.0, "-----.--"},       {1e15, "-----.--"},
  };
  for (const Case& c : cases) EXPECT_EQ(term::DialText(c.hz), c.text) << (c.hz ? *c.hz : -1);
}

TEST(TuningSpectrum, BarsStandAtTheTonesAndTheScaleMarksThem) {
  const platform::TuningView v = Mistuned();
  const auto rows = term::SpectrumRows(v, 79, 4);
  ASSERT_EQ(rows.size(), 4u);
  const int mark = static_cast<int>((2275 - 300) / 2700.0 * 79), space = static_cast<int>((2445 - 300) / 2700.0 * 79);
  for (int r = 0; r < 3; ++r) {
    ASSERT_EQ(rows[static_cast<size_t>(r)].size(), 79u);
    // 36 dB over the floor fills the column; the floor leaves it empty.
    EXPECT_EQ(static_cast<unsigned char>(rows[static_cast<size_t>(r)][static_cast<size_t>(mark)]), 219) << r;
    EXPECT_EQ(static_cast<unsigned char>(rows[static_cast<size_t>(r)][static_cast<size_t>(space)]), 219) << r;
    EXPECT_EQ(rows[static_cast<size_t>(r)][10], ' ');
    EXPECT_EQ(rows[static_cast<size_t>(r)][(mark + space) / 2], ' ');
  }
  EXPECT_EQ(rows[3][static_cast<size_t>(mark)], 'M');
  EXPECT_EQ(rows[3][static_cast<size_t>(space)], 'S');
  EXPECT_NE(rows[3].find("1000"), std::string::npos);
  EXPECT_NE(rows[3].find("1500"), std::string::npos);
}

TEST(TuningSpectrum, HalfBlocksForHalfSteps) {
  platform::TuningView v = Mistuned();
  // 3 dB over the bars' floor per half cell with two bar rows (four half cells over 30 dB:
  // 7.5 dB each): 10.5 dB is one half cell.
  for (float& l : v.levelsDb) l = l > 1 ? 10.5f : l;
  const auto rows = term::SpectrumRows(v, 79, 3);
  const int mark = static_cast<int>((2275 - 300) / 2700.0 * 79);
  EXPECT_EQ(rows[0][static_cast<size_t>(mark)], ' ');
  EXPECT_EQ(static_cast<unsigned char>(rows[1][static_cast<size_t>(mark)]), 220);
}

TEST(TuningSpectrum, ReversedMarkIsTheUpperTone) {
  platform::TuningView v = Mistuned();
  std::swap(v.markHz, v.spaceHz);
  const auto rows = term::SpectrumRows(v, 39, 2);
  EXPECT_LT(rows[1].find('S'), rows[1].find('M'));
}

TEST(TuningSpectrum, NothingHeardYetLeavesTheBarsEmpty) {
  platform::TuningView v;
  v.markHz = 2125;
  v.spaceHz = 2295;
  const auto rows = term::SpectrumRows(v, 79, 3);
  EXPECT_EQ(rows[0], std::string(79, ' '));
  EXPECT_EQ(rows[1], std::string(79, ' '));
  EXPECT_NE(rows[2].find('M'), std::string::npos);
}

TEST(TuningKeys, AltKeysReachTheUnitAndAreNeverSent) {
  struct Case {
    char letter;
    TuningCommand command;
  };
  const Case cases[] = {
      {'R', TuningCommand::kReverse},         {'U', TuningCommand::kMarkUp},      {'J', TuningCommand::kMarkDown},
      {'F', TuningCommand::kJumpToStrongest}, {'E', TuningCommand::kAfc},         {'H', TuningCommand::kNextShift},
      {'Q', TuningCommand::kSquelchUp},       {'W', TuningCommand::kSquelchDown}, {'B', TuningCommand::kSearch},
  };
  Station s;
  for (const Case& c : cases) {
    s.receiver->commands.clear();
    term::AltKeyCommand(s.t, AltOf(c.letter));
    ASSERT_EQ(s.receiver->commands.size(), 1u) << c.letter;
    EXPECT_EQ(s.receiver->commands[0], c.command) << c.letter;
  }
  EXPECT_EQ(s.Ring(), "");
  // The terminal's own Alt keys are untouched.
  s.receiver->commands.clear();
  term::AltKeyCommand(s.t, platform::scan::kAltC);
  EXPECT_TRUE(s.receiver->commands.empty());
  EXPECT_EQ(s.Row(24).substr(0, 21), "CLEAR TRANSMIT BUFFER");
}

TEST(TuningKeys, AKeyShowsItsChangeInTheReadoutAtOnce) {
  Station s;
  term::RefreshTuning(s.t.tuningParts(), true);
  EXPECT_EQ(s.screen().RowText(24).substr(42, 37), " +150Hz  12dB LOCK 170  AFC SQ0      ");
  term::AltKeyCommand(s.t, AltOf('R'));
  EXPECT_EQ(s.screen().RowText(24).substr(42, 37), " +150Hz  12dB LOCK 170R AFC SQ0      ");
}

TEST(TuningReadoutOnScreen, KeepsCursorColourAndKeyLine) {
  Station s;
  const std::string keys = s.Row(25);
  s.screen().Locate(15, 9);
  s.screen().SetColour(3, 1);
  term::RefreshTuning(s.t.tuningParts(), true);
  EXPECT_EQ(s.screen().CursorRow(), 15);
  EXPECT_EQ(s.screen().CursorCol(), 9);
  EXPECT_EQ(s.screen().fg(), 3);
  EXPECT_EQ(s.screen().bg(), 1);
  EXPECT_EQ(s.Row(25), keys);
  EXPECT_EQ(s.screen().RowText(24).substr(42, 7), " +150Hz");
  // In the key line's colours.
  EXPECT_EQ(s.screen().AttributeAt(24, 44), platform::TextScreen::MakeAttribute(s.t.layout.keyFg, s.t.layout.keyBg));
}

TEST(TuningReadoutOnScreen, GivesWayToALongMessageAndComesBack) {
  Station s;
  term::RefreshTuning(s.t.tuningParts(), true);
  const std::string message = "AUDIO IN: END OF /home/op/recordings/20m-contest.wav";
  term::ShowStatusMessage(s.screen(), s.t.layout, s.t.status, s.t.wallClock(), message);
  term::RefreshTuning(s.t.tuningParts());  // the message is new: redrawn at once
  EXPECT_EQ(s.Row(24), message);
  term::ClearStatusMessage(s.screen(), s.t.layout, s.t.status);
  term::RefreshTuning(s.t.tuningParts());
  EXPECT_EQ(s.screen().RowText(24).substr(42, 7), " +150Hz");
}

TEST(TuningReadoutOnScreen, NarrowScreenBesideTheFileNames) {
  Station s(40);
  term::RefreshTuning(s.t.tuningParts(), true);
  EXPECT_EQ(s.Row(13), " +150Hz  12dB LOCK 170  AFC SQ0");
  s.t.capture.captureOn = true;
  s.t.capture.captureFileName = "CAP.TXT";
  const std::int64_t start = s.time.MonotonicMs();
  while (s.time.MonotonicMs() - start < 500) term::OuterPass(s.t);
  EXPECT_EQ(s.Row(13).substr(0, 10), "RX-CAP.TXT");
  EXPECT_EQ(s.screen().RowText(13).substr(20, 18), " +150  12dB L 170 ");
}

struct NamesCase {
  int columns;
  bool readout;
};

class StoppedFileNames : public ::testing::TestWithParam<NamesCase> {};

// A capture that a full disk ends while a file is being sent, then the file abandoned with
// Alt-C: neither name, nor any piece of it, stays on the status line, and the readout (where
// there is one) stands where it belongs. The names fill their whole fields.
TEST_P(StoppedFileNames, LeaveNothingBehindOnTheStatusLine) {
  const NamesCase c = GetParam();
  Station s(c.columns, "MODE=A\r\n", c.readout);
  const std::string capture = "QQQQQQQQQQQQQQQQ", sent = "ZZZZZZZZZZZZZZZZ";
  const int first = s.t.layout.statusRow, last = c.columns == 40 ? s.t.layout.statusRow2 : s.t.layout.statusRow;
  auto statusRows = [&] {
    std::string rows;
    for (int r = first; r <= last; ++r) rows += s.screen().RowText(r) + "\n";
    return rows;
  };
  auto readoutShown = [&] {
    if (c.columns == 40) return s.Row(s.t.layout.statusRow2).find("+150") != std::string::npos;
    return s.screen().RowText(s.t.layout.messageRow).substr(42, 7) == " +150Hz";
  };
  s.files.Put(sent, std::string(4000, 'Y'));
  s.keys.Type(capture + "\rN\r", s.time.MonotonicMs());
  term::ToggleCapture(s.t.io(), s.t.line, s.t.receive, s.t.selcal);
  ASSERT_TRUE(s.t.capture.captureOn);
  term::QueueFile(s.t.io(), s.t.sources, sent);
  s.RunFor(500);
  ASSERT_TRUE(s.t.sources.sendingFile);
  ASSERT_NE(statusRows().find("RX-" + capture), std::string::npos) << statusRows();
  ASSERT_NE(statusRows().find("TX-" + sent), std::string::npos) << statusRows();

  s.files.SetCapacity(s.files.Used());
  for (char ch : std::string("HEARD\r\n")) s.t.serial->Receive(static_cast<std::uint8_t>(ch));
  s.RunFor(500);
  ASSERT_FALSE(s.t.capture.captureOn);
  EXPECT_EQ(statusRows().find('Q'), std::string::npos) << statusRows();
  EXPECT_EQ(statusRows().find("RX-"), std::string::npos) << statusRows();
  EXPECT_NE(statusRows().find("TX-" + sent), std::string::npos) << statusRows();
  if (c.readout) {
    EXPECT_TRUE(readoutShown()) << statusRows();
  }

  term::AltKeyCommand(s.t, platform::scan::kAltC);
  s.RunFor(500);
  ASSERT_FALSE(s.t.sources.sendingFile);
  EXPECT_EQ(statusRows().find('Z'), std::string::npos) << statusRows();
  EXPECT_EQ(statusRows().find("TX-"), std::string::npos) << statusRows();
  if (c.readout) {
    EXPECT_TRUE(readoutShown()) << statusRows();
  }
}

INSTANTIATE_TEST_SUITE_P(TuningReadoutOnScreen, StoppedFileNames,
                         ::testing::Values(NamesCase{40, true}, NamesCase{40, false}, NamesCase{80, true},
                                           NamesCase{80, false}),
                         [](const auto& c) {
                           return std::to_string(c.param.columns) + (c.param.readout ? "WithReadout" : "Plain");
                         });

// The main loop brings the display up to date several times a second, and no more often.
TEST(TuningReadoutOnScreen, RefreshedFiveTimesASecondFromTheMainLoop) {
  Station s;
  s.receiver->looks = 0;
  const std::int64_t start = s.time.MonotonicMs();
  while (s.time.MonotonicMs() - start < 2000) term::OuterPass(s.t);
  EXPECT_GE(s.receiver->looks, 8);
  EXPECT_LE(s.receiver->looks, 11);
  s.receiver->view.offsetHz = -20;
  const std::int64_t later = s.time.MonotonicMs();
  while (s.time.MonotonicMs() - later < 300) term::OuterPass(s.t);
  EXPECT_EQ(s.screen().RowText(24).substr(42, 7), "  -20Hz");
}

TEST(TuningSpectrumOnScreen, BorrowsTheReceiveWindowsBottomRowsAndGivesThemBack) {
  Station s;
  for (int i = 1; i <= 11; ++i) {
    for (char ch : "LINE " + std::to_string(i))
      term::WriteReceiveWindow(s.t.screen(), s.t.layout, term::LookOf(s.t.settings, s.t.line), s.t.receive, ch);
    term::WriteReceiveWindow(s.t.screen(), s.t.layout, term::LookOf(s.t.settings, s.t.line), s.t.receive, '\r');
    term::WriteReceiveWindow(s.t.screen(), s.t.layout, term::LookOf(s.t.settings, s.t.line), s.t.receive, '\n');
  }
  ASSERT_TRUE(s.Shown("LINE 11"));
  const std::string status = s.Row(12), transmit = s.Row(13);
  term::AltKeyCommand(s.t, AltOf('V'));
  EXPECT_EQ(s.t.layout.rxBottom, 7);
  // The text moved up with the window; the line being written is still in it.
  EXPECT_EQ(s.Row(6), "LINE 11");
  EXPECT_LE(s.t.receive.rxRow, 7);
  EXPECT_NE(s.Row(11).find('M'), std::string::npos);
  EXPECT_NE(s.Row(11).find("1000"), std::string::npos);
  // Received text scrolls in the smaller window, under nothing of the spectrum.
  for (char ch : std::string("NEXT\r\nAND MORE\r\n"))
    term::WriteReceiveWindow(s.t.screen(), s.t.layout, term::LookOf(s.t.settings, s.t.line), s.t.receive, ch);
  EXPECT_EQ(s.Row(5), "NEXT");
  EXPECT_EQ(s.Row(6), "AND MORE");
  EXPECT_NE(s.Row(11).find('M'), std::string::npos);
  // The status line and what follows it are untouched.
  EXPECT_EQ(s.Row(12).substr(14, 10), "03-15-1984");
  EXPECT_EQ(s.Row(13), transmit);
  term::AltKeyCommand(s.t, AltOf('V'));
  EXPECT_EQ(s.t.layout.rxBottom, 11);
  for (int r = 8; r <= 11; ++r) EXPECT_EQ(s.Row(r), "") << r;
}

// The radio's dial in front of the readout at both widths, following the radio; the terminal's
// own texts stay.
TEST(TuningDialOnScreen, InFrontOfTheReadoutAtBothWidths) {
  Station wide(80, "", true, 14083000);
  const std::string keys = wide.Row(25), status = wide.Row(12);
  term::RefreshTuning(wide.t.tuningParts(), true);
  EXPECT_EQ(wide.screen().RowText(24).substr(33, 46), "14083.00  +150Hz  12dB LOCK 170  AFC SQ0      ");
  EXPECT_EQ(wide.Row(25), keys);
  EXPECT_EQ(wide.Row(12), status);
  wide.radio.dialHz = 7040500;
  const std::int64_t start = wide.time.MonotonicMs();
  while (wide.time.MonotonicMs() - start < 300) term::OuterPass(wide.t);
  EXPECT_EQ(wide.screen().RowText(24).substr(33, 8), " 7040.50");
  // A message short enough leaves it be.
  term::ShowStatusMessage(wide.screen(), wide.t.layout, wide.t.status, wide.t.wallClock(), "CLEAR TRANSMIT BUFFER");
  term::RefreshTuning(wide.t.tuningParts());
  EXPECT_EQ(wide.screen().RowText(24).substr(0, 21), "CLEAR TRANSMIT BUFFER");
  EXPECT_EQ(wide.screen().RowText(24).substr(33, 8), " 7040.50");

  Station narrow(40, "", true, 14083000);
  term::RefreshTuning(narrow.t.tuningParts(), true);
  EXPECT_EQ(narrow.Row(13), "14083.00  +150  12dB L 170");
  narrow.t.capture.captureOn = true;
  narrow.t.capture.captureFileName = "CAP.TXT";
  const std::int64_t later = narrow.time.MonotonicMs();
  while (narrow.time.MonotonicMs() - later < 500) term::OuterPass(narrow.t);
  EXPECT_EQ(narrow.Row(13).substr(0, 10), "RX-CAP.TXT");
  EXPECT_EQ(narrow.screen().RowText(13).substr(20, 18), "14083.00  +150 L  ");
}

// A radio with a hardware terminal unit: the dial alone, where the readout would stand; the
// receive keys still do nothing.
TEST(TuningDialOnScreen, AloneWithAUnitWithoutAReceiver) {
  SimStation s;
  FakeRadio radio;
  radio.dialHz = 14083000;
  s.machine.SetRadio(&radio);
  BootUtc(s);
  term::OuterPass(s.t);
  EXPECT_EQ(s.screen().RowText(24).substr(71, 8), "14083.00");
  radio.dialHz.reset();
  const std::int64_t start = s.time.MonotonicMs();
  while (s.time.MonotonicMs() - start < 300) term::OuterPass(s.t);
  EXPECT_EQ(s.screen().RowText(24).substr(71, 8), "-----.--");
  term::AltKeyCommand(s.t, AltOf('V'));
  EXPECT_EQ(s.t.layout.rxBottom, 11);
  EXPECT_EQ(s.Ring(), "");
}

TEST(StationRows, HeadingThenOneLinePerStationWithItsNewestText) {
  std::string longText;
  for (int i = 1; i <= 20; ++i) longText += "WORD" + std::to_string(i) + " ";
  const std::vector<platform::StationText> stations = {{915.4, "RYRY"}, {1275, longText}, {2125, ""}, {2600, "X"}};
  const auto rows = term::StationRows(stations, 39, 4);
  ASSERT_EQ(rows.size(), 4u);
  auto padded = [](std::string text) {
    text.resize(39, ' ');
    return text;
  };
  EXPECT_EQ(rows[0], padded("STATIONS IN THE PASSBAND: 4"));
  EXPECT_EQ(rows[1], padded("[915 Hz] RYRY"));
  // What does not fit goes off at the left: the newest text stays.
  EXPECT_EQ(rows[2], "[1275 Hz] " + longText.substr(longText.size() - 29));
  EXPECT_EQ(rows[3], padded("[2125 Hz] "));  // more stations than rows: the lowest
  for (const auto& r : rows) EXPECT_EQ(r.size(), 39u);
}

// Fills the receive window with LINE 1 .. LINE n.
void FillReceiveWindow(Station& s, int n) {
  for (int i = 1; i <= n; ++i) {
    for (char ch : "LINE " + std::to_string(i) + "\r\n")
      term::WriteReceiveWindow(s.t.screen(), s.t.layout, term::LookOf(s.t.settings, s.t.line), s.t.receive, ch);
  }
}

// Alt-P: the unit decodes every station while the view is shown; each has a line over the
// receive window's lower rows, the window goes on receiving in its first two, and Alt-P again
// gives it all its rows back.
TEST(StationsView, ShownOverTheReceiveWindowWhileItGoesOnReceiving) {
  Station s;
  s.passband->stations = {{1275, "CQ CQ DE K1ABC"}, {2125, "QRZ DE W1AW"}};
  FillReceiveWindow(s, 11);
  const std::string transmit = s.Row(13), keys = s.Row(25);
  term::AltKeyCommand(s.t, AltOf('P'));
  EXPECT_TRUE(s.passband->watched);
  EXPECT_EQ(s.t.layout.rxBottom, 2);
  EXPECT_EQ(s.Row(1), "LINE 11");  // the text moved up with the window
  EXPECT_EQ(s.Row(3), "STATIONS IN THE PASSBAND: 2");
  EXPECT_EQ(s.Row(4), "[1275 Hz] CQ CQ DE K1ABC");
  EXPECT_EQ(s.Row(5), "[2125 Hz] QRZ DE W1AW");
  EXPECT_EQ(s.screen().AttributeAt(3, 1),
            platform::TextScreen::MakeAttribute(s.t.layout.statusFg, s.t.layout.statusBg));
  // Received text goes on in the window's own rows, under nothing of the view.
  for (char ch : std::string("NEXT\r\nAND MORE\r\n"))
    term::WriteReceiveWindow(s.t.screen(), s.t.layout, term::LookOf(s.t.settings, s.t.line), s.t.receive, ch);
  EXPECT_EQ(s.Row(1), "AND MORE");
  EXPECT_EQ(s.Row(3), "STATIONS IN THE PASSBAND: 2");
  // A station gone and one new text: the view follows within a refresh.
  s.passband->stations = {{2125, "QRZ DE W1AW K"}};
  const std::int64_t start = s.time.MonotonicMs();
  while (s.time.MonotonicMs() - start < 300) term::OuterPass(s.t);
  EXPECT_EQ(s.Row(3), "STATIONS IN THE PASSBAND: 1");
  EXPECT_EQ(s.Row(4), "[2125 Hz] QRZ DE W1AW K");
  EXPECT_EQ(s.Row(5), "");
  EXPECT_EQ(s.Row(12).substr(14, 10), "03-15-1984");
  EXPECT_EQ(s.Row(13), transmit);
  EXPECT_EQ(s.Row(25), keys);
  term::AltKeyCommand(s.t, AltOf('P'));
  EXPECT_FALSE(s.passband->watched);
  EXPECT_EQ(s.t.layout.rxBottom, 11);
  for (int r = 3; r <= 11; ++r) EXPECT_EQ(s.Row(r), "") << r;
  FillReceiveWindow(s, 11);
  EXPECT_EQ(s.Row(10), "LINE 11");
}

// The spectrum and the stations share the receive window's lower rows, whichever key came
// first; each key takes its own view away again and leaves the other.
TEST(StationsView, SharesTheReceiveWindowWithTheSpectrum) {
  for (const std::string order : {"VP", "PV"}) {
    SCOPED_TRACE(order);
    Station s;
    s.passband->stations = {{1275, "CQ CQ DE K1ABC"}};
    for (char key : order) term::AltKeyCommand(s.t, AltOf(key));
    EXPECT_EQ(s.t.layout.rxBottom, 2);
    EXPECT_EQ(s.Row(3), "STATIONS IN THE PASSBAND: 1");
    EXPECT_EQ(s.Row(4), "[1275 Hz] CQ CQ DE K1ABC");
    EXPECT_EQ(s.Row(7), "");                            // the stations' last row
    EXPECT_NE(s.Row(11).find('M'), std::string::npos);  // the spectrum's scale under them
    EXPECT_EQ(s.Row(24).find("NO ROOM"), std::string::npos);
    term::AltKeyCommand(s.t, AltOf('P'));
    EXPECT_EQ(s.t.layout.rxBottom, 7);
    EXPECT_NE(s.Row(11).find('M'), std::string::npos);
    for (int r = 3; r <= 7; ++r) EXPECT_EQ(s.Row(r), "") << r;
    term::AltKeyCommand(s.t, AltOf('P'));
    term::AltKeyCommand(s.t, AltOf('V'));
    EXPECT_EQ(s.t.layout.rxBottom, 2);
    EXPECT_EQ(s.Row(3), "STATIONS IN THE PASSBAND: 1");
    for (int r = 3 + 6; r <= 11; ++r) EXPECT_EQ(s.Row(r), "") << r;  // no scale left behind
  }
}

// Where there is no room for a view, its key says why on the message row instead of doing
// nothing.
TEST(StationsView, NoRoomIsSaid) {
  struct Case {
    std::string parms, keys, message;
  };
  const Case cases[] = {
      {"RXLN=3\r\n", "P", "STATIONS: NO ROOM IN THE RECEIVE WINDOW"},
      {"RXLN=3\r\n", "V", "SPECTRUM: NO ROOM IN THE RECEIVE WINDOW"},
      {"RXLN=5\r\n", "PV", "SPECTRUM: NO ROOM BESIDE THE STATIONS"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.parms + c.keys);
    Station s(80, c.parms);
    for (char key : c.keys) term::AltKeyCommand(s.t, AltOf(key));
    EXPECT_EQ(s.Row(24).substr(0, c.message.size()), c.message);
    // Not left asked for: the next press asks again.
    EXPECT_FALSE(c.keys.back() == 'V' ? s.t.tuning.spectrumRequested : s.t.tuning.stationsRequested);
  }
}

// A receive window too short for the view keeps all its rows, the screen stays as it was, and
// the unit does not decode every station for a view nobody sees; with a row more it shows.
TEST(StationsView, NoRoomNoWatch) {
  struct Case {
    int rxLines;
    bool shown;
  };
  for (const Case c : {Case{2, false}, Case{3, false}, Case{4, true}}) {
    SCOPED_TRACE(c.rxLines);
    Station s(80, "RXLN=" + std::to_string(c.rxLines) + "\r\n");
    s.passband->stations = {{1275, "CQ CQ DE K1ABC"}};
    const int bottom = s.t.layout.rxBottom;
    ASSERT_EQ(bottom - s.t.layout.rxTop + 1, c.rxLines);
    s.RunFor(500);
    FillReceiveWindow(s, c.rxLines);
    std::vector<std::string> before;
    for (int r = 1; r <= 25; ++r) before.push_back(s.Row(r));
    term::AltKeyCommand(s.t, AltOf('P'));
    s.RunFor(500);
    EXPECT_EQ(s.passband->watched, c.shown);
    EXPECT_EQ(s.t.layout.rxBottom, c.shown ? s.t.layout.rxTop + 1 : bottom);
    if (c.shown) {
      EXPECT_EQ(s.Row(s.t.layout.rxTop + 2), "STATIONS IN THE PASSBAND: 1");
    } else {
      for (int r = 1; r <= 25; ++r) {
        if (r == s.t.layout.statusRow || r == s.t.layout.messageRow) continue;  // the clock; why not
        EXPECT_EQ(s.Row(r), before[static_cast<size_t>(r - 1)]) << r;
      }
    }
    // Alt-P again: nothing asked for, nothing watched.
    term::AltKeyCommand(s.t, AltOf('P'));
    EXPECT_FALSE(s.passband->watched);
    EXPECT_EQ(s.t.layout.rxBottom, bottom);
  }
}

// A full restart forgets the view, and the unit stops decoding every station.
TEST(StationsView, ARestartEndsTheWatch) {
  Station s;
  term::AltKeyCommand(s.t, AltOf('P'));
  ASSERT_TRUE(s.passband->watched);
  s.t.ClearRecords();
  term::RefreshTuning(s.t.tuningParts(), true);
  EXPECT_FALSE(s.passband->watched);
}

// A hardware terminal unit: the keys do nothing, as any unbound Alt key, and nothing is drawn.
TEST(TuningWithoutAReceiver, KeysDoNothingAndNothingIsShown) {
  SimStation s;
  BootUtc(s);
  const std::string before = s.Row(24);
  for (char letter : std::string("RUJFEHQWBVP")) term::AltKeyCommand(s.t, AltOf(letter));
  term::OuterPass(s.t);
  EXPECT_EQ(s.Row(24), before);
  EXPECT_EQ(s.t.layout.rxBottom, 11);
  EXPECT_EQ(s.Ring(), "");
  for (int r = 1; r <= 11; ++r) EXPECT_EQ(s.Row(r), "") << r;
}

// ---- the mark tone, the transmitter's hold, the scale, the waterfall and the zoom ----

TEST(TuningReadout, TheMarkToneAndTheHoldStandInFront) {
  platform::TuningView v = Mistuned();
  v.txMarkHz = 2275;
  const term::ReadoutParts tones{true, false, true}, dialToo{true, true, true};
  EXPECT_EQ(term::ReadoutText(v, 50, tones), "M2275Hz       +150Hz  12dB LOCK 170  AFC SQ0      ");
  v.txHeld = true;
  EXPECT_EQ(term::ReadoutText(v, 50, tones), "M2275Hz HOLD  +150Hz  12dB LOCK 170  AFC SQ0      ");
  v.dialHz = 14083000;
  EXPECT_EQ(term::ReadoutText(v, 59, dialToo), "M2275Hz HOLD 14083.00  +150Hz  12dB LOCK 170  AFC SQ0      ");
  // Where they do not fit, the rest as before.
  EXPECT_EQ(term::ReadoutText(v, 37, tones), " +150Hz  12dB LOCK 170  AFC SQ0      ");
}

// Alt-X holds the transmitter and lets it go again, saying so; with a unit that sends no tones
// (FSK on another port) it says the transmitter stays where the radio is.
TEST(TuningKeys, AltXHoldsTheTransmitterAndSaysWhere) {
  Station s;
  s.receiver->view.txMarkHz = 2275;
  s.receiver->view.txSpaceHz = 2445;
  term::AltKeyCommand(s.t, AltOf('X'));
  term::RefreshTuning(s.t.tuningParts());  // as the main loop does next
  ASSERT_EQ(s.receiver->commands, std::vector<TuningCommand>{TuningCommand::kHoldTransmit});
  EXPECT_EQ(s.Row(24).substr(0, 18), "TX HELD ON 2275 HZ");
  EXPECT_EQ(s.screen().RowText(24).substr(29, 13), "M2275Hz HOLD ");
  term::AltKeyCommand(s.t, AltOf('X'));
  term::RefreshTuning(s.t.tuningParts());
  EXPECT_EQ(s.Row(24).substr(0, 23), "TX FOLLOWS THE RECEIVER");
  EXPECT_EQ(s.screen().RowText(24).substr(29, 13), "M2275Hz      ");
  s.receiver->view.txMarkHz.reset();
  term::AltKeyCommand(s.t, AltOf('X'));
  EXPECT_EQ(s.Row(24), "FSK: TX STAYS ON THE RADIO'S FREQUENCY");
  EXPECT_EQ(s.Ring(), "");
}

// The scale never lets a frequency run into a tone's mark (at 40 columns "2000" used to come
// out as "20M0S"): every run of digits on it is a whole label with a blank or the edge either
// side, and the marks stand at their tones.
TEST(TuningScale, LabelsNeverRunIntoTheMarks) {
  struct Case {
    int width;
    double mark, txMark;
    bool zoomed;
  };
  const Case cases[] = {
      {39, 2125, 2125, false}, {79, 2125, 2125, false}, {39, 1900, 2125, false}, {79, 1000, 2030, false},
      {39, 2125, 2125, true},  {79, 2125, 2275, true},  {39, 1490, 1490, false}, {39, 2475, 2500, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.width) + " " + std::to_string(c.mark) + (c.zoomed ? " zoomed" : ""));
    platform::TuningView v;
    v.markHz = c.mark;
    v.spaceHz = c.mark + 170;
    v.txMarkHz = c.txMark;
    v.txSpaceHz = c.txMark + 170;
    const term::FrequencyAxis axis = c.zoomed ? term::ZoomedBand(v, c.width, 0) : term::WholeBand(c.width);
    const std::string row = term::ScaleRow(v, c.width, axis);
    ASSERT_EQ(row.size(), static_cast<size_t>(c.width));
    EXPECT_EQ(row[static_cast<size_t>(axis.ColumnOf(v.markHz))], 'M') << row;
    EXPECT_EQ(row[static_cast<size_t>(axis.ColumnOf(v.spaceHz))], 'S') << row;
    if (axis.ColumnOf(c.txMark) != axis.ColumnOf(c.mark)) {
      EXPECT_EQ(row[static_cast<size_t>(axis.ColumnOf(c.txMark))], 'm') << row;
    } else {
      EXPECT_EQ(row.find_first_of("ms"), std::string::npos) << row;
    }
    int labels = 0;
    for (size_t i = 0; i < row.size();) {
      if (!std::isdigit(static_cast<unsigned char>(row[i]))) {
        ++i;
        continue;
      }
      size_t end = i;
      while (end < row.size() && std::isdigit(static_cast<unsigned char>(row[end]))) ++end;
      const int hz = std::stoi(row.substr(i, end - i));
      EXPECT_EQ(hz % 100, 0) << row;
      EXPECT_GE(end - i, 3u) << row;
      EXPECT_TRUE(i == 0 || row[i - 1] == ' ') << row;
      EXPECT_TRUE(end == row.size() || row[end] == ' ') << row;
      // The label covers its own frequency's column.
      const int col = axis.ColumnOf(hz);
      EXPECT_LE(static_cast<int>(i), col) << row;
      EXPECT_GT(static_cast<int>(end), col) << row;
      ++labels;
      i = end;
    }
    EXPECT_GE(labels, 2) << row;
  }
}

TEST(TuningZoom, AboutTenHertzAColumnAroundTheTonesAndSteady) {
  platform::TuningView v;
  v.markHz = 2275;
  v.spaceHz = 2445;
  const term::FrequencyAxis first = term::ZoomedBand(v, 79, 0);
  EXPECT_EQ(first.columnHz, 10);
  EXPECT_NEAR(first.ColumnOf(2360), 39, 1);  // the tones' middle in the middle
  // A correction of a few hertz leaves the band where it is; a tone near its edge moves it.
  v.markHz += 25;
  v.spaceHz += 25;
  EXPECT_EQ(term::ZoomedBand(v, 79, first.lowHz).lowHz, first.lowHz);
  v.markHz += 300;
  v.spaceHz += 300;
  const term::FrequencyAxis moved = term::ZoomedBand(v, 79, first.lowHz);
  EXPECT_NE(moved.lowHz, first.lowHz);
  EXPECT_NEAR(moved.ColumnOf(2685), 39, 1);
}

TEST(TuningWaterfall, NewestSpectrumOnTopUnderTheScale) {
  platform::TuningView v = Mistuned();
  const std::vector<float> floor = v.levelsDb;
  auto toneAt = [&](double hz) {
    std::vector<float> slice(floor.size(), 0.5f);
    slice[static_cast<size_t>(std::lround((hz - v.firstHz) / v.binHz))] = 30;
    return slice;
  };
  v.recentDb = {toneAt(1000), toneAt(1500), toneAt(2000)};  // oldest first
  const term::FrequencyAxis axis = term::WholeBand(79);
  const auto rows = term::WaterfallRows(v, 79, 5, axis);
  ASSERT_EQ(rows.size(), 5u);
  EXPECT_EQ(rows[0], term::ScaleRow(v, 79, axis));
  const int hz[] = {2000, 1500, 1000};
  for (int r = 1; r <= 3; ++r) {
    SCOPED_TRACE(r);
    const auto col = static_cast<size_t>(axis.ColumnOf(hz[r - 1]));
    EXPECT_EQ(static_cast<unsigned char>(rows[static_cast<size_t>(r)][col]), 219);  // 30 dB: a full block
    EXPECT_EQ(rows[static_cast<size_t>(r)].find_first_not_of(' '), col);            // the floor: blank
  }
  EXPECT_EQ(rows[4], std::string(79, ' '));  // nothing that old yet
  // Levels in between get lighter shades.
  v.recentDb = {std::vector<float>(floor.size(), 10.0f)};
  EXPECT_EQ(static_cast<unsigned char>(term::WaterfallRows(v, 79, 2, axis)[1][5]), 176);
}

// A tall screen with the software unit keeps rows below the layout for the waterfall (at
// 40x30 the receive window would otherwise take them all); the waterfall moves down as new
// spectra come, newest on top, and Alt-O zooms it.
TEST(TuningWaterfallOnScreen, BelowTheLayoutMovingDown) {
  struct Case {
    int columns, rows, lastRow;
  };
  for (const Case c : {Case{40, 30, 25}, Case{80, 40, 34}}) {
    SCOPED_TRACE(std::to_string(c.columns) + "x" + std::to_string(c.rows));
    Station s(c.columns, "", true, std::nullopt, c.rows);
    EXPECT_EQ(s.t.layout.lastRow, c.lastRow);
    const int scale = c.lastRow + 2, width = c.columns - 1;
    const term::FrequencyAxis axis = term::WholeBand(width);
    std::vector<float> quiet(s.receiver->view.levelsDb.size(), 0.5f), tone = quiet;
    tone[static_cast<size_t>(std::lround((1000 - s.receiver->view.firstHz) / s.receiver->view.binHz))] = 30;
    s.receiver->view.recentDb = {tone};
    s.RunFor(300);
    EXPECT_NE(s.Row(c.lastRow + 1).find("+150Hz"), std::string::npos);
    EXPECT_EQ(s.Row(scale)[static_cast<size_t>(axis.ColumnOf(2275))], 'M');
    EXPECT_EQ(static_cast<unsigned char>(s.screen().RowText(scale + 1)[static_cast<size_t>(axis.ColumnOf(1000))]), 219);
    s.receiver->view.recentDb = {tone, quiet};
    s.RunFor(300);
    EXPECT_EQ(s.Row(scale + 1), "");
    EXPECT_EQ(static_cast<unsigned char>(s.screen().RowText(scale + 2)[static_cast<size_t>(axis.ColumnOf(1000))]), 219);
    term::AltKeyCommand(s.t, AltOf('O'));
    EXPECT_EQ(s.Row(s.t.layout.messageRow).substr(0, 31), "SPECTRUM ZOOMED: 10 HZ A COLUMN");
    const term::FrequencyAxis zoomed = term::ZoomedBand(s.receiver->view, width, 0);
    EXPECT_EQ(s.Row(scale)[static_cast<size_t>(zoomed.ColumnOf(2275))], 'M');
    EXPECT_EQ(s.Row(scale)[static_cast<size_t>(zoomed.ColumnOf(2445))], 'S');
  }
}

// Alt-Z: the radio's dial takes the receiver's offset in the sense of the radio's mode, and the
// receiver goes back to the tones set; where it cannot, the message row says why.
TEST(TuningKeys, AltZMovesTheDialByTheOffset) {
  struct Case {
    const char* mode;
    std::optional<double> dial;
    double offset;
    bool radio, tunable, sendsTones;
    std::optional<double> wantDial;
    const char* message;
  };
  const Case cases[] = {
      {"USB", 14083000, 150, true, true, true, 14083150, "DIAL +150 HZ: 14083.15 KHZ"},
      {"PKTUSB", 14083000, -40, true, true, true, 14082960, "DIAL -40 HZ: 14082.96 KHZ"},
      {"LSB", 7040000, 150, true, true, true, 7039850, "DIAL -150 HZ: 7039.85 KHZ"},
      {"PKTLSB", 7040000, 150, true, true, true, 7039850, "DIAL -150 HZ: 7039.85 KHZ"},
      {"RTTY", 14083000, 150, true, true, false, 14082850, "DIAL -150 HZ: 14082.85 KHZ"},
      {"RTTYR", 14083000, 150, true, true, false, 14083150, "DIAL +150 HZ: 14083.15 KHZ"},
      {"FM", 145000000, 150, true, true, true, std::nullopt, "MODE FM: DIAL NOT MOVED"},
      {"", 14083000, 150, true, true, true, std::nullopt, "MODE UNKNOWN: DIAL NOT MOVED"},
      {"USB", std::nullopt, 150, true, true, true, std::nullopt, "DIAL UNKNOWN: NOT MOVED"},
      {"USB", 14083000, 0.3, true, true, true, std::nullopt, "RECEIVER ON THE TONES SET: DIAL STAYS"},
      {"USB", 14083000, 150, true, false, true, std::nullopt, "THE RADIO'S DIAL CANNOT BE SET"},
      {"USB", std::nullopt, 150, false, true, true, std::nullopt, "NO RADIO TO TUNE"},
      {"USB", std::nullopt, 150, false, true, false, std::nullopt, "FSK: TX STAYS ON THE RADIO'S FREQUENCY"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.mode) + " " + c.message);
    Station s(80, "", true, c.radio ? std::optional<double>(14083000) : std::nullopt);
    s.radio.dialHz = c.dial;
    s.radio.mode = c.mode;
    s.radio.tunable = c.tunable;
    s.receiver->view.tunedOffsetHz = c.offset;
    if (c.sendsTones) s.receiver->view.txMarkHz = 2125 + c.offset;
    term::AltKeyCommand(s.t, AltOf('Z'));
    EXPECT_EQ(s.Row(24).substr(0, std::string(c.message).size()), c.message);
    if (c.wantDial) {
      EXPECT_EQ(s.radio.dialSettings, std::vector<double>{*c.wantDial});
      EXPECT_EQ(s.receiver->commands, std::vector<TuningCommand>{TuningCommand::kSetTones});
    } else {
      EXPECT_TRUE(s.radio.dialSettings.empty());
      EXPECT_TRUE(s.receiver->commands.empty());
    }
    EXPECT_EQ(s.Ring(), "");
  }
}
