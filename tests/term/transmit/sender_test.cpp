// The sender: the codes each entered text puts on the line in Baudot and ASCII, the idle code,
// pause, the identification mark, the echo and the turnaround.
#include <gtest/gtest.h>

#include <vector>

#include "term/core/key_actions.h"
#include "term/core/main_loop.h"
#include "term/core/screen_layout.h"
#include "tx_station.h"

using tx_test::Bytes;
using tx_test::TxStation;

namespace {

// Line codes for the expected bytes: the tables put L before a letter ('A' goes out as L,3) and F
// before a figure ('1' goes out as F,23), and Enter ends with CR and LF.
constexpr int L = 31, F = 27, CR = 8, LF = 2;

// One table row: `parms` is appended to PARMS.RTY at boot, `keys` is typed straight into the
// transmit entry, and `line` is every byte that must come back over the loop-back line.
struct CodeCase {
  const char* name;
  const char* parms;  // added to PARMS.RTY
  std::string keys;   // typed into the ring
  std::string line;   // bytes on the line
  // Runs after boot and before keying up, for settings that PARMS.RTY does not set, such as packet
  // mode; nullptr leaves the station as booted.
  void (*adjust)(term::Terminal&) = nullptr;
};

// n copies of one code: Repeat(L, 12) is the twelve letter shifts that '+' sends when EURO is not
// set.
std::string Repeat(int code, int n) { return std::string(static_cast<size_t>(n), static_cast<char>(code)); }

// Traces: "A1 " gives L,3 then F,23, and the space needs L again unless MARS is set. Enter after
// letters gives CR,CR,LF,L; SPLF drops the LF and the L, and MARS drops only the L. A BDOT35 value
// of 5 sends code 5 with no shift. With 64, '#' sends only L, so the next 'A' needs no shift of
// its own. Under MARS the fourth N of NNNN goes out as twelve letter shifts.
const CodeCase kCodeCases[] = {
    {"ShiftsForLettersFiguresAndSpace", "", "A1 ", Bytes({L, 3, F, 23, L, 4})},
    {"MarsSpaceNeedsNoShift", "MARS\r\n", "A1 ", Bytes({L, 3, F, 23, 4})},
    {"EnterAfterLetters", "", "A\r", Bytes({L, 3, CR, CR, LF, L})},
    {"EnterWithSplf", "SPLF\r\n", "A\r", Bytes({L, 3, CR, CR})},
    {"EnterWithMars", "MARS\r\n", "A\r", Bytes({L, 3, CR, CR, LF})},
    {"EnterInAscii", "MODE=A\r\n", "A\r", "A\r\r\n"},
    {"EnterInPacketMode", "MODE=A\r\n", "A\r", "A\r\n", [](term::Terminal& s) { s.settings.packetMode = true; }},
    {"LineFeedAfterFiguresGivesLetters", "",
     "1\x14"
     "A",
     Bytes({F, 23, LF, L, 3})},
    {"PlusFirstIsTwelveLetterShifts", "", "+", Repeat(L, 12)},
    {"PlusAfterLettersIsTwelveLetterShifts", "", "A+", Bytes({L, 3}) + Repeat(L, 12)},
    {"PlusAfterFigures", "", "1+", Bytes({F, 23}) + Repeat(L, 12)},
    {"PlusWithEuroIsAFigure", "EURO\r\n", "+", Bytes({F, 17})},
    {"CtrlXAfterLettersIsOneFigs", "", "A\x18", Bytes({L, 3, F})},
    {"CtrlXInFiguresIsOneFigs", "", "1\x18", Bytes({F, 23, F})},
    {"CtrlYAfterFiguresIsOneLtrs", "", "1\x19", Bytes({F, 23, L})},
    {"NoBaudotEquivalentIsTheBlank", "", "A%\\", Bytes({L, 3, 0, 0})},
    {"CodesAbove127AreTheBlank", "", "A\xc8", Bytes({L, 3, 0})},
    {"TurnaroundCodeIsTheBlankInBaudot", "", "\x05", Bytes({0})},
    {"EntryWithoutCasePartHasNoShift", "BDOT35=5\r\n", "1#", Bytes({F, 23, 5})},
    {"EntryWithCaseButNoCodeSendsOnlyTheShift", "BDOT35=64\r\n", "1#A", Bytes({F, 23, L, 3})},
    {"MarsEndOfMessage", "MARS\r\n", "NNNNE", Bytes({L, 12, 12, 12}) + Repeat(L, 12) + Bytes({1})},
    {"MarsEndOfMessageInSmallLetters", "MARS\r\n", "nnnn", Bytes({L, 12, 12, 12}) + Repeat(L, 12)},
    {"NoEndOfMessageWithoutMars", "", "NNNN", Bytes({L, 12, 12, 12, 12})},
    {"MarsEndOfMessageWithOwnCharacter", "MARS\r\nNCHR=50\r\n", "NNNN", Bytes({L, 12, 12, 12, F}) + Repeat(19, 12)},
};

// gtest calls this to name a failing case, so the report shows the case name instead of its raw
// bytes.
void PrintTo(const CodeCase& c, std::ostream* os) { *os << c.name; }

class SenderCodes : public ::testing::TestWithParam<CodeCase> {};

// Each case boots a fresh station, so no shift state carries over from one case to the next.
TEST_P(SenderCodes, PutTheseBytesOnTheLine) {
  const CodeCase& c = GetParam();
  TxStation s(c.parms);
  if (c.adjust) c.adjust(s.st());
  term::ToggleLineMode(s.t);  // keying up: no shift sent yet
  // Type hands each byte to the entry one at a time, bypassing the main loop, so nothing is sent
  // until SendAll runs.
  s.Type(c.keys);
  EXPECT_EQ(s.SendAll(), c.line);
}

// The case name becomes the test name, so each name must be a valid identifier with no spaces.
INSTANTIATE_TEST_SUITE_P(Table, SenderCodes, ::testing::ValuesIn(kCodeCases),
                         [](const auto& caseInfo) { return std::string(caseInfo.param.name); });

// "1\r" ends in figures, but the Enter codes finish with a letter shift, so the state is LTRS.
// Ctrl-X then sends one FIGS and the state follows it.
TEST(Sender, ShiftStateAfterLineEndAndShiftCharacters) {
  TxStation s;
  term::ToggleLineMode(s.t);
  s.Type("1\r");
  s.SendAll();
  EXPECT_EQ(s.st().transmit.txShift, term::ShiftState::LTRS);
  s.Type("\x18");
  s.SendAll();
  EXPECT_EQ(s.st().transmit.txShift, term::ShiftState::FIGS);
}

TEST(Sender, KeyingUpAgainSendsTheShiftAgain) {
  TxStation s;
  term::ToggleLineMode(s.t);
  s.Type("A");
  EXPECT_EQ(s.SendAll(), Bytes({L, 3}));
  term::ToggleLineMode(s.t);  // Receive: the line is quiet, the switch completes at once
  ASSERT_EQ(s.st().line.lineMode, term::LineMode::Receive);
  // Keying up again clears the shift state, so the second 'A' again starts with L even though the
  // last code sent was a letter.
  term::ToggleLineMode(s.t);
  s.Type("A");
  EXPECT_EQ(s.SendAll(), Bytes({L, 3}));
}

// The fifth N opens a fresh end-of-message window holding only itself, and no end of message is
// pending.
TEST(Sender, MarsWindowStartsEmptyAfterTheEndOfMessage) {
  TxStation s("MARS\r\n");
  term::ToggleLineMode(s.t);
  s.Type("NNNNN");
  s.SendAll();
  EXPECT_EQ(s.st().transmit.eomWindow, "N");
  EXPECT_FALSE(s.st().transmit.eomActive);
}

// The driver's output queue holds 128 bytes and a full queue would block the loop: the
// sender takes the next code only once the line has taken the last one.
TEST(Sender, WaitsForTheLineInsteadOfBlocking) {
  TxStation s;
  term::ToggleLineMode(s.t);
  // Each '+' is one ring entry that becomes twelve codes.
  s.Type(std::string(20, '+'));
  // The first call puts all twelve codes of the first '+' into the output at once.
  ASSERT_TRUE(s.SendNext());
  const auto readAfterFirst = s.st().ring.readIndex();
  // The second call refuses while those twelve codes are still leaving, and the read index stays
  // where it was.
  EXPECT_FALSE(s.SendNext());
  EXPECT_EQ(s.st().ring.readIndex(), readAfterFirst);
  std::string got;
  // Three simulated seconds let the twelve codes reach the line, after which the next entry can be
  // taken.
  s.Wait(got, 3000);
  EXPECT_EQ(got, std::string(12, L));
  EXPECT_TRUE(s.SendNext());
}

// Paused text stays in the ring while typing goes on. After the pause, A goes out as L,3, and B
// and C follow with no further shift.
TEST(Sender, PauseHoldsTheRingAndSendsInOrderAfterwards) {
  TxStation s;
  term::ToggleLineMode(s.t);
  s.st().transmit.paused = true;
  s.Type("AB");
  EXPECT_FALSE(s.SendNext());
  s.Type("C");
  EXPECT_EQ(s.Ring(), "ABC");
  s.st().transmit.paused = false;
  EXPECT_EQ(s.SendAll(), Bytes({L, 3, 25, 14}));
}

// Receive window row 2: the switch to Transmit asked for a new line, which the pass writes.
struct EchoStation : TxStation {
  // ECHO shows the sent text in the receive window. One inner pass writes the new line that keying
  // up asked for, so row 2 starts empty.
  EchoStation() : TxStation("ECHO\r\n") {
    term::ToggleLineMode(t);
    term::InnerPass(t);
  }
};

TEST(Sender, IdMarkRestartsTheIdTimerAndSendsNothing) {
  EchoStation s;
  // Zero makes a restart visible: after the 0xFE mark the start must be near the current clock and
  // above zero.
  s.st().clock.idTimerStart = 0;
  s.Type("A\xfe");
  EXPECT_EQ(s.SendAll(), Bytes({L, 3}));
  // Refreshes clock.now so the comparison uses the time after sending.
  term::ReadClock(s.t.wallClock(), s.t.clock);
  EXPECT_NEAR(s.st().clock.idTimerStart, s.st().clock.now, 5);
  EXPECT_GT(s.st().clock.idTimerStart, 0);
  EXPECT_EQ(s.Row(2), "A");
}

// The echo shows each typed character once, while the line carries the conversion: '+' becomes
// twelve letter shifts, so the '2' needs F again.
TEST(Sender, EchoShowsEachCharacterOnceBeforeConversion) {
  EchoStation s;
  s.Type("1+2");
  EXPECT_EQ(s.SendAll(), Bytes({F, 23}) + Repeat(L, 12) + Bytes({F, 19}));
  EXPECT_EQ(s.Row(2), "1+2");
}

// ---- through the main loop ----

// A terminal unit that only records what it was given, and when.
class RecordingUnit : public platform::SerialDevice {
 public:
  // One code handed to the unit, stamped with the simulated monotonic time it arrived.
  struct Sent {
    std::int64_t atMs;
    int code;
  };
  // Keeps a reference to the time source, which must outlive the unit.
  explicit RecordingUnit(const platform::TimeSource& time) : time_(time) {}
  std::string Name() const override { return "recorder"; }
  void Configure(const platform::LineSettings&) override {}
  void SetModemControl(std::uint8_t) override {}
  // The unit never holds back a code, so only the sender's own pacing decides when codes go out.
  bool ReadyToSend() const override { return true; }
  void Send(std::uint8_t b) override { sent.push_back({time_.MonotonicMs(), b}); }
  bool TransmitterEmpty() const override { return true; }
  void Service(platform::SerialDriver&) override {}
  // Only the codes, without their times, for comparison with Bytes.
  std::string Codes() const {
    std::string s;
    for (const auto& b : sent) s.push_back(static_cast<char>(b.code));
    return s;
  }

  std::vector<Sent> sent;

 private:
  const platform::TimeSource& time_;
};

// A station whose line is a RecordingUnit, so a test sees each code and when it left.
struct RecordedStation : TxStation {
  RecordingUnit* unit = nullptr;
  // The unit is attached as device 1 before Start, so the boot finds it already in place.
  explicit RecordedStation(const std::string& parms = "") : TxStation(Unbooted{}) {
    auto device = std::make_unique<RecordingUnit>(time);
    // The raw pointer is taken before the move because the unique_ptr is empty afterwards. The
    // machine owns the unit, and `unit` only observes it.
    unit = device.get();
    machine.AttachDevice(1, std::move(device));
    Start(parms);
  }
  // Ends only because the outer passes advance the simulated clock.
  void RunMs(int ms) {
    const auto start = time.MonotonicMs();
    while (time.MonotonicMs() - start < ms) term::OuterPass(t);
  }
  // The second of the clock at a moment of the simulated time.
  static std::int64_t SecondOf(std::int64_t ms) { return ms / 1000; }
};

// Text held back by PSE is no work for the loop: its passes wait instead of spinning.
TEST(MainLoopSending, PausedTextLetsTheLoopWait) {
  RecordedStation s;
  term::ToggleLineMode(s.t);
  s.st().transmit.paused = true;
  s.Type("HELD");
  const auto before = s.time.MonotonicMs();
  term::OuterPass(s.t);
  // A single pass with only paused text waits at least 100 simulated milliseconds instead of
  // returning at once.
  EXPECT_GE(s.time.MonotonicMs() - before, 100);
  EXPECT_TRUE(s.unit->sent.empty());
}

// In ASCII, codes above 127 go out unchanged, whereas Baudot turns them into the blank.
TEST(MainLoopSending, AsciiSendsCodesAbove127AsTheyAre) {
  RecordedStation s("MODE=A\r\n");
  term::ToggleLineMode(s.t);
  s.Type("\xc8\xff\x03\xff");  // 200, then a repetition of 255 three times
  s.RunMs(1000);
  EXPECT_EQ(s.unit->Codes(), "\xc8\xff\xff\xff");
}

// Five seconds in Transmit allow five or six idle codes, depending on where in a second the run
// starts. Each code must fall in a later clock second than the previous one.
TEST(IdleCode, OncePerClockSecondInTransmitOnly) {
  RecordedStation s("DIDL\r\n");
  s.RunMs(3000);
  EXPECT_TRUE(s.unit->sent.empty()) << "no idle code in Receive";

  term::ToggleLineMode(s.t);
  s.RunMs(5000);
  ASSERT_GE(s.unit->sent.size(), 5u);
  EXPECT_LE(s.unit->sent.size(), 6u);
  for (size_t i = 0; i < s.unit->sent.size(); ++i) {
    EXPECT_EQ(s.unit->sent[i].code, 0);
    if (i > 0) {
      EXPECT_LT(s.SecondOf(s.unit->sent[i - 1].atMs), s.SecondOf(s.unit->sent[i].atMs));
    }
  }
}

TEST(IdleCode, NoneWhilePaused) {
  RecordedStation s("DIDL\r\n");
  term::ToggleLineMode(s.t);
  s.st().transmit.paused = true;
  s.RunMs(3000);
  EXPECT_TRUE(s.unit->sent.empty());
}

TEST(IdleCode, NeverInTheSecondOfTheLastCharacter) {
  RecordedStation s("DIDL\r\n");
  term::ToggleLineMode(s.t);
  // Moves to 100 ms past the next second: from 12345 ms it advances 755 ms, to 13100 ms.
  s.time.Advance(1000 - s.time.MonotonicMs() % 1000 + 100);  // early in a second
  s.keys.Type("E", s.time.MonotonicMs());
  s.RunMs(2500);
  const auto& sent = s.unit->sent;
  size_t letter = 0;
  while (letter < sent.size() && sent[letter].code != 1) ++letter;
  ASSERT_LT(letter + 1, sent.size());
  EXPECT_EQ(sent[letter + 1].code, 0);
  EXPECT_LT(s.SecondOf(sent[letter].atMs), s.SecondOf(sent[letter + 1].atMs));
}

// Keys typed in Receive collect in the ring but nothing goes out; F2 keys up and sends CQ followed
// by the Enter codes.
TEST(MainLoopSending, TypedAheadInReceiveGoesOutAfterF2) {
  RecordedStation s;
  s.keys.Type("CQ\r", s.time.MonotonicMs());
  s.RunMs(500);
  EXPECT_TRUE(s.unit->sent.empty());
  EXPECT_EQ(s.Ring(), "CQ\r\n");
  s.machine.keyboard().PushFunctionKey(2);
  s.RunMs(1500);
  EXPECT_EQ(s.unit->Codes(), Bytes({L, 14, 23, CR, CR, LF, L}));
}

// The turnaround code goes out as the blank and then switches to Receive, so the Z typed after it
// waits in the ring.
TEST(MainLoopSending, TurnaroundCodeSwitchesToReceive) {
  RecordedStation s;
  s.machine.keyboard().PushFunctionKey(2);
  term::OuterPass(s.t);
  ASSERT_EQ(s.st().line.lineMode, term::LineMode::Transmit);
  s.keys.Type("K\x05Z", s.time.MonotonicMs());
  s.RunMs(1000);
  EXPECT_EQ(s.unit->Codes(), Bytes({L, 15, 0}));
  EXPECT_EQ(s.st().line.lineMode, term::LineMode::Receive);
  EXPECT_EQ(s.st().status.keyLabels[2], "RECV N");
  EXPECT_EQ(s.Ring(), "Z");  // waits for the next switch to Transmit
}

TEST(MainLoopSending, RingFullHoldsKeysWhileTheRingDrains) {
  RecordedStation s;
  // The read index is at 0, so a single 'A' brings the ring to its full mark.
  s.st().ring.SetIndices(0, term::kTxRingSize - 3);  // 3997 codes waiting
  s.Type("A");
  EXPECT_TRUE(s.st().ring.full());
  // With the ring full, keys typed through the loop stay in the type-ahead instead of entering the
  // ring.
  s.keys.Type("BC", s.time.MonotonicMs());
  term::InnerPass(s.t);
  term::InnerPass(s.t);
  EXPECT_EQ(s.st().sources.typeAhead, "BC");
  EXPECT_EQ(s.Ring().size(), 3998u);
  s.machine.keyboard().PushFunctionKey(2);
  term::InnerPass(s.t);  // one code sent: room for one entry, B comes from the type-ahead
  EXPECT_EQ(s.unit->sent.size(), 1u);
  EXPECT_EQ(s.st().sources.typeAhead, "C");
  EXPECT_EQ(s.Ring().back(), 'B');
  EXPECT_TRUE(s.st().ring.full());
}

// The loop-back unit returns what was sent: typed text comes back decoded.
TEST(MainLoopSending, LoopBackShowsTypedTextInTheReceiveWindow) {
  for (const char* parms : {"", "MODE=A\r\n"}) {
    TxStation s(parms);
    s.machine.keyboard().PushFunctionKey(2);
    // The keys arrive 1.5 s after the start and the loop runs for 6 s, which gives the echo time
    // to come back in both Baudot and ASCII.
    s.keys.Type("RYRY 73\r", s.time.MonotonicMs() + 1500);
    const auto start = s.time.MonotonicMs();
    while (s.time.MonotonicMs() - start < 6000) term::OuterPass(s.t);
    EXPECT_EQ(s.Row(2), "RYRY 73") << parms;
  }
}

}  // namespace
