// Core key actions: quit, the line switch, speeds and modes, Alt-keys.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "adif_reader.h"
#include "boot.h"
#include "fake_radio.h"
#include "term/core/errors.h"
#include "term/core/key_actions.h"
#include "term/core/main_loop.h"
#include "term/core/operator_input.h"
#include "term/receive/receive_display.h"
#include "term/transmit/stored_messages.h"

using testing_support::Boot;
using testing_support::SimStation;

// The key queued as the answer to the quit question, and whether ConfirmQuit is expected to throw
// QuitProgram.
struct QuitCase {
  platform::KeyPress answer;
  bool quits;
};

class ConfirmQuit : public ::testing::TestWithParam<QuitCase> {};

TEST_P(ConfirmQuit, OnlyYesEndsTheProgram) {
  SimStation s;
  Boot(s);
  // The cursor is put at row 3, column 7 so the "no" branch can check that ConfirmQuit puts it
  // back.
  s.machine.screen().Locate(3, 7);
  s.keys.Key(GetParam().answer, s.time.MonotonicMs());
  if (GetParam().quits) {
    EXPECT_THROW(term::ConfirmQuit(s.t), term::QuitProgram);
    EXPECT_EQ(s.Row(12), "");
    EXPECT_EQ(s.Row(25), "");
  } else {
    term::ConfirmQuit(s.t);
    // After a "no", row 12 again shows the simulated clock's date at columns 14 to 23, in place of
    // the question.
    EXPECT_EQ(s.machine.screen().RowText(12).substr(14, 10), "03-15-1984");
    EXPECT_EQ(s.machine.screen().CursorRow(), 3);
    EXPECT_EQ(s.machine.screen().CursorCol(), 7);
  }
}

// Only 'Y' and 'y' quit; 'n', Esc (27), Enter (13) and an extended Alt-A key all count as no.
INSTANTIATE_TEST_SUITE_P(Answers, ConfirmQuit,
                         ::testing::Values(QuitCase{platform::KeyPress::Char('Y'), true},
                                           QuitCase{platform::KeyPress::Char('y'), true},
                                           QuitCase{platform::KeyPress::Char('n'), false},
                                           QuitCase{platform::KeyPress::Char(27), false},
                                           QuitCase{platform::KeyPress::Char(13), false},
                                           QuitCase{platform::KeyPress::Extended(platform::scan::kAltA), false}));

TEST(ConfirmQuit, ShowsTheQuestionOnTheStatusLine) {
  SimStation s;
  Boot(s);
  // No key is queued, so waiting for the answer throws InputEnded once the question is drawn,
  // which lets the test read row 12 mid-question.
  EXPECT_THROW(term::ConfirmQuit(s.t), term::InputEnded);
  EXPECT_EQ(s.Row(12), "DO YOU REALLY WANT TO QUIT (Y/N)?");
}

// The labels index is the key number plus 10 for the second layer, so [2] and [12] are F2 of both
// layers; with these PARMS values the low two modem-control bits read 3 in Receive and 1 in
// Transmit.
TEST(LineSwitch, F2EntersTransmitAndBackWithModemControlBits) {
  SimStation s;
  s.files.Put("PARMS.RTY", "RTS=10\r\nDTR=11\r\n");
  Boot(s);
  EXPECT_EQ(s.loop().modemControl() & 3, 3);
  term::ToggleLineMode(s.t);
  EXPECT_EQ(s.t.line.lineMode, term::LineMode::Transmit);
  EXPECT_EQ(s.t.status.keyLabels[2], "XMIT N");
  EXPECT_EQ(s.loop().modemControl() & 3, 1);
  term::ToggleLineMode(s.t);
  EXPECT_EQ(s.t.line.lineMode, term::LineMode::Receive);
  EXPECT_EQ(s.t.status.keyLabels[12], "RECV N");
  EXPECT_EQ(s.loop().modemControl() & 3, 3);
}

// With the default parameters the transmit bits are 3 and the receive bits 0; bytes still in the
// UART hold the switch as pending, and outer passes (at most 50) complete it once the line is
// empty.
TEST(LineSwitch, ReceiveWaitsWhileTheUartIsStillSending) {
  SimStation s;
  Boot(s);
  term::ToggleLineMode(s.t);
  s.t.serial->Write("RY");
  term::ToggleLineMode(s.t);
  EXPECT_TRUE(s.t.line.receiveSwitchPending);
  EXPECT_EQ(s.t.status.keyLabels[2], "XMIT N");
  EXPECT_EQ(s.loop().modemControl() & 3, 3);  // transmit bits still on
  for (int i = 0; i < 50 && s.t.line.receiveSwitchPending; ++i) term::OuterPass(s.t);
  EXPECT_FALSE(s.t.line.receiveSwitchPending);
  EXPECT_EQ(s.t.status.keyLabels[2], "RECV N");
  EXPECT_EQ(s.loop().modemControl() & 3, 0);
}

// From the boot speed 45.5, four steps give 50.0, 56.9, 74.2 and wrap back to 45.5, so the Baudot
// list has four speeds.
TEST(Speeds, F7CyclesTheModeListAndF8StartsTheOtherModeAtItsFirstSpeed) {
  SimStation s;
  Boot(s);
  std::vector<std::string> labels;
  for (int i = 0; i < 4; ++i) {
    term::StepSpeed(s.t);
    labels.push_back(s.t.status.keyLabels[7]);
  }
  EXPECT_EQ(labels, (std::vector<std::string>{"50.0  ", "56.9  ", "74.2  ", "45.5  "}));
  // The speed is stepped off the first entry before the switch, to show that ASCII still starts at
  // index 0, 110 baud, which is 115200 / 1047 (about 110.03), with 7 data bits.
  term::StepSpeed(s.t);
  term::ToggleBaudot(s.t);
  EXPECT_EQ(s.t.status.keyLabels[8], "ASCII ");
  EXPECT_EQ(s.t.status.keyLabels[7], "110   ");
  EXPECT_EQ(s.t.line.speedIndex, 0);
  EXPECT_NEAR(s.loop().settings().baud, 115200.0 / 1047, 1e-6);
  EXPECT_EQ(s.loop().settings().dataBits, 7);
}

// Alt-A changes only the trailing N of both F2 labels to A and shows no message.
TEST(AltKeys, ArtModeChangesOnlyTheLastCharacterOfBothLineLabels) {
  SimStation s;
  Boot(s);
  term::AltKeyCommand(s.t, platform::scan::kAltA);
  EXPECT_EQ(s.t.status.keyLabels[2], "RECV A");
  EXPECT_EQ(s.t.status.keyLabels[12], "RECV A");
  EXPECT_FALSE(s.t.status.statusMessageShown);
}

TEST(AltKeys, MessagesOfTheTable) {
  struct Case {
    int scan;
    const char* message;
  };
  // The cases run in order on one station, so the second Alt-N sees the state the first one left;
  // kAlt1 + 9 is the Alt key for file 10.
  const Case cases[] = {{platform::scan::kAltN, "NOT AT KEYS MSG ON"},
                        {platform::scan::kAltN, "NOT AT KEYS MSG OFF"},
                        {platform::scan::kAlt1 + 9, "SEND FILE 10"},
                        {platform::scan::kAlt1, "SEND FILE 1"},
                        {platform::scan::kAltC, "CLEAR TRANSMIT BUFFER"}};
  SimStation s;
  Boot(s);
  for (const auto& c : cases) {
    term::AltKeyCommand(s.t, c.scan);
    EXPECT_EQ(s.Row(24), c.message);
  }
}

TEST(AltKeys, UnknownExtendedKeyIsIgnored) {
  SimStation s;
  Boot(s);
  // The sources are copied so that PgDn can be shown to leave the type-ahead as it was.
  const auto before = s.t.sources;
  term::AltKeyCommand(s.t, platform::scan::kPgDn);
  EXPECT_EQ(s.t.sources.typeAhead, before.typeAhead);
  EXPECT_FALSE(s.t.status.statusMessageShown);
}

// ---- the two layers, pressed as function-key events between loop steps ----

namespace {

// Row 25 at 80 columns: ten 8-character labels, each the key digit (0 for F10) followed by its
// 7-character label, e.g. "745.5" is F7 with speed "45.5  ".
const char* const kFirstLayerLine = "1KEYS   2RECV N 3RX FLE 4UOS OF 5END    6PRT OF 745.5   8BAUDOT 9NEW LN 0LTRS";
const char* const kSecondLayerLine = "1KEYS   2RECV N 3TX FLE 4TX CQ  5RESET  6TX RYS 7PSE OF 8TTY ID 9QSO ID 0DT&TM";

// A booted station without time questions, with the message files of the second layer.
struct KeyStation : SimStation {
  // TIME=UTC avoids the time questions; FILE3 and FILE10 give Alt-3, Alt-10 and TX FLE real files,
  // and every message file holds "TEXT"; columns lets a test boot a 40-column screen.
  explicit KeyStation(int columns = 80) : SimStation(columns) {
    files.Put("PARMS.RTY", "TIME=UTC\r\nFILE3=THREE.TXT\r\nFILE10=TEN.TXT\r\n");
    files.Put("TTYID.RTY", "DE K1ABC\r\n");
    for (const char* name : {"CQ.RTY", "RYS.RTY", "THREE.TXT", "TEN.TXT"}) files.Put(name, "TEXT");
    Boot(*this, "");
  }
  // Presses F`n`, then runs one inner pass; `typed` answers a question the key asks, typed
  // once the question is on the screen (the pass itself takes no time).
  bool Press(int n, const std::string& typed = "") {
    // The typed answer is stamped 1000 ms ahead so that it is read only after the key's question
    // is shown; the return value is InnerPass's, which is false when the loop is to end.
    machine.keyboard().PushFunctionKey(n);
    keys.Type(typed, time.MonotonicMs() + 1000);
    return term::InnerPass(t);
  }
};

struct KeyCase {
  const char* name;
  bool secondLayer;
  int key;
  std::string typed;
  // Predicate over the station that is true once the key has had its effect.
  std::function<bool(KeyStation&)> done;
};

// Lets gtest print a case by its name instead of its bytes.
void PrintTo(const KeyCase& c, std::ostream* os) { *os << c.name; }

// F3 first-layer answers the file name and N; F9 moves the receive row to 2 and F10 sets LTRS; F8
// second-layer wraps the TTYID.RTY text and starts the message send; F10 builds the date line from
// the simulated clock.
const KeyCase kKeyCases[] = {
    {"F3RxFleStartsACapture", false, 3, "RX.CAP\rN\r", [](KeyStation& s) { return s.t.capture.captureOn; }},
    {"F4UnshiftOnSpace", false, 4, "",
     [](KeyStation& s) { return s.t.receive.unshiftOnSpace && s.t.status.keyLabels[4] == "UOS ON"; }},
    {"F6PrinterEcho", false, 6, "",
     [](KeyStation& s) { return s.t.receive.printerOn && s.t.status.keyLabels[6] == "PRT ON"; }},
    {"F7NextSpeed", false, 7, "", [](KeyStation& s) { return s.t.status.keyLabels[7] == "50.0  "; }},
    {"F8Ascii", false, 8, "",
     [](KeyStation& s) { return s.t.line.baudotMode == 0 && s.t.status.keyLabels[8] == "ASCII "; }},
    {"F9NewLine", false, 9, "", [](KeyStation& s) { return s.t.receive.rxRow == 2; }},
    {"F10Letters", false, 10, "", [](KeyStation& s) { return s.t.receive.rxShift == term::ShiftState::LTRS; }},
    {"F3TxFle", true, 3, "THREE.TXT\r", [](KeyStation& s) { return s.t.sources.sendFileName == "THREE.TXT"; }},
    {"F4TxCq", true, 4, "",
     [](KeyStation& s) { return s.t.sources.sendingFile && s.t.sources.sendFileName == "CQ.RTY"; }},
    {"F6TxRys", true, 6, "",
     [](KeyStation& s) { return s.t.sources.sendingFile && s.t.sources.sendFileName == "RYS.RTY"; }},
    {"F7Pause", true, 7, "", [](KeyStation& s) { return s.t.transmit.paused && s.t.status.keyLabels[17] == "PSE ON"; }},
    {"F8TtyId", true, 8, "",
     [](KeyStation& s) { return s.t.transmit.ttyIdText == " DE K1ABC\xFE" && s.t.sources.sendingMessage; }},
    {"F9QsoId", true, 9, "W1AW\r", [](KeyStation& s) { return s.t.transmit.otherCall == "W1AW"; }},
    {"F10DateAndTime", true, 10, "",
     [](KeyStation& s) { return s.t.sources.messageText.find("March 15, 1984\r") != std::string::npos; }},
};

class FunctionKeys : public ::testing::TestWithParam<KeyCase> {};

}  // namespace

TEST_P(FunctionKeys, ActOnTheirLayerAndNeverReachTheTransmitPath) {
  const KeyCase& c = GetParam();
  KeyStation s;
  if (c.secondLayer) s.Press(1);
  // The shift is forced to FIGS so that F10's change to LTRS can be seen.
  s.t.receive.rxShift = term::ShiftState::FIGS;  // for LTRS to change
  // Checks that the right layer is showing before the key is pressed.
  EXPECT_EQ(s.Row(25), c.secondLayer ? kSecondLayerLine : kFirstLayerLine);
  s.Press(c.key, c.typed);
  EXPECT_TRUE(c.done(s));
  // The key itself must never put text into the type-ahead.
  EXPECT_EQ(s.t.sources.typeAhead, "");
  // Only a source (a file or the send queue) may have entered something, never the key.
  if (!s.t.sources.sendingFile && !s.t.sources.sendingMessage) {
    // With no file or message being sent, nothing may have been written into the transmit ring.
    EXPECT_EQ(s.t.ring.writeIndex(), 0);
  }
}

INSTANTIATE_TEST_SUITE_P(Table, FunctionKeys, ::testing::ValuesIn(kKeyCases),
                         [](const auto& caseInfo) { return std::string(caseInfo.param.name); });

TEST(KeyLayers, F1SwitchesLayersAndRebindsF3ToF10) {
  KeyStation s;
  s.Press(1);
  // A second F1 returns to the first layer.
  s.Press(1);
  EXPECT_EQ(s.Row(25), kFirstLayerLine);
  // F5 is END in the first layer: the quit question, answered no, leaves resetRequested clear.
  s.Press(5, "n");  // END in the first layer: the quit question, answered no
  EXPECT_FALSE(s.t.run.resetRequested);
  s.Press(1);
  EXPECT_EQ(s.Row(25), kSecondLayerLine);
  // F5 is RESET in the second layer: it makes the next inner pass return false.
  EXPECT_FALSE(s.Press(5));  // RESET: the next inner pass leaves the loop
}

TEST(KeyLayers, RESETPressedTwiceBeforeTheNextPassDoesNothing) {
  KeyStation s;
  s.Press(1);
  // Two RESET presses before a pass toggle the request on and off again, so the pass returns true.
  s.machine.keyboard().PushFunctionKey(5);
  s.machine.keyboard().PushFunctionKey(5);
  EXPECT_TRUE(term::InnerPass(s.t));
  EXPECT_FALSE(s.t.run.resetRequested);
}

// At 40 columns the ten labels are split five per row over rows 24 and 25.
TEST(KeyLayers, FortyColumnsShowFiveLabelsARow) {
  KeyStation s(40);
  s.Press(1);
  EXPECT_EQ(s.Row(24), "1KEYS   2RECV N 3TX FLE 4TX CQ  5RESET");
  EXPECT_EQ(s.Row(25), "6TX RYS 7PSE OF 8TTY ID 9QSO ID 0DT&TM");
}

TEST(AltKeys, DigitsQueueTheFilesOfTheirFileEntries) {
  struct Case {
    int scan;
    bool queued;
    const char* file;
  };
  // kAlt1 + 2 is Alt-3, mapped to FILE3, and kAlt1 + 9 is file 10; Alt-4 has no FILE4 entry, so
  // nothing is queued; each case uses a fresh station.
  const Case cases[] = {{platform::scan::kAlt1 + 2, true, "THREE.TXT"},
                        {platform::scan::kAlt1 + 9, true, "TEN.TXT"},
                        {platform::scan::kAlt1 + 3, false, ""}};
  for (const auto& c : cases) {
    KeyStation s;
    term::AltKeyCommand(s.t, c.scan);
    EXPECT_EQ(s.t.sources.sendingFile, c.queued) << c.scan;
    if (c.queued) {
      EXPECT_EQ(s.t.sources.sendFileName, c.file);
    }
  }
}

TEST(AltKeys, DialoguesAndTheParkedBuffer) {
  struct Case {
    int scan;
    const char* statusRow;
  };
  const Case dialogues[] = {{platform::scan::kAltS, "DO YOU WANT SELCAL DATA SENT TO DISK, PRINTER OR BOTH (D/P/B) ?"},
                            {platform::scan::kAltL, "ENTER CALLSIGN OF STATION WORKED ?"}};
  for (const auto& c : dialogues) {
    KeyStation s;
    // No answer is queued, so each dialogue throws InputEnded with its question still on row 12.
    EXPECT_THROW(term::AltKeyCommand(s.t, c.scan), term::InputEnded);
    EXPECT_EQ(s.Row(12), c.statusRow);
  }
  KeyStation s;
  // Alt-T parks the ring in TXBUFFER.RTY and marks the buffer swapped.
  term::AltKeyCommand(s.t, platform::scan::kAltT);
  EXPECT_EQ(s.Row(24), "SWAP TRANSMIT BUFFER");
  EXPECT_TRUE(s.files.Exists("TXBUFFER.RTY"));
  EXPECT_TRUE(s.t.sources.txBufferSwapped);
}

// Alt-L hands the radio's dial to the log: LOG.ADI gets the frequency and band it reads at the
// key; without a radio, or with one not yet read, the record has neither.
TEST(AltKeys, LogEntryTakesTheRadiosDial) {
  struct Case {
    const char* name;
    bool radio;
    std::optional<double> dialHz;
    const char* freq;  // FREQ and BAND of the record; empty: no such fields
    const char* band;
  };
  // Dial 14083000 Hz gives FREQ "14.083" (MHz) and band 20m, and 3583250 Hz gives "3.58325" and
  // 80m; a radio with no reading, or no radio even with a dial value set, gives neither field.
  const Case cases[] = {
      {"Radio20m", true, 14083000, "14.083", "20m"},
      {"Radio80m", true, 3583250, "3.58325", "80m"},
      {"RadioNotRead", true, std::nullopt, "", ""},
      {"NoRadio", false, 14083000, "", ""},
  };
  for (const Case& c : cases) {
    testing_support::FakeRadio radio;
    radio.dialHz = c.dialHz;
    SimStation s;
    if (c.radio) s.machine.SetRadio(&radio);
    testing_support::BootUtc(s);
    // The two answers Alt-L asks for, callsign first, are queued before the key.
    s.keys.Type("K1ABC\r599\r", s.time.MonotonicMs());
    term::AltKeyCommand(s.t, platform::scan::kAltL);
    const auto file = testing_support::ReadAdif(s.files.Get("LOG.ADI"));
    ASSERT_EQ(file.records.size(), 1u) << c.name;
    const auto& r = file.records[0];
    EXPECT_EQ(r.at("CALL"), "K1ABC") << c.name;
    EXPECT_EQ(r.contains("FREQ") ? r.at("FREQ") : "", c.freq) << c.name;
    EXPECT_EQ(r.contains("BAND") ? r.at("BAND") : "", c.band) << c.name;
  }
}

// ---- the settings stay as the parameter file left them ----

TEST(OperatorModes, KeysChangeTheLiveModesAndLeaveTheSettingsAlone) {
  // The parameter file turns unshift-on-space on, so the toggle below turns it off.
  testing_support::BootedStation s("UOS\r\n");
  const term::Settings before = s.t.settings;
  term::ToggleBaudot(s.t);
  term::AltKeyCommand(s.t, platform::scan::kAltA);
  term::ToggleUnshiftOnSpace(s.t);
  EXPECT_EQ(s.t.line.baudotMode, 0);
  EXPECT_TRUE(s.t.line.artMode);
  EXPECT_FALSE(s.t.receive.unshiftOnSpace);
  // The live modes changed, but the parsed settings must compare equal to the copy taken after
  // boot.
  EXPECT_TRUE(s.t.settings == before);
  // A soft reset keeps the modes the operator chose.
  term::ToggleReset(s.t.run);
  EXPECT_FALSE(term::InnerPass(s.t));
  term::OuterCycle(s.t);
  EXPECT_EQ(s.t.line.baudotMode, 0);
  EXPECT_TRUE(s.t.line.artMode);
}

// ---- Esc at the operator's questions ----

std::function<void(term::Terminal&)> Alt(int scanCode) {
  // Wraps an Alt key as a question-asking action for the Esc table.
  return [scanCode](term::Terminal& t) { term::AltKeyCommand(t, scanCode); };
}

// Each question of the working screen, answered partly and then abandoned with Esc.
struct EscCase {
  const char* name;
  const char* typed;  // ends in Esc
  std::function<void(term::Terminal&)> ask;
  std::function<void(SimStation&)> unchanged;  // expectations: nothing happened
};

void PrintTo(const EscCase& c, std::ostream* os) { *os << c.name; }

// The Esc falls at different steps: during the callsign, during the comment after the callsign was
// accepted, at the file name, at the compression answer, and at SELCAL routing or file name.
const EscCase kEscCases[] = {
    {"LogAtTheCall", "K1A\x1b", Alt(platform::scan::kAltL),
     [](SimStation& s) {
       EXPECT_FALSE(s.files.Exists("LOG.RTY"));
       EXPECT_FALSE(s.files.Exists("LOG.ADI"));
     }},
    {"LogAtTheComment", "K1ABC\rTNX\x1b", Alt(platform::scan::kAltL),
     [](SimStation& s) {
       EXPECT_FALSE(s.files.Exists("LOG.RTY"));
       EXPECT_FALSE(s.files.Exists("LOG.ADI"));
     }},
    {"TxFle", "CQ.RTY\x1b", [](term::Terminal& t) { term::AskAndQueueFile(t.io(), t.sources); },
     [](SimStation& s) {
       EXPECT_FALSE(s.t.sources.sendingFile);
       EXPECT_EQ(s.t.sources.fileQueue[0], "");
     }},
    {"QsoId", "W1AW\x1b", [](term::Terminal& t) { term::AskOtherCall(t.m, t.layout, t.status, t.transmit); },
     [](SimStation& s) { EXPECT_EQ(s.t.transmit.otherCall, "OLD CALL"); }},
    {"StoredMessage", "NEW\x1b", [](term::Terminal& t) { term::AskStoredMessage(t.m, t.layout, t.status, t.transmit); },
     [](SimStation& s) { EXPECT_EQ(s.t.transmit.storedMessage, "OLD MESSAGE"); }},
    {"RxFleAtTheName", "CAPTURE.TXT\x1b",
     [](term::Terminal& t) { term::ToggleCapture(t.io(), t.line, t.receive, t.selcal); },
     [](SimStation& s) {
       EXPECT_FALSE(s.t.capture.captureOn);
       EXPECT_FALSE(s.files.Exists("CAPTURE.TXT"));
     }},
    {"RxFleAtCompression", "CAPTURE.TXT\r\x1b",
     [](term::Terminal& t) { term::ToggleCapture(t.io(), t.line, t.receive, t.selcal); },
     [](SimStation& s) {
       EXPECT_FALSE(s.t.capture.captureOn);
       // Cancelling at the compression question must leave CAPTURE.TXT with no content.
       EXPECT_EQ(s.files.Get("CAPTURE.TXT"), "");
     }},
    {"SelcalAtTheRouting", "D\x1b", Alt(platform::scan::kAltS),
     [](SimStation& s) { EXPECT_FALSE(s.t.selcal.selcalOn); }},
    {"SelcalAtTheFileName", "D\rSEL.TXT\x1b", Alt(platform::scan::kAltS),
     [](SimStation& s) {
       EXPECT_FALSE(s.t.selcal.selcalOn);
       EXPECT_FALSE(s.t.selcal.selcalToDisk);
     }},
};

class EscAtAQuestion : public ::testing::TestWithParam<EscCase> {};

TEST_P(EscAtAQuestion, CancelsItWithoutEffectAndGivesTheStatusLineBack) {
  const EscCase& c = GetParam();
  SimStation s;
  Boot(s);
  // Old values are set so that a cancelled question can be shown not to have replaced them.
  s.t.transmit.otherCall = "OLD CALL";
  s.t.transmit.storedMessage = "OLD MESSAGE";
  // The cursor is moved so the test can check that the question puts it back at row 15, column 9.
  s.machine.screen().Locate(15, 9);
  s.keys.Type(c.typed, s.time.MonotonicMs());
  c.ask(s.t);
  c.unchanged(s);
  EXPECT_EQ(s.machine.screen().RowText(12).substr(14, 10), "03-15-1984");
  EXPECT_EQ(s.machine.screen().CursorRow(), 15);
  EXPECT_EQ(s.machine.screen().CursorCol(), 9);
  // Nothing typed at the question may reach the transmit ring.
  EXPECT_EQ(s.Ring(), "");
}

INSTANTIATE_TEST_SUITE_P(Table, EscAtAQuestion, ::testing::ValuesIn(kEscCases),
                         [](const auto& c) { return std::string(c.param.name); });

// A loop-back terminal unit that notes, for each frame it finishes, whether the transmitter was
// keyed (the modem-control lines of that moment).
class KeyedRecorder : public platform::LoopDevice {
 public:
  using LoopDevice::LoopDevice;
  // Bytes the loop device delivers in this call are those past the count taken before it; for each
  // one the low two modem-control bits at that moment are recorded.
  void Service(platform::SerialDriver& driver) override {
    const std::size_t before = driver.BytesWaiting();
    LoopDevice::Service(driver);
    for (std::size_t i = before; i < driver.BytesWaiting(); ++i) frameLines.push_back(modemControl() & 3);
  }
  std::vector<int> frameLines;
};

TEST(LineSwitch, BackToTransmitBeforeTheLineEmptiedCancelsTheSwitchAndSendsEverything) {
  SimStation s;
  auto device = std::make_unique<KeyedRecorder>(s.time);
  KeyedRecorder& unit = *device;
  s.machine.AttachDevice(1, std::move(device));
  testing_support::BootUtc(s);
  // The keyed value is the transmit bits, which must differ from the receive bits for the
  // per-frame check to mean anything.
  const int keyed = s.t.line.mcrTransmitBits;
  ASSERT_NE(keyed, s.t.line.mcrReceiveBits);

  const std::string text = "RYRYRYRYRYRYRYRYRYRY";
  s.keys.Type(text, s.time.MonotonicMs());
  // The 20 characters are taken into the ring before the line switches to Transmit; three outer
  // passes then start sending but leave text waiting.
  for (int i = 0; i < 40; ++i) term::InnerPass(s.t);
  term::ToggleLineMode(s.t);  // to Transmit
  for (int i = 0; i < 3; ++i) term::OuterPass(s.t);
  ASSERT_FALSE(s.Ring().empty());

  term::ToggleLineMode(s.t);  // to Receive: the UART is still sending, so the switch waits
  ASSERT_TRUE(s.t.line.receiveSwitchPending);
  // Switching back before the pending Receive switch happened cancels it and keeps the Transmit
  // label.
  term::ToggleLineMode(s.t);  // and back to Transmit before it happened
  EXPECT_FALSE(s.t.line.receiveSwitchPending);
  EXPECT_EQ(s.t.status.keyLabels[2], "XMIT N");

  // Runs until the ring is empty and the UART has sent everything (at most 400 passes), then three
  // more so a stray late switch would show.
  for (int i = 0; i < 400 && !(s.Ring().empty() && s.t.serial->AllSent()); ++i) term::OuterPass(s.t);
  for (int i = 0; i < 3; ++i) term::OuterPass(s.t);
  EXPECT_EQ(s.t.line.lineMode, term::LineMode::Transmit);
  EXPECT_EQ(s.loop().modemControl() & 3, keyed);
  // Every frame went out keyed, and all of the text came back through the loop.
  ASSERT_GE(unit.frameLines.size(), text.size());
  // No frame may have gone out unkeyed, which would mean the cancelled switch had dropped the
  // transmit bits.
  for (std::size_t i = 0; i < unit.frameLines.size(); ++i) EXPECT_EQ(unit.frameLines[i], keyed) << "frame " << i;
  EXPECT_TRUE(s.Shown(text)) << s.Row(1);
}
