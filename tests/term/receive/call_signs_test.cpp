// Call signs in received text: the forms of calls, the call Alt-G takes, the window's text.
#include "term/receive/call_signs.h"

#include <gtest/gtest.h>

#include "platform/text_screen.h"

using term::CallsInText;
using term::IsCallSign;
using term::PickCall;

TEST(CallSigns, FormsOfCallsAndOfOtherWords) {
  for (const char* call : {"K1ABC", "DL1XYZ", "VP2V/K1ABC", "9A1A", "K1ABC/QRP", "3DA0RU", "W1AW", "N0CALL", "4U1ITU",
                           "AAA9XX", "G3ABC/P", "JA1ABC/1", "VE3ABC/W4"}) {
    EXPECT_TRUE(IsCallSign(call)) << call;
  }
  for (const char* word :
       {"599",   "5NN",    "73",  "QRZ?", "RST599", "TU", "CQ",     "DE",          "UR",         "QTH",    "RTTY",
        "14:22", "2125HZ", "1ST", "R2D2", "K1",     "/",  "K1ABC/", "K1ABC/QRP/X", "ABCDEF1XYZ", "K1ABCDE"}) {
    EXPECT_FALSE(IsCallSign(word)) << word;
  }
}

TEST(CallSigns, WordsEndAtPunctuationAndAreTakenInCapitals) {
  EXPECT_EQ(CallsInText("CQ CQ DE k1abc, QRZ? 599 5NN VP2V/K1ABC.\r\nTU DL1XYZ/ 73"),
            (std::vector<std::string>{"K1ABC", "VP2V/K1ABC", "DL1XYZ"}));
}

TEST(CallSigns, AltGTakesTheLatestOtherCallThenStepsBack) {
  const std::string text = "CQ CQ DE W1AW W1AW K\nW1AW DE K1ABC K1ABC K\nK1ABC DE N0XYZ 599 K\nDL1XYZ DE N0XYZ\n";
  const std::vector<std::string> own = {"N0XYZ"};
  struct Step {
    const char* current;   // QSO ID before the press
    const char* expected;  // the call taken
  };
  const Step steps[] = {
      {"", "DL1XYZ"},                           // the most recent; the own call after it is never taken
      {"DL1XYZ", "K1ABC"},                      // again: the call before, counted once however often it came
      {"K1ABC", "W1AW"},   {"W1AW", "DL1XYZ"},  // past the oldest: the most recent again
      {"G3XYZ", "DL1XYZ"},                      // a QSO ID typed by hand that is not on the screen
  };
  for (const Step& s : steps) EXPECT_EQ(PickCall(text, own, s.current), s.expected) << s.current;
  EXPECT_EQ(PickCall("RYRYRY 599 73 DE N0XYZ N0XYZ/P\n", own, ""), std::nullopt);
}

TEST(CallSigns, OwnCallsComeFromTheIdentificationAndTheSelcalTexts) {
  const std::vector<std::string> own = term::OwnCalls(" DE N0XYZ/P\xFE", "N0XYZ", "??????????");
  EXPECT_EQ(own, (std::vector<std::string>{"N0XYZ", "N0XYZ"}));
  EXPECT_EQ(PickCall("K1ABC DE N0XYZ\n", term::OwnCalls("", "", "N0XYZ"), ""), "K1ABC");
}

TEST(CallSigns, ReceiveWindowTextJoinsRowsTheWindowWrapped) {
  platform::TextScreen scr(40);
  term::ScreenLayout layout;
  layout.screenWidth = 40;
  layout.rxTop = 1;
  layout.rxBottom = 3;
  // 39 cells a row: the call K1ABC runs over the wrap from row 1 into row 2.
  scr.Locate(1, 1);
  scr.Print(std::string(35, 'R') + " K1A");
  scr.Locate(2, 1);
  scr.Print("BC DE W1AW");
  scr.Locate(3, 1);
  scr.Print("73");
  const std::string text = term::ReceiveWindowText(scr, layout);
  EXPECT_EQ(CallsInText(text), (std::vector<std::string>{"K1ABC", "W1AW"}));
}
