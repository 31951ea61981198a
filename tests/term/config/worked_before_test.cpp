// The calls of a contact: Alt-G takes the other station's call from the receive window, Alt-L
// offers the QSO ID as the call worked, and WORKED BEFORE comes from LOG.ADI and LOG.RTY.
#include <gtest/gtest.h>

#include "adif_reader.h"
#include "boot.h"
#include "term/config/station_log.h"
#include "term/core/key_actions.h"
#include "term/core/main_loop.h"
#include "term/core/operator_input.h"
#include "term/receive/receive_display.h"

using testing_support::Boot;
using testing_support::SimStation;

namespace {

constexpr int kAltG = 34, kAltL = 38;
constexpr int kMessageRow = 24;

// A station whose identification and SELCAL text name N0XYZ, on a UTC clock set to
// 12-13-2026 18:00, with `text` received into its window.
struct QsoStation : SimStation {
  explicit QsoStation(const std::string& text = "", int columns = 80) : SimStation(columns) {
    files.Put("PARMS.RTY", "TIME=UTC\r\nASEL=N0XYZ\r\n");
    files.Put("TTYID.RTY", "DE N0XYZ\r\n");
    time.SetLocal(2026, 12, 13, 18, 0, 0);
    Boot(*this, "");
    Receive(text);
  }
  void Receive(const std::string& text) {
    const term::ReceiveLook look = term::LookOf(t.settings, t.line);
    for (char c : text) term::WriteReceiveWindow(screen(), t.layout, look, t.receive, c);
  }
  void AltKey(int scan, const std::string& typed = "") {
    keys.Type(typed, time.MonotonicMs());
    term::AltKeyCommand(t, scan);
  }
};

const char* const kQso =
    "CQ CQ CQ DE W1AW W1AW K\r\n"
    "W1AW DE K1ABC/QRP K1ABC/QRP K\r\n"
    "K1ABC/QRP DE N0XYZ UR 599 5NN QRZ? 73\r\n"
    "N0XYZ DE DL1XYZ TU\r\n";

}  // namespace

TEST(TakeCall, AltGTakesTheLatestOtherCallAndStepsBackWithEachPress) {
  QsoStation s(kQso);
  for (const char* expected : {"DL1XYZ", "K1ABC/QRP", "W1AW", "DL1XYZ"}) {
    s.AltKey(kAltG);
    EXPECT_EQ(s.t.transmit.otherCall, expected);
    EXPECT_EQ(s.Row(kMessageRow), std::string("QSO ID ") + expected);
  }
  // TTY ID then sends the call taken.
  s.machine.keyboard().PushFunctionKey(1);
  term::ServiceFunctionKeys(s.t);
  s.machine.keyboard().PushFunctionKey(8);
  term::ServiceFunctionKeys(s.t);
  EXPECT_EQ(s.t.sources.messageText.substr(0, 13), "DL1XYZ DE N0X");
}

TEST(TakeCall, NothingToTakeLeavesTheQsoIdAsItWas) {
  QsoStation s("RYRYRY 599 5NN 73 DE N0XYZ N0XYZ\r\n");
  s.t.transmit.otherCall = "G3ABC";
  s.AltKey(kAltG);
  EXPECT_EQ(s.t.transmit.otherCall, "G3ABC");
  EXPECT_EQ(s.Row(kMessageRow), "NO CALL SIGN IN THE RECEIVE WINDOW");
}

TEST(WorkedBefore, TheMostRecentContactOfEitherLogWithTheBandWhenKnown) {
  QsoStation s(kQso);
  s.files.Put("LOG.ADI",
              "Station log\n<ADIF_VER:5>3.1.4 <EOH>\n"
              "<QSO_DATE:8>20251101 <TIME_ON:6>090000 <CALL:6>DL1XYZ <MODE:4>RTTY <FREQ:5>7.045 <BAND:3>40m <EOR>\n"
              "<QSO_DATE:8>20261213 <TIME_ON:6>142210 <CALL:6>DL1XYZ <MODE:4>RTTY <FREQ:6>14.085 <BAND:3>20m <EOR>\n"
              "<QSO_DATE:8>20240101 <TIME_ON:4>0000 <CALL:4>W1AW <MODE:4>RTTY <EOR>\n");
  s.files.Put("LOG.RTY",
              "12-13-2026  14:22:10  DL1XYZ      599\r\n"  // the twin of the ADIF record: its band stays
              "06-30-2025  08:15:00  w1aw        old\r\n"
              "03-01-2026  21:05:00  W1AW        newer than the ADIF one\r\n");
  s.AltKey(kAltG);
  EXPECT_EQ(s.Row(kMessageRow), "QSO ID DL1XYZ  WORKED BEFORE 12-13-2026 14:22 20M");
  s.AltKey(kAltG);
  EXPECT_EQ(s.Row(kMessageRow), "QSO ID K1ABC/QRP");  // never worked
  s.AltKey(kAltG);
  EXPECT_EQ(s.Row(kMessageRow), "QSO ID W1AW  WORKED BEFORE 03-01-2026 21:05");

  // F9 with a call typed by hand: only WORKED BEFORE, and only when worked.
  s.t.status.statusMessageShown = false;
  s.machine.keyboard().PushFunctionKey(1);
  term::ServiceFunctionKeys(s.t);
  s.keys.Type("dl1xyz\r", s.time.MonotonicMs());
  s.machine.keyboard().PushFunctionKey(9);
  term::ServiceFunctionKeys(s.t);
  EXPECT_EQ(s.t.transmit.otherCall, "dl1xyz");
  EXPECT_EQ(s.Row(kMessageRow), "WORKED BEFORE 12-13-2026 14:22 20M");
}

TEST(WorkedBefore, At40ColumnsTheContactTakesTheMessageRow) {
  QsoStation s(kQso, 40);
  s.files.Put("LOG.ADI", "<QSO_DATE:8>20261213 <TIME_ON:4>1422 <CALL:6>DL1XYZ <BAND:4>160m <EOR>\n");
  s.AltKey(kAltG);
  EXPECT_EQ(s.Row(s.t.layout.messageRow), "WORKED BEFORE 12-13-2026 14:22 160M");
}

// The logs are read once: later changes to the files are not seen, but each Alt-L is.
TEST(WorkedBefore, ReadOnceAndKeptWithEachAltL) {
  QsoStation s(kQso);
  s.AltKey(kAltG);  // DL1XYZ: nothing in the logs yet (none exist)
  EXPECT_EQ(s.Row(kMessageRow), "QSO ID DL1XYZ");
  s.files.Put("LOG.RTY", "12-01-2026  10:00:00  K1ABC/QRP   written behind its back\r\n");
  s.AltKey(kAltL, "\r599\r");  // logs DL1XYZ, the QSO ID
  s.t.transmit.otherCall.clear();
  s.AltKey(kAltG);
  EXPECT_EQ(s.Row(kMessageRow), "QSO ID DL1XYZ  WORKED BEFORE 12-13-2026 18:00");
  s.AltKey(kAltG);
  EXPECT_EQ(s.Row(kMessageRow), "QSO ID K1ABC/QRP");
}

// Alt-L offers the QSO ID in capitals: Enter keeps it, a key typed replaces it, Backspace
// edits it; without a QSO ID the question starts empty. Both logs get the same call.
TEST(LogOffer, TheQsoIdStandsAsTheAnswerToTheCallQuestion) {
  struct Case {
    const char* name;
    const char* qsoId;
    const char* typed;
    const char* call;  // in LOG.RTY
  };
  const Case cases[] = {
      {"EnterKeeps", "k1abc/qrp", "\r599\r", "K1ABC/QRP"},
      {"TypingReplaces", "K1ABC", "w1aw\r599\r", "w1aw"},
      {"BackspaceEdits", "K1ABC/QRP", "\b\b\bP\r599\r", "K1ABC/P"},
      {"NoQsoIdAsBefore", "", "G3ABC\r599\r", "G3ABC"},
  };
  for (const Case& c : cases) {
    QsoStation s;
    s.t.transmit.otherCall = c.qsoId;
    s.AltKey(kAltL, c.typed);
    std::string field = c.call;
    field.resize(10, ' ');
    EXPECT_EQ(s.files.Get("LOG.RTY").substr(20), "  " + field + "  599\r\n") << c.name;
    const auto adif = testing_support::ReadAdif(s.files.Get("LOG.ADI"));
    ASSERT_EQ(adif.records.size(), 1u) << c.name;
    std::string upper = c.call;
    for (char& ch : upper) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
    EXPECT_EQ(adif.records[0].at("CALL"), upper) << c.name;
    EXPECT_EQ(s.t.transmit.otherCall, c.call) << c.name;
  }
}

TEST(LogOffer, EscAtTheCommentKeepsTheQsoId) {
  QsoStation s;
  s.t.transmit.otherCall = "K1ABC";
  s.AltKey(kAltL, "W1AW\r\x1b");
  EXPECT_EQ(s.t.transmit.otherCall, "K1ABC");
  EXPECT_FALSE(s.files.Exists("LOG.RTY"));
}

TEST(LogOffer, TheOfferIsShownAfterTheQuestion) {
  QsoStation s;
  s.t.transmit.otherCall = "dl1xyz";
  EXPECT_THROW(s.AltKey(kAltL), term::InputEnded);
  EXPECT_EQ(s.Row(s.t.layout.statusRow), "ENTER CALLSIGN OF STATION WORKED ? DL1XYZ");
}
