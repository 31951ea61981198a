// Operator answers: the one-field rule, "?Redo from start", line editing.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <tuple>
#include <vector>

#include "boot.h"
#include "sim_station.h"
#include "term/config/station_log.h"
#include "term/core/main_loop.h"
#include "term/core/operator_input.h"
#include "term/receive/receive_display.h"
#include "term/receive/selcal.h"
#include "term/transmit/stored_messages.h"

using testing_support::SimStation;

TEST(AskField, RedoFromStartUntilOneField) {
  SimStation s;
  s.keys.Type("a,b\rok\r");
  EXPECT_EQ(term::AskField(s.t.m, "NAME "), "ok");
  EXPECT_EQ(s.Row(1), "NAME ? a,b");
  EXPECT_EQ(s.Row(2), "?Redo from start");
  EXPECT_EQ(s.Row(3), "NAME ? ok");
}

TEST(AskNumber, RefusesNonNumbers) {
  SimStation s;
  s.keys.Type("five\r-5\r");
  EXPECT_EQ(term::AskNumber(s.t.m, "HOURS "), -5);
  EXPECT_EQ(s.Row(2), "?Redo from start");
}

TEST(ReadLine, BackspaceEditsAcrossTheLineAndEnterEnds) {
  SimStation s;
  s.keys.Type("abx\bc\r");
  EXPECT_EQ(term::ReadLine(s.t.m), "abc");
  EXPECT_EQ(s.Row(1), "abc");
}

TEST(ReadLine, EndedInputIsReportedInsteadOfWaitingForEver) {
  SimStation s;
  s.keys.Type("abc");
  EXPECT_THROW(term::ReadLine(s.t.m), term::InputEnded);
}

TEST(AskLine, TakesTheWholeLine) {
  SimStation s;
  s.keys.Type("W1AW, DE K2XYZ\r");
  EXPECT_EQ(term::AskLine(s.t.m, "ENTER THE CALL SIGN ? "), "W1AW, DE K2XYZ");
}

TEST(ReadLine, EscAbandonsTheQuestionWhateverWasTyped) {
  struct Case {
    const char* typed;
    std::optional<std::string> (*ask)(platform::Machine&);
  };
  const Case cases[] = {
      {"abc\x1b", [](platform::Machine& m) { return term::ReadLine(m); }},
      {"a,b\rpart\x1b", [](platform::Machine& m) { return term::AskField(m, "NAME "); }},
      {"\x1b", [](platform::Machine& m) { return term::AskLine(m, "CALL ? "); }},
  };
  for (const Case& c : cases) {
    SimStation s;
    s.keys.Type(std::string(c.typed) + "NEXT\r");
    EXPECT_EQ(c.ask(s.t.m), std::nullopt) << c.typed;
    EXPECT_EQ(term::ReadLine(s.t.m), "NEXT") << "the keys after Esc belong to what comes next";
  }
  SimStation s;
  s.keys.Type("12\x1b");
  EXPECT_EQ(term::AskNumber(s.t.m, "HOURS "), std::nullopt);
}

// ---- questions of the working screen, on the status line ----

namespace {

// The keyboard of a dialogue that also notes, each time it is read, what the status line and
// the transmit window show: a question must never write outside the status line.
class WatchedKeys : public platform::ScriptedKeys {
 public:
  WatchedKeys(const platform::TimeSource& time, const term::Terminal& t) : ScriptedKeys(time), t_(t) {}
  void Pump(platform::Keyboard& kb) override {
    const auto& scr = t_.m.screen();
    std::string status;
    for (int r = t_.layout.statusRow; r < t_.layout.txTop; ++r) status += scr.RowText(r);
    if (statusShown.empty() || statusShown.back() != status) statusShown.push_back(status);
    std::string window;
    for (int r = t_.layout.txTop; r <= t_.layout.txBottom; ++r) window += scr.RowText(r) + "\n";
    windowShown.push_back(window);
    ScriptedKeys::Pump(kb);
  }
  std::vector<std::string> statusShown;
  std::vector<std::string> windowShown;

 private:
  const term::Terminal& t_;
};

struct Dialogue {
  const char* name;
  void (*ask)(term::Terminal&);
  std::string keys;      // a refused answer (where the question takes one field), then a long one
  std::string question;  // the question that gets the long answer
  bool refuses;
};

void PrintTo(const Dialogue& d, std::ostream* os) { *os << d.name; }

const std::string kLong(100, 'X');

const Dialogue kDialogues[] = {
    {"AltL", [](term::Terminal& t) { term::LogContact(t.io()); }, "K1ABC\rA, B\r" + kLong + "\r",
     "ENTER COMMENTS AND/OR OTHER DATA ? ", true},
    {"SelcalMenu", [](term::Terminal& t) { term::SelcalMenu(t.m, t.layout, t.status, t.selcal); },
     "D, P\rD\rA, B\r" + kLong + "\r", "ENTER SELCAL FILENAME FOR RECEIVING ? ", true},
    {"TxFle", [](term::Terminal& t) { term::AskAndQueueFile(t.io(), t.sources); }, "A, B\r" + kLong + "\r",
     "ENTER FILENAME FOR TRANSMITTING ? ", true},
    {"RxFle", [](term::Terminal& t) { term::ToggleCapture(t.io(), t.line, t.receive, t.selcal); },
     "A, B\r" + kLong + "\rN, Y\rN\r", "ENTER FILENAME FOR RECEIVING ? ", true},
    {"QsoId", [](term::Terminal& t) { term::AskOtherCall(t.m, t.layout, t.status, t.transmit); }, kLong + "\r",
     "ENTER THE CALL SIGN ? ", false},
    {"StoredMessage", [](term::Terminal& t) { term::AskStoredMessage(t.m, t.layout, t.status, t.transmit); },
     kLong + "\r", "ENTER MESSAGE TO STORE ? ", false},
};

class StatusLineQuestion : public ::testing::TestWithParam<std::tuple<Dialogue, int>> {};

}  // namespace

TEST_P(StatusLineQuestion, StaysOnTheStatusLineWithItsRefusalAndLongAnswers) {
  const auto& [d, columns] = GetParam();
  testing_support::BootedStation s("MODE=A\r\n", columns);
  s.keys.Type("QRV", s.time.MonotonicMs());
  for (int i = 0; i < 10; ++i) term::InnerPass(s.t);
  ASSERT_EQ(s.Row(s.t.layout.txTop), "QRV");

  WatchedKeys keys(s.time, s.t);
  keys.Type(d.keys, s.time.MonotonicMs());
  s.machine.keyboard().SetSource(&keys);
  d.ask(s.t);

  ASSERT_FALSE(keys.windowShown.empty());
  for (const std::string& window : keys.windowShown) EXPECT_EQ(window, keys.windowShown.front());
  EXPECT_EQ(s.Row(s.t.layout.txTop), "QRV");
  for (int r = s.t.layout.txTop + 1; r <= 23; ++r) EXPECT_EQ(s.Row(r), "") << "row " << r;

  // What PreparePrompt blanks: row 12 but its last column at 80 columns, rows 12 and 13 but the
  // last cell at 40.
  auto promptCells = [](const std::string& line) { return line.substr(0, 79); };
  auto lineShowing = [&](const std::string& text) {
    return std::any_of(keys.statusShown.begin(), keys.statusShown.end(), [&](const std::string& line) {
      return promptCells(line) == (text + std::string(79, ' ')).substr(0, 79);
    });
  };
  if (d.refuses) {
    EXPECT_TRUE(lineShowing("?Redo from start"));
  }
  // The long answer scrolled within the line: as much of its end as fits, the cursor's cell after it.
  EXPECT_TRUE(lineShowing(d.question + kLong.substr(0, 78 - d.question.size())));
}

INSTANTIATE_TEST_SUITE_P(Table, StatusLineQuestion,
                         ::testing::Combine(::testing::ValuesIn(kDialogues), ::testing::Values(80, 40)),
                         [](const auto& caseInfo) {
                           return std::string(std::get<0>(caseInfo.param).name) + "_" +
                                  std::to_string(std::get<1>(caseInfo.param));
                         });

// The answers themselves are whole however long, and a refusal does not eat the key that starts
// the next answer.
TEST(StatusLineQuestion, LongAnswerIsTakenWholeAndBackspaceWorksWhileScrolled) {
  testing_support::BootedStation s;
  s.keys.Type(std::string(90, 'A') + "BC\b\bD\r", s.time.MonotonicMs());
  EXPECT_EQ(term::AskLineOnStatusLine(s.t.m, s.t.layout, "ENTER THE CALL SIGN ? "), std::string(90, 'A') + "D");
  // 57 cells after the question: 56 characters in view and the cursor.
  EXPECT_EQ(s.Row(12), "ENTER THE CALL SIGN ? " + std::string(55, 'A') + "D");
  EXPECT_EQ(s.Row(13), "");
}

TEST(StatusLineQuestion, AfterARefusalTheQuestionComesBackWithoutAKey) {
  testing_support::BootedStation s;
  const std::int64_t start = s.time.MonotonicMs();
  s.keys.Type("A, B\r", start);
  s.keys.Type("AB\r", start + 10000);
  EXPECT_EQ(term::AskFieldOnStatusLine(s.t.m, s.t.layout, "ENTER COMMENTS "), "AB");
  EXPECT_EQ(s.Row(12), "ENTER COMMENTS ? AB");
  EXPECT_EQ(s.Row(13), "");
}
