// ttyproc driven through its dialogue, on files in memory.
#include "proc/post_processor.h"

#include <gtest/gtest.h>

#include "hex.h"

#include <algorithm>
#include <optional>
#include <random>
#include <sstream>
#include <string>

#include "capture_text.h"
#include "common/capture_file.h"
#include "platform/dos_error.h"

namespace {

using testing_support::CaptureText;

using testing_support::Hex;

// Stands in for the screen: everything written lands in `text`, and once exactly `room` bytes are
// held it reports Closed and takes nothing more. Under the default `room` of npos it never closes,
// because `text.size()` cannot reach npos.
class TextScreen : public proc::Screen {
 public:
  // `room`: how many bytes the reader takes before it goes away.
  explicit TextScreen(bool terminal, std::size_t room = std::string::npos) : terminal_(terminal), room_(room) {}
  // substr clamps the count to what is left of the room. With room 10 and 8 bytes held, writing
  // "ABCDE" keeps "AB", and the size of 10 then closes the screen.
  void Write(std::string_view bytes) override {
    if (Closed()) return;
    text.append(bytes.substr(0, room_ - text.size()));
    if (text.size() == room_) closed_ = true;
  }
  // The terminal tests expect a screen that answers true here to get the clear sequence and
  // carriage returns, and a plain stream not to.
  bool IsTerminal() const override { return terminal_; }
  bool Closed() const override { return closed_; }
  std::string text;

 private:
  bool terminal_;
  std::size_t room_;
  bool closed_ = false;
};

// What one run of ProcessCapture leaves: its exit status, all bytes that reached the screen, and
// the text of the error stream.
struct Result {
  int status;
  std::string screen;
  std::string errors;
};

// Runs the whole dialogue once. `answers` is standard input, `echo` makes the tests expect each
// answer shown after its question, and given `choices` make them expect no question at all.
// `screenRoom` goes to the TextScreen.
Result RunProc(platform::MemoryFileSystem& files, const std::string& answers, bool terminal = false, bool echo = false,
               std::optional<proc::Choices> choices = std::nullopt, std::size_t screenRoom = std::string::npos) {
  std::istringstream in(answers);
  std::ostringstream errors;
  TextScreen screen(terminal, screenRoom);
  // The three printer names are listed in printer order; the given-printer test expects printer 3
  // to write LPT3.PRN.
  proc::Environment env{files,
                        [&files](const std::string& name) { return proc::OpenInput(files, name); },
                        in,
                        echo,
                        screen,
                        errors,
                        {"LPT1.PRN", "LPT2.PRN", "LPT3.PRN"},
                        choices};
  // The screen and error stream are read only after ProcessCapture has returned, so they hold
  // everything it wrote.
  const int status = proc::ProcessCapture(env);
  return {status, screen.text, errors.str()};
}

// All five prompts as a plain stream shows them when every file question is answered, with no echo
// and no line breaks. The output tests strip this prefix to compare the text alone.
const std::string kPrompts =
    "ENTER NAME OF FILE TO PROCESS? WOULD YOU LIKE TO SAVE THE RESULTS? ENTER NAME OF NEW FILE? "
    "DO YOU WANT COMPRESSION (Y/N) ? DO YOU WANT TO PRINT THE FILE? ";

// ---- the outputs ----

struct OutputCase {
  const char* name;
  std::string input;
  std::string parms;  // empty: no PARMS.RTY
  // The answer given to the compression question: Y when true, N otherwise.
  bool compress;
  std::string screen;  // after the prompts, on a plain stream
  // The whole expected content of NEW.CAP; `printed` is that of LPT1.PRN.
  std::string saved;
  std::string printed;
};

class Outputs : public ::testing::TestWithParam<OutputCase> {};

TEST_P(Outputs, ScreenNewFileAndPrinter) {
  const auto& c = GetParam();
  platform::MemoryFileSystem files;
  files.Put("IN.CAP", c.input);
  if (!c.parms.empty()) files.Put("PARMS.RTY", c.parms);
  // Answers in dialogue order: input name, save Y, new name, compression, print Y. Hex makes a
  // mismatch readable byte by byte.
  const Result r = RunProc(files, std::string("IN.CAP\nY\nNEW.CAP\n") + (c.compress ? "Y" : "N") + "\nY\n");
  EXPECT_EQ(r.status, 0) << c.name << r.errors;
  EXPECT_EQ(Hex(r.screen), Hex(kPrompts + c.screen)) << c.name;
  EXPECT_EQ(Hex(files.Get("NEW.CAP")), Hex(c.saved)) << c.name;
  EXPECT_EQ(Hex(files.Get("LPT1.PRN")), Hex(c.printed)) << c.name;
}

// Worked case: "AB\r\nC" shows as "AB\nC" on a plain stream, which drops the CR. It is saved as
// "AB\x17\x14\r\nC" and printed unchanged. A run "\xFF\x05X" expands to five X wherever it is not
// kept compressed.
INSTANTIATE_TEST_SUITE_P(
    Proc, Outputs,
    ::testing::Values(OutputCase{"normal form, compressed", "AB\r\nC", "", true, "AB\nC", "AB\x17\x14\r\nC", "AB\r\nC"},
                      OutputCase{"normal form, plain", "AB\r\nC", "", false, "AB\nC", "AB\x17\x14\r\nC", "AB\r\nC"},
                      OutputCase{"a run kept compressed", "\xFF\x05X", "", true, "XXXXX", "\xFF\x05X", "XXXXX"},
                      OutputCase{"a run written out plain", "\xFF\x05X", "", false, "XXXXX", "XXXXX", "XXXXX"},
                      OutputCase{"a blank line", "A\r\n\r\nB", "", false, "A\n\nB", "A\x17\x14\r\n\x17\x14\r\nB",
                                 "A\r\n\r\nB"},
                      OutputCase{"ART carriage return", "AB\x17\r\nC", "", false, "ABC", "AB\x17\r\nC", "AB\rC"},
                      OutputCase{"QB adds a bell", "IT'S", "QB\r\n", false, "IT'\aS", "IT'\aS", "IT'S"},
                      OutputCase{"QB keeps one bell", "IT'\aS", "QB\r\n", true, "IT'\aS", "IT'\aS", "IT'S"},
                      OutputCase{"QB with trailing blanks", "'", "QB   \r\n", false, "'\a", "'\a", "'"},
                      OutputCase{"QBX is not QB", "'", "QBX\r\n", false, "'", "'", "'"},
                      OutputCase{"no QB, a bell in the text", "A\aB", "", false, "A\aB", "A\aB", "AB"},
                      OutputCase{"backspace dropped everywhere",
                                 "A\bB\x01\x1B"
                                 "C",
                                 "", false, "ABC", "ABC", "ABC"},
                      OutputCase{"last character kept, compressed", "AB", "", true, "AB", "AB", "AB"},
                      OutputCase{"a run at the end, compressed", "A---", "", true, "A---", "A\xFF\x03-", "A---"},
                      OutputCase{"end of text stops",
                                 "AB\x1A"
                                 "CD",
                                 "", false, "AB", "AB", "AB"},
                      OutputCase{"a long run is several runs", "\xFF\xFF=\xFF\xFF=\xFF\x0A=", "", true,
                                 std::string(520, '='), "\xFF\xFF=\xFF\xFF=\xFF\x0A=", std::string(520, '=')},
                      OutputCase{"a reserved character",
                                 "A\xFF\x01\xFF"
                                 "B",
                                 "", false,
                                 "A\xFF"
                                 "B",
                                 "A\xFF\x01\xFF"
                                 "B",
                                 "A\xFF"
                                 "B"},
                      OutputCase{"ART marks in a run are dropped",
                                 "A\xFF\x02\x14"
                                 "B",
                                 "", false, "AB", "AB", "AB"}));

// ---- the printer ----

struct PrinterCase {
  // The PARMS.RTY text, empty meaning no file at all, and the only printer file expected to
  // receive the text.
  std::string parms;
  const char* file;
};

class PrinterChoice : public ::testing::TestWithParam<PrinterCase> {};

TEST_P(PrinterChoice, ComesFromTheParameterFile) {
  platform::MemoryFileSystem files;
  files.Put("IN.CAP", "TEXT");
  if (!GetParam().parms.empty()) files.Put("PARMS.RTY", GetParam().parms);
  // No saving, printing yes. Only the chosen printer file may read back as TEXT, and the others
  // must read back empty.
  const Result r = RunProc(files, "IN.CAP\nN\nY\n");
  EXPECT_EQ(r.status, 0);
  for (const char* name : {"LPT1.PRN", "LPT2.PRN", "LPT3.PRN"})
    EXPECT_EQ(files.Get(name), std::string(name) == GetParam().file ? "TEXT" : "") << name;
}

// These cases expect case-insensitive names, an optional colon, comma-separated fields, quotes,
// and LF-only lines. Lines starting with # or ; are ignored. LPT4 and a bare LPT leave printer 1.
INSTANTIATE_TEST_SUITE_P(
    Proc, PrinterChoice,
    ::testing::Values(PrinterCase{"", "LPT1.PRN"}, PrinterCase{"LPT2\r\n", "LPT2.PRN"},
                      PrinterCase{"lpt3:\r\n", "LPT3.PRN"}, PrinterCase{"COLOR,LPT2:,ECHO\r\n", "LPT2.PRN"},
                      PrinterCase{"LPT4\r\nLPT\r\n", "LPT1.PRN"}, PrinterCase{"\"LPT3\"\r\nTIME=UTC\r\n", "LPT3.PRN"},
                      PrinterCase{"COLOR\nLPT3\n", "LPT3.PRN"}, PrinterCase{"# the printer\nLPT2\n", "LPT2.PRN"},
                      PrinterCase{"; LPT2\r\n#LPT3\r\n", "LPT1.PRN"}));

TEST(Proc, NoPrintingWritesNoPrinterFile) {
  platform::MemoryFileSystem files;
  files.Put("IN.CAP", "TEXT");
  // With printing declined, LPT1.PRN must not even exist, not just stay empty.
  EXPECT_EQ(RunProc(files, "IN.CAP\nN\nN\n").status, 0);
  EXPECT_FALSE(files.Exists("LPT1.PRN"));
}

// ---- the dialogue ----

TEST(Proc, AnEmptyFirstAnswerAsksAgain) {
  platform::MemoryFileSystem files;
  files.Put("IN.CAP", "X");
  // An empty answer and one of blanks each bring the first question back.
  const Result r = RunProc(files, "\n   \nIN.CAP\nN\nN\n");
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.screen,
            "ENTER NAME OF FILE TO PROCESS? ENTER NAME OF FILE TO PROCESS? ENTER NAME OF FILE TO PROCESS? "
            "WOULD YOU LIKE TO SAVE THE RESULTS? DO YOU WANT TO PRINT THE FILE? X");
}

TEST(Proc, AnythingButYSkipsTheFileQuestions) {
  // Each of these leads straight to the print question. A lowercase y still counts as yes, as the
  // next test's answers show.
  for (const char* answer : {"N", "", "x", "no"}) {
    platform::MemoryFileSystem files;
    files.Put("IN.CAP", "X");
    const Result r = RunProc(files, std::string("IN.CAP\n") + answer + "\nN\n");
    EXPECT_EQ(r.screen,
              "ENTER NAME OF FILE TO PROCESS? WOULD YOU LIKE TO SAVE THE RESULTS? DO YOU WANT TO PRINT THE FILE? X")
        << answer;
  }
}

TEST(Proc, AnEmptyNewFileNameSavesNothing) {
  platform::MemoryFileSystem files;
  files.Put("IN.CAP", "X");
  // With an empty new name, nothing is saved and the compression question is skipped.
  const Result r = RunProc(files, "IN.CAP\ny\n\nN\n");
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.screen,
            "ENTER NAME OF FILE TO PROCESS? WOULD YOU LIKE TO SAVE THE RESULTS? ENTER NAME OF NEW FILE? "
            "DO YOU WANT TO PRINT THE FILE? X");
}

TEST(Proc, MoreThanOneFieldIsRedone) {
  platform::MemoryFileSystem files;
  files.Put("A,B", "X");
  // Unquoted, A,B reads as two fields and draws "?Redo from start". Quoted, it is the one name of
  // the file put under that name.
  const Result r = RunProc(files, "A,B\n\"A,B\"\nN\nN\n");
  EXPECT_EQ(r.status, 0) << r.errors;
  const std::string expected = "ENTER NAME OF FILE TO PROCESS? ?Redo from start\nENTER NAME OF FILE TO PROCESS? WOULD";
  EXPECT_EQ(r.screen.substr(0, expected.size()), expected);
}

TEST(Proc, AnswersFromAPipeAreShownAfterTheirQuestions) {
  platform::MemoryFileSystem files;
  files.Put("IN.CAP", "X");
  // With echo, each answer goes to the screen after its question, and its CR LF ending becomes a
  // single "\n".
  const Result r = RunProc(files, "IN.CAP\r\nN\r\nN\r\n", false, true);
  EXPECT_EQ(r.screen,
            "ENTER NAME OF FILE TO PROCESS? IN.CAP\nWOULD YOU LIKE TO SAVE THE RESULTS? N\n"
            "DO YOU WANT TO PRINT THE FILE? N\nX");
}

TEST(Proc, TheNewFileIsExtended) {
  platform::MemoryFileSystem files;
  files.Put("IN.CAP", "B");
  files.Put("NEW.CAP", "A\x17\x14\r\n");
  EXPECT_EQ(RunProc(files, "IN.CAP\nY\nNEW.CAP\nN\nN\n").status, 0);
  // An existing new file is extended: the earlier bytes stay in front of the new text.
  EXPECT_EQ(files.Get("NEW.CAP"), "A\x17\x14\r\nB");
}

// ---- the choices given on the command line ----

struct ChoiceCase {
  const char* name;
  proc::Choices choices;
  // The answers that must give the same files and screen text as `choices`.
  std::string answers;  // the same choices as the dialogue takes them
};

class GivenChoices : public ::testing::TestWithParam<ChoiceCase> {};

// Given on the command line, the choices do what the same answers do, and nothing is asked.
TEST_P(GivenChoices, DoWhatTheDialogueDoes) {
  const auto& c = GetParam();
  const std::string input = "AB\xFF\x05-C\r\nIT'S\x17\r\nD";
  platform::MemoryFileSystem asked, given;
  for (auto* files : {&asked, &given}) {
    files->Put("IN.CAP", input);
    files->Put("PARMS.RTY", "QB\nLPT2\n");
  }
  // The asked run is at a terminal, so its screen has a clear before the text. The given run has
  // empty input, so any question asked would hit end of input.
  const Result a = RunProc(asked, c.answers, true);
  const Result g = RunProc(given, "", true, false, c.choices);
  EXPECT_EQ(g.status, 0) << c.name << g.errors;
  // The screen: the text alone, not cleared.
  EXPECT_EQ(Hex(g.screen), Hex(a.screen.substr(a.screen.rfind("\x1b[2J") + 4))) << c.name;
  // Both whether each output file exists and its bytes must match between the two runs.
  for (const char* name : {"NEW.CAP", "LPT1.PRN", "LPT2.PRN", "LPT3.PRN"}) {
    EXPECT_EQ(given.Exists(name), asked.Exists(name)) << c.name << " " << name;
    EXPECT_EQ(Hex(given.Get(name)), Hex(asked.Get(name))) << c.name << " " << name;
  }
}

// Printer 0 leaves the printer to PARMS.RTY; a nonzero one replaces it, as the test below shows.
proc::Choices Given(std::string newFile, bool compressing, bool printing, int printer = 0) {
  return proc::Choices{"IN.CAP", std::move(newFile), compressing, printing, printer};
}

INSTANTIATE_TEST_SUITE_P(
    Proc, GivenChoices,
    ::testing::Values(ChoiceCase{"text only", Given("", false, false), "IN.CAP\nN\nN\n"},
                      ChoiceCase{"saved plain", Given("NEW.CAP", false, false), "IN.CAP\nY\nNEW.CAP\nN\nN\n"},
                      ChoiceCase{"saved compressed", Given("NEW.CAP", true, false), "IN.CAP\nY\nNEW.CAP\nY\nN\n"},
                      ChoiceCase{"printed on the printer PARMS.RTY names", Given("", false, true), "IN.CAP\nN\nY\n"},
                      ChoiceCase{"everything", Given("NEW.CAP", true, true), "IN.CAP\nY\nNEW.CAP\nY\nY\n"}));

TEST(Proc, AGivenPrinterReplacesTheOneOfTheParameterFile) {
  platform::MemoryFileSystem files;
  files.Put("IN.CAP", "TEXT");
  files.Put("PARMS.RTY", "LPT2\r\n");
  // Printer 3 given on the command line overrides the LPT2 line of PARMS.RTY.
  EXPECT_EQ(RunProc(files, "", false, false, Given("", false, true, 3)).status, 0);
  EXPECT_EQ(files.Get("LPT3.PRN"), "TEXT");
  EXPECT_FALSE(files.Exists("LPT2.PRN"));
}

TEST(Proc, GivenChoicesReportAMissingFileWithoutAsking) {
  platform::MemoryFileSystem files;
  proc::Choices c = Given("", false, false);
  c.input = "NOTHERE.CAP";
  // With choices given and the input missing, the run fails with one error line and writes nothing
  // to the screen.
  const Result r = RunProc(files, "", false, false, c);
  EXPECT_EQ(r.status, proc::kExitFailed);
  EXPECT_EQ(r.errors, "ttyproc: NOTHERE.CAP: File not found\n");
  EXPECT_EQ(r.screen, "");
}

// ---- a screen whose reader goes away ----

TEST(Proc, AClosedScreenStillGetsTheNewFileAndThePrinterFinished) {
  std::string input;
  // Each line is "LINE i " plus a run of seven dashes. Expanded, the text is well over 300000
  // bytes, so every room below is smaller than the whole text.
  for (int i = 0; i < 20000; ++i) input += "LINE " + std::to_string(i) + " \xFF\x07-\r\n";
  for (const bool choicesGiven : {false, true}) {
    for (const std::size_t room : {std::size_t{10}, std::size_t{5000}, std::size_t{300000}}) {
      platform::MemoryFileSystem whole, cut;
      whole.Put("IN.CAP", input);
      cut.Put("IN.CAP", input);
      const std::string answers = "IN.CAP\nY\nNEW.CAP\nY\nY\n";
      const auto choices = choicesGiven ? std::optional(Given("NEW.CAP", true, true)) : std::nullopt;
      // The uncut run gives the reference files.
      EXPECT_EQ(RunProc(whole, answers, false, false, choices).status, proc::kExitDone);
      const Result r = RunProc(cut, answers, false, false, choices, room);
      // A cut-short screen ends with its own status and no error text, yet both files must match
      // the uncut run byte for byte.
      EXPECT_EQ(r.status, proc::kExitScreenCutShort) << room << r.errors;
      EXPECT_EQ(r.errors, "");
      EXPECT_EQ(r.screen.size(), room);
      EXPECT_EQ(cut.Get("NEW.CAP"), whole.Get("NEW.CAP")) << room;
      EXPECT_EQ(cut.Get("LPT1.PRN"), whole.Get("LPT1.PRN")) << room;
    }
  }
}

TEST(Proc, AScreenThatTakesEverythingIsNotCutShort) {
  platform::MemoryFileSystem files;
  files.Put("IN.CAP", "AB");
  // A room larger than the prompts plus "AB" is never filled, so the screen never closes and the
  // status stays kExitDone.
  EXPECT_EQ(RunProc(files, "IN.CAP\nN\nN\n", false, false, std::nullopt, kPrompts.size() + 100).status,
            proc::kExitDone);
}

// ---- a terminal as the screen ----

TEST(Proc, AtATerminalTheScreenIsClearedAndACarriageReturnGoesBack) {
  platform::MemoryFileSystem files;
  // "AB\x17\r\nC" is expected to show "AB\rC": the carriage return goes back and the line feed is
  // dropped. A plain "\r\n" shows as is. The run of one 0xB0 reaches the terminal as three bytes.
  // The open last line is ended with "\n".
  files.Put("IN.CAP", "AB\x17\r\nC\r\nD\xFF\x01\xB0");
  const Result r = RunProc(files, "IN.CAP\nN\nN\n", true);
  EXPECT_EQ(r.status, 0);
  const std::string clear = "\x1b[H\x1b[2J";
  EXPECT_EQ(r.screen,
            clear +
                "ENTER NAME OF FILE TO PROCESS? WOULD YOU LIKE TO SAVE THE RESULTS? DO YOU WANT TO PRINT THE FILE? " +
                clear + "AB\rC\r\nD\xE2\x96\x91\n");
}

TEST(Proc, AtATerminalAnOpenLineIsEndedAndAnEndedOneLeftAlone) {
  // Only an input whose last line is still open gets a "\n" added; one already ended keeps its own
  // line end.
  const std::pair<std::string, std::string> cases[] = {{"A\r\nB", "A\r\nB\n"}, {"A\r\nB\r\n", "A\r\nB\r\n"}};
  for (const auto& [input, shown] : cases) {
    platform::MemoryFileSystem files;
    files.Put("IN.CAP", input);
    const Result r = RunProc(files, "IN.CAP\nN\nN\n", true);
    // rfind locates the second clear; +4 skips its four bytes "\x1b[2J", leaving the text alone.
    EXPECT_EQ(r.screen.substr(r.screen.rfind("\x1b[2J") + 4), shown) << input;
  }
}

// ---- failures ----

struct FailureCase {
  const char* name;
  std::string answers;
  std::string error;
};

class Failures : public ::testing::TestWithParam<FailureCase> {};

// Every failure exits with 1 and one "ttyproc: " line, and the input file must stay untouched.
TEST_P(Failures, EndTheProgramWithTheErrorInWords) {
  const auto& c = GetParam();
  platform::MemoryFileSystem files;
  files.Put("IN.CAP", "TEXT");
  const Result r = RunProc(files, c.answers);
  EXPECT_EQ(r.status, 1) << c.name;
  EXPECT_EQ(r.errors, "ttyproc: " + c.error + "\n") << c.name;
  EXPECT_EQ(files.Get("IN.CAP"), "TEXT") << c.name;
}

// Cases cover a missing file, a wildcard name, input ending before the first or a later question,
// blank answers until the end, and the input named as the new file.
INSTANTIATE_TEST_SUITE_P(
    Proc, Failures,
    ::testing::Values(
        FailureCase{"missing input file", "NOTHERE.CAP\n", "NOTHERE.CAP: File not found"},
        FailureCase{"bad name", "A*B\n", "A*B: Bad file name"},
        FailureCase{"no answers at all", "",
                    "standard input ended while waiting for an answer to \"ENTER NAME OF FILE TO PROCESS\""},
        FailureCase{"answers end later", "IN.CAP\nY\n",
                    "standard input ended while waiting for an answer to \"ENTER NAME OF NEW FILE\""},
        FailureCase{"only empty answers, then the end", "\n\n\n",
                    "standard input ended while waiting for an answer to \"ENTER NAME OF FILE TO PROCESS\""},
        FailureCase{"the input as the new file", "IN.CAP\nY\nIN.CAP\n", "IN.CAP: File already open"}));

TEST(Proc, TheInputFileIsNeverThePrinter) {
  platform::MemoryFileSystem files;
  files.Put("LPT1.PRN", "TEXT");
  // LPT1.PRN named as input while printing to printer 1 is refused as already open, and its
  // content survives.
  const Result r = RunProc(files, "LPT1.PRN\nN\nY\n");
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.errors, "ttyproc: LPT1.PRN: File already open\n");
  EXPECT_EQ(files.Get("LPT1.PRN"), "TEXT");
}

TEST(Proc, AFullDiskEndsTheProgramAndKeepsWhatWasWritten) {
  platform::MemoryFileSystem files;
  std::string input;
  for (int i = 0; i < 20000; ++i) input += "LINE " + std::to_string(i) + "\r\n";
  files.Put("IN.CAP", input);
  // Only 100000 bytes are free, less than the saved text needs, so the write hits a full disk
  // partway through.
  files.SetCapacity(files.Used() + 100000);
  const Result r = RunProc(files, "IN.CAP\nY\nNEW.CAP\nN\nN\n");
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.errors.find("Disk full"), std::string::npos) << r.errors;
  const std::string saved = files.Get("NEW.CAP");
  EXPECT_GT(saved.size(), 0u);
  // What is there is the beginning of the text, unchanged.
  std::string expected;
  // A line end is saved as 0x17 0x14 at once, and its CR LF only when the next byte arrives. So
  // "\r\n" begins each later line, and the last line ends with 0x17 0x14 alone.
  for (int i = 0; i < 20000; ++i) expected += (i ? "\r\n" : "") + std::string("LINE ") + std::to_string(i) + "\x17\x14";
  EXPECT_EQ(Hex(saved.substr(0, 64)), Hex(expected.substr(0, 64)));
  // The saved bytes must be an exact prefix of the full expected file: nothing lost or changed
  // before the disk filled.
  EXPECT_EQ(saved, expected.substr(0, saved.size()));
}

// ---- every byte of any input, the simple way ----

// ttyproc's outputs for an expanded text, one character at a time as the program's steps say.
struct Expected {
  std::string screen, saved, printed;
};

// Expected outputs built byte by byte from an already expanded text. The screen drops only CRs,
// the printer only bells, and the saved file takes the line-end rules below, either through a
// PendingRun when compressing or through AppendChar.
Expected OneAtATime(const std::string& text, bool compress) {
  Expected e;
  common::PendingRun run;
  // The previous kept byte; it starts at 0, so the first byte never counts as following a line
  // end.
  int p = 0;
  for (unsigned char x : text) {
    // Control bytes other than bell, LF and CR are skipped for all three outputs.
    if (x < 32 && x != 7 && x != 10 && x != 13) continue;
    if (x != 7) e.printed.push_back(static_cast<char>(x));
    if (compress) run.Feed(x, e.saved);
    // Trace "A\r\n\r\nB": the first CR gives 0x17 and the LF 0x14. The second CR follows an LF, so
    // "\r\n" comes first, then 0x17. The second LF gives 0x14, and B, following an LF, is preceded
    // by "\r\n".
    const bool afterEnd = p == 10 || p == 13;
    if (x == 13 && afterEnd) e.saved += "\r\n";
    if (x == 13 || x == 10)
      e.saved.push_back(static_cast<char>(x + 10));
    else if (afterEnd)
      e.saved += "\r\n";
    if (!compress && x != 13 && x != 10) common::AppendChar(e.saved, x);
    p = x;
    if (x != 13) e.screen.push_back(static_cast<char>(x));
  }
  // A compressed save is only complete after Flush writes out whatever the run still holds.
  if (compress) run.Flush(e.saved);
  return e;
}

// A fixed seed makes the 200 rounds repeatable. Each input is up to 2999 bytes of letter runs,
// special bytes and arbitrary bytes, and is checked plain and compressed, with QB chosen at
// random.
TEST(Proc, AnyInputGivesTheOutputsOfOneCharacterAtATime) {
  std::mt19937 rng(99);
  static const int special[] = {0xFF, 0x0D, 0x0A, 0x14, 0x17, 7, 8, '\'', 0, 3, 255, 0xB0};
  for (int round = 0; round < 200; ++round) {
    std::string input;
    const std::size_t len = rng() % 3000;
    while (input.size() < len) {
      const unsigned r = rng() % 12;
      if (r < 7)
        input.append(rng() % 5 == 0 ? 1 + rng() % 5 : 1, static_cast<char>('A' + rng() % 3));
      else if (r < 11)
        input.push_back(static_cast<char>(special[rng() % 12]));
      else
        input.push_back(static_cast<char>(rng() % 256));
    }
    for (bool compress : {false, true}) {
      const bool qb = rng() % 2;
      platform::MemoryFileSystem files;
      files.Put("IN.CAP", input);
      if (qb) files.Put("PARMS.RTY", "QB\r\n");
      const Result r = RunProc(files, std::string("IN.CAP\nY\nNEW.CAP\n") + (compress ? "Y" : "N") + "\nY\n");
      ASSERT_EQ(r.status, 0);
      // CaptureText expands the raw input first, with QB applied, so the reference works on the
      // same text the program shows.
      const Expected e = OneAtATime(CaptureText(input, qb), compress);
      ASSERT_EQ(Hex(r.screen.substr(kPrompts.size())), Hex(e.screen)) << round;
      ASSERT_EQ(Hex(files.Get("NEW.CAP")), Hex(e.saved)) << round << " compress " << compress;
      ASSERT_EQ(Hex(files.Get("LPT1.PRN")), Hex(e.printed)) << round;
      // What ttyproc saves reads back as what it showed, but for the carriage returns a plain
      // stream does not show.
      std::string back = CaptureText(files.Get("NEW.CAP"), false);
      std::string shown;
      for (char c : back)
        if (c != '\r' && (static_cast<unsigned char>(c) >= 32 || c == 7 || c == 10)) shown.push_back(c);
      ASSERT_EQ(Hex(shown), Hex(e.screen)) << round;
    }
  }
}

// Inputs of several hundred kilobytes: read in more than one block, and with lines, runs and
// stretches of text longer than the pieces the outputs are made in.
struct LongInputCase {
  const char* name;
  std::string input;
};

// Builds one kind, 0 to 4, of input of at least 300 KB from a seed equal to the kind, so each kind
// is always the same.
std::string LongInput(int kind) {
  std::mt19937 rng(static_cast<unsigned>(kind));
  std::string in;
  constexpr std::size_t kSize = 300 * 1024;
  switch (kind) {
    case 0:  // text without three of a kind, in lines of 10000
      while (in.size() < kSize) {
        for (int i = 0; i < 5000; ++i) in += (i % 7 == 3) ? "'A" : "AB";
        in += "\r\n";
      }
      break;
    case 1:  // runs, long and short, of one character and of several
      while (in.size() < kSize) {
        // The run length is 3 to 255, then up to three more of the same byte follow plain, next to
        // the run.
        const char c = "=-' \xB0"[rng() % 5];
        in += std::string("\xFF") + static_cast<char>(3 + rng() % 253) + c;
        in.append(rng() % 4, c);
        if (rng() % 3 == 0) in += "\r\n";
      }
      break;
    case 2:  // traffic: words, gaps of blanks, line ends in both forms
      while (in.size() < kSize) {
        static const char* words[] = {"CQ", "DE", "K1ABC", "NNNN", "IT'S", "599", "RYRY", "73"};
        in += words[rng() % 8];
        const unsigned gap = rng() % 8;
        // Gaps of three to seven blanks are written as runs, shorter ones as plain blanks.
        if (gap >= 3)
          in += std::string("\xFF") + static_cast<char>(gap) + ' ';
        else
          in.append(gap, ' ');
        if (rng() % 10 == 0) in += rng() % 4 ? "\r\n" : "\x17\r\n";
      }
      break;
    case 3:  // any bytes, the special ones often
      while (in.size() < kSize) {
        static const int special[] = {0xFF, 0x0D, 0x0A, 0x14, 0x17, 7, 8, '\'', 0, 3, 0xB0};
        const unsigned r = rng() % 12;
        if (r < 7)
          in.append(rng() % 5 == 0 ? 1 + rng() % 5 : 1, static_cast<char>('A' + rng() % 3));
        else if (r < 11)
          in.push_back(static_cast<char>(special[rng() % 11]));
        else if (const char b = static_cast<char>(rng() % 256); b != 26)
          in.push_back(b);
      }
      break;
    default: {  // runs, line ends, ART marks and an apostrophe cut by the ends of read blocks (256 KB)
      constexpr std::size_t kBlock = 256 * 1024;
      const struct {
        std::size_t before;  // of the bytes below, this many in the first block
        const char* bytes;
      } cuts[] = {{2, "\xFF\x09-"}, {1, "\r\n"}, {1, "\xFF\x40="}, {2, "\x17\x14\r\nY"}, {1, "'\a"}};
      // Each cut sits on a 256 KB boundary: 262144, then 524288, and so on. For the first, the
      // text is padded with X to 262142, so FF 09 end the first block and '-' begins the second.
      std::size_t at = kBlock;
      for (const auto& cut : cuts) {
        in.resize(at - cut.before, 'X');
        in += cut.bytes;
        at += kBlock;
      }
      in += "Z\r";  // and a carriage return as the last byte
      break;
    }
  }
  return in;
}

class LongInputs : public ::testing::TestWithParam<int> {};

TEST_P(LongInputs, GiveTheOutputsOfOneCharacterAtATime) {
  const std::string input = LongInput(GetParam());
  for (const bool qb : {false, true}) {
    for (const bool compress : {false, true}) {
      platform::MemoryFileSystem files;
      files.Put("IN.CAP", input);
      if (qb) files.Put("PARMS.RTY", "QB\r\n");
      // The same four runs, QB on and off, plain and compressed, as the random test.
      const Result r = RunProc(files, std::string("IN.CAP\nY\nNEW.CAP\n") + (compress ? "Y" : "N") + "\nY\n");
      ASSERT_EQ(r.status, 0) << r.errors;
      const Expected e = OneAtATime(CaptureText(input, qb), compress);
      const std::string how = std::string(qb ? "QB, " : "") + (compress ? "compressed" : "plain");
      // Whole strings compared, shown only where they first differ.
      const auto check = [&how](const std::string& got, const std::string& want, const char* what) {
        // The first position where the outputs differ, or the end of `got` if it is a prefix of
        // `want`.
        const std::size_t at = std::mismatch(got.begin(), got.end(), want.begin(), want.end()).first - got.begin();
        EXPECT_EQ(got.size(), want.size()) << what << ", " << how;
        // Only 32 bytes from the first difference are shown, since whole outputs run to hundreds
        // of kilobytes.
        EXPECT_EQ(Hex(got.substr(at, 32)), Hex(want.substr(at, 32))) << what << " from byte " << at << ", " << how;
      };
      check(r.screen.substr(kPrompts.size()), e.screen, "screen");
      check(files.Get("NEW.CAP"), e.saved, "new file");
      check(files.Get("LPT1.PRN"), e.printed, "printer");
    }
  }
}

// Kinds 0 to 3 plus 4, which is the default case with the block-boundary cuts.
INSTANTIATE_TEST_SUITE_P(Proc, LongInputs, ::testing::Range(0, 5));

TEST(Settings, AMissingOrUnreadableParameterFileLeavesTheDefaults) {
  platform::MemoryFileSystem files;
  // With no PARMS.RTY at all, the settings are printer 1 with QB off.
  proc::Settings s = proc::ReadSettings(files);
  EXPECT_EQ(s.printer, 1);
  EXPECT_FALSE(s.qbMode);
}

}  // namespace
