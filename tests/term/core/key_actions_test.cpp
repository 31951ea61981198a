// Core key actions: quit, the line switch, speeds and modes, Alt-keys.
#include <gtest/gtest.h>

#include "boot.h"
#include "term/core/errors.h"
#include "term/core/key_actions.h"
#include "term/core/main_loop.h"
#include "term/core/operator_input.h"

using testing_support::Boot;
using testing_support::SimStation;

struct QuitCase {
  platform::KeyPress answer;
  bool quits;
};

class ConfirmQuit : public ::testing::TestWithParam<QuitCase> {};

TEST_P(ConfirmQuit, OnlyYesEndsTheProgram) {
  SimStation s;
  Boot(s);
  s.machine.screen().Locate(3, 7);
  s.keys.Key(GetParam().answer, s.time.MonotonicMs());
  if (GetParam().quits) {
    EXPECT_THROW(term::ConfirmQuit(s.t), term::QuitProgram);
    EXPECT_EQ(s.Row(12), "");
    EXPECT_EQ(s.Row(25), "");
  } else {
    term::ConfirmQuit(s.t);
    EXPECT_EQ(s.machine.screen().RowText(12).substr(14, 10), "03-15-1984");
    EXPECT_EQ(s.machine.screen().CursorRow(), 3);
    EXPECT_EQ(s.machine.screen().CursorCol(), 7);
  }
}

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
  EXPECT_THROW(term::ConfirmQuit(s.t), term::InputEnded);
  EXPECT_EQ(s.Row(12), "DO YOU REALLY WANT TO QUIT (Y/N)?");
}

TEST(LineSwitch, F2EntersTransmitAndBackWithModemControlBits) {
  SimStation s;
  s.files.Put("PARMS.RTY", "RTS=10\r\nDTR=11\r\n");
  Boot(s);
  EXPECT_EQ(s.loop().modemControl() & 3, 3);
  term::ToggleLineMode(s.t);
  EXPECT_EQ(s.t.st.lineMode, term::LineMode::Transmit);
  EXPECT_EQ(s.t.st.keyLabels[2], "XMIT N");
  EXPECT_EQ(s.loop().modemControl() & 3, 1);
  term::ToggleLineMode(s.t);
  EXPECT_EQ(s.t.st.lineMode, term::LineMode::Receive);
  EXPECT_EQ(s.t.st.keyLabels[12], "RECV N");
  EXPECT_EQ(s.loop().modemControl() & 3, 3);
}

TEST(LineSwitch, ReceiveWaitsWhileTheUartIsStillSending) {
  SimStation s;
  Boot(s);
  term::ToggleLineMode(s.t);
  s.t.serial->Write("RY");
  term::ToggleLineMode(s.t);
  EXPECT_TRUE(s.t.st.receiveSwitchPending);
  EXPECT_EQ(s.t.st.keyLabels[2], "XMIT N");
  EXPECT_EQ(s.loop().modemControl() & 3, 3);  // transmit bits still on
  for (int i = 0; i < 50 && s.t.st.receiveSwitchPending; ++i) term::OuterPass(s.t);
  EXPECT_FALSE(s.t.st.receiveSwitchPending);
  EXPECT_EQ(s.t.st.keyLabels[2], "RECV N");
  EXPECT_EQ(s.loop().modemControl() & 3, 0);
}

TEST(Speeds, F7CyclesTheModeListAndF8StartsTheOtherModeAtItsFirstSpeed) {
  SimStation s;
  Boot(s);
  std::vector<std::string> labels;
  for (int i = 0; i < 4; ++i) {
    term::StepSpeed(s.t);
    labels.push_back(s.t.st.keyLabels[7]);
  }
  EXPECT_EQ(labels, (std::vector<std::string>{"50.0  ", "56.9  ", "74.2  ", "45.5  "}));
  term::StepSpeed(s.t);
  term::ToggleBaudot(s.t);
  EXPECT_EQ(s.t.st.keyLabels[8], "ASCII ");
  EXPECT_EQ(s.t.st.keyLabels[7], "110   ");
  EXPECT_EQ(s.t.st.speedIndex, 0);
  EXPECT_NEAR(s.loop().settings().baud, 115200.0 / 1047, 1e-6);
  EXPECT_EQ(s.loop().settings().dataBits, 7);
}

TEST(AltKeys, ArtModeChangesOnlyTheLastCharacterOfBothLineLabels) {
  SimStation s;
  Boot(s);
  term::AltKeyCommand(s.t, platform::scan::kAltA);
  EXPECT_EQ(s.t.st.keyLabels[2], "RECV A");
  EXPECT_EQ(s.t.st.keyLabels[12], "RECV A");
  EXPECT_FALSE(s.t.st.statusMessageShown);
}

TEST(AltKeys, MessagesOfTheTable) {
  struct Case {
    int scan;
    const char* message;
  };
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
  const auto before = s.t.st;
  term::AltKeyCommand(s.t, platform::scan::kPgDn);
  EXPECT_EQ(s.t.st.typeAhead, before.typeAhead);
  EXPECT_FALSE(s.t.st.statusMessageShown);
}
