// Operator answers: the one-field rule, "?Redo from start", line editing.
#include <gtest/gtest.h>

#include "sim_station.h"
#include "term/core/operator_input.h"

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
