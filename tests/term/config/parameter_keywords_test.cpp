// Tests of reading the parameter file: the file choice and its errors, every keyword and its
// invalid forms, the order of entries and what the operator sees.
#include "term/config/parameter_keywords.h"
#include "term/core/startup.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "boot.h"
#include "sim_station.h"
#include "term/core/errors.h"
#include "term/line/code_tables.h"

namespace {

using term::Settings;

// Shown for each refused entry, under this name whatever file is being read.
constexpr const char* kInvalid = "INVALID PARMS.RTY ENTRY";

// A station at the point of start-up where the file is read: code tables and defaults set,
// the start-up handler in force.
struct Station {
  testing_support::SimStation s;

  // Columns and machine id go to the station's machine. The id changes the default UART clock, as
  // CrystalSetsTheUartClock shows.
  explicit Station(int columns = 80, std::uint8_t machineId = 0xFF) : s(columns, machineId) {
    testing_support::ReadyToReadParameters(s);
  }

  // Reads `text` as PARMS.RTY; Enter is typed ahead for each "PRESS ENTER TO CONTINUE".
  void Read(const std::string& text, int enters = 4) {
    s.files.Put("PARMS.RTY", text);
    ReadWithKeys(enters);
  }
  void ReadWithKeys(int enters = 4) {
    // Each refused entry waits at PRESS ENTER TO CONTINUE for one of these Enters. With too few,
    // the wait finds no key, which the SetDefaults test relies on to end at any invalid entry.
    s.keys.Type(std::string(static_cast<std::size_t>(enters), '\r'));
    // The file read is chosen from run.commandTail: PARMS.RTY when the tail is empty or blank, as
    // NameChoiceAndRtyRetry shows.
    term::readParameterFile(s.io(), s.t.settings, s.t.run);
  }

  term::Terminal& st() { return s.t; }
  int Count(const std::string& line) const {
    int n = 0;
    // Exact match against each of rows 1 to 25 after trailing blanks are cut; each bool adds as 0
    // or 1.
    for (int r = 1; r <= 25; ++r) n += s.Row(r) == line;
    return n;
  }
  bool Invalid() const { return Count(kInvalid) > 0; }
};

// ---- keywords, one entry each ----

struct KeywordCase {
  const char* entry;
  bool invalid;
  // Runs on the settings after the whole file is read, for good and refused entries alike.
  std::function<void(const Settings&)> check;
};

// gtest prints a failing parameter through this, so a failure names the entry rather than dumping
// the struct's bytes.
void PrintTo(const KeywordCase& c, std::ostream* os) { *os << c.entry; }

class Keywords : public ::testing::TestWithParam<KeywordCase> {};

// The cases show these rules. Texts are upper-cased and cut to ten characters (BSEL=w1aw de k1abc
// gives W1AW DE K1). Numbers are rounded (TXB=1.5 gives 2). WARN and LLEN store one more than
// given (56 gives 57, 10.5 gives 12). COMM takes &H hex (&H2F8 is 760). Table indices run 0 to 31
// for BDUP and BDLW and 0 to 127 for BDOT, with a bare BDUP meaning index 0. FILE takes 1 to 10.
TEST_P(Keywords, ApplyOrRefuse) {
  Station st;
  const KeywordCase& c = GetParam();
  // Each entry is a single CRLF line, with four Enters typed ahead, more than one refusal needs.
  st.Read(std::string(c.entry) + "\r\n");
  EXPECT_EQ(st.Invalid(), c.invalid) << c.entry;
  c.check(st.st().settings);
}

// The settings a good entry makes, and those an invalid one leaves at their defaults.
INSTANTIATE_TEST_SUITE_P(
    ParameterFile, Keywords,
    ::testing::Values(
        KeywordCase{"COMM=&H2F8", false, [](auto& s) { EXPECT_EQ(s.comBase, 760); }},
        KeywordCase{"COMM=&HFFFF", false, [](auto& s) { EXPECT_EQ(s.comBase, 0xFFFF); }},
        KeywordCase{"COMM", true, [](auto& s) { EXPECT_EQ(s.comBase, 0x3F8); }},
        KeywordCase{"COM2", false, [](auto& s) {
                      // COM2 also moves the base to 0x2F8, the same value COMM=&H2F8 sets; a later
                      // COMM still overrides it.
                      EXPECT_EQ(s.comPort, 2);
                      EXPECT_EQ(s.comBase, 0x2F8);
                    }},
        KeywordCase{"TIME=est", false, [](auto& s) {
                      // TIME=type turns the time questions off. Longer types are cut to three
                      // characters (eastern gives EAS), TIME=? keeps the questions, and an empty
                      // TIME= is refused.
                      EXPECT_EQ(s.timeType, "EST");
                      EXPECT_FALSE(s.askTime);
                    }},
        KeywordCase{"TIME=eastern", false, [](auto& s) { EXPECT_EQ(s.timeType, "EAS"); }},
        KeywordCase{"TIME=?", false, [](auto& s) { EXPECT_TRUE(s.askTime); }},
        KeywordCase{"TIME=", true, [](auto& s) { EXPECT_TRUE(s.askTime); }},
        KeywordCase{"RTS=10", false, [](auto& s) { EXPECT_EQ(s.rtsSetting, 10); }},
        KeywordCase{"RTS=-3", false, [](auto& s) { EXPECT_EQ(s.rtsSetting, -3); }},
        KeywordCase{"RTS=0", false, [](auto& s) { EXPECT_EQ(s.rtsSetting, 0); }},
        KeywordCase{"RTS=5", true, [](auto& s) { EXPECT_EQ(s.rtsSetting, 5); }},
        KeywordCase{"RTS=12", true, [](auto& s) { EXPECT_EQ(s.rtsSetting, 12); }},
        KeywordCase{"RTSLINE=11", false, [](auto& s) { EXPECT_EQ(s.rtsSetting, 11); }},
        KeywordCase{"DTR=11", false, [](auto& s) { EXPECT_EQ(s.dtrSetting, 11); }},
        KeywordCase{"DTR=2", true, [](auto& s) { EXPECT_EQ(s.dtrSetting, 2); }},
        KeywordCase{"BSEL=w1aw de k1abc", false, [](auto& s) { EXPECT_EQ(s.baudotSelcal, "W1AW DE K1"); }},
        KeywordCase{"ASEL=K1ABC", false, [](auto& s) { EXPECT_EQ(s.asciiSelcal, "K1ABC"); }},
        KeywordCase{"BGSL=QST", false, [](auto& s) { EXPECT_EQ(s.baudotGeneralCall, "QST"); }},
        KeywordCase{"AGSL=CQ CQ", false, [](auto& s) { EXPECT_EQ(s.asciiGeneralCall, "CQ CQ"); }},
        KeywordCase{"ESEL=SK", false, [](auto& s) { EXPECT_EQ(s.selcalEnd, "SK"); }},
        KeywordCase{"GESL=AR", false, [](auto& s) { EXPECT_EQ(s.generalEnd, "AR"); }},
        KeywordCase{"NKEY=*** CONNECTED", false, [](auto& s) { EXPECT_EQ(s.notAtKeysTrigger, "*** CONNEC"); }},
        KeywordCase{"BSEL", true, [](auto& s) { EXPECT_EQ(s.baudotSelcal, "??????????"); }},
        KeywordCase{"TXF=15", false, [](auto& s) { EXPECT_EQ(s.txFg, 15); }},
        KeywordCase{"TXFORE=3", false, [](auto& s) { EXPECT_EQ(s.txFg, 3); }},
        KeywordCase{"TXB=1.5", false, [](auto& s) { EXPECT_EQ(s.txBg, 2); }},
        KeywordCase{"RXF=14", false, [](auto& s) { EXPECT_EQ(s.rxFg, 14); }},
        KeywordCase{"RXB=2", false, [](auto& s) { EXPECT_EQ(s.rxBg, 2); }},
        KeywordCase{"STSF=4", false, [](auto& s) { EXPECT_EQ(s.statusFg, 4); }},
        KeywordCase{"STSB=5", false, [](auto& s) { EXPECT_EQ(s.statusBg, 5); }},
        KeywordCase{"KEYF=6", false, [](auto& s) { EXPECT_EQ(s.keyFg, 6); }},
        KeywordCase{"KEYB=1", false, [](auto& s) { EXPECT_EQ(s.keyBg, 1); }},
        KeywordCase{"ERRF=12", false, [](auto& s) { EXPECT_EQ(s.errorFg, 12); }},
        KeywordCase{"ERRB=4", false, [](auto& s) { EXPECT_EQ(s.errorBg, 4); }},
        KeywordCase{"TXF=", true, [](auto& s) { EXPECT_EQ(s.txFg, 7); }},
        KeywordCase{"TX=3", true, [](auto& s) { EXPECT_EQ(s.txFg, 7); }},
        KeywordCase{"ALCR=3", false, [](auto& s) { EXPECT_EQ(s.asciiLineControl, 3); }},
        KeywordCase{"BDUP5=39", false, [](auto& s) { EXPECT_EQ(s.codes.BaudotFigures[5], 39); }},
        KeywordCase{"BDUP=33", false, [](auto& s) { EXPECT_EQ(s.codes.BaudotFigures[0], 33); }},
        KeywordCase{"BDLW31=65", false, [](auto& s) { EXPECT_EQ(s.codes.BaudotLetters[31], 65); }},
        KeywordCase{"BDOT127=&H44", false, [](auto& s) { EXPECT_EQ(s.codes.AsciiToBaudot[127], 0x44); }},
        KeywordCase{"BDUP32=1", true, [](auto& s) { EXPECT_EQ(s.codes.BaudotFigures[31], 25); }},
        KeywordCase{"BDLW-1=1", true, [](auto& s) { EXPECT_EQ(s.codes.BaudotLetters[0], 0); }},
        KeywordCase{"BDOT128=1", true, [](auto& s) { EXPECT_EQ(s.codes.AsciiToBaudot[127], 0xC0); }},
        KeywordCase{"RXLN=20", false, [](auto& s) { EXPECT_EQ(s.rxLines, 20); }},
        KeywordCase{"RXLN=2", false, [](auto& s) { EXPECT_EQ(s.rxLines, 2); }},
        KeywordCase{"RXLN=21", true, [](auto& s) { EXPECT_EQ(s.rxLines, 11); }},
        KeywordCase{"RXLN=1", true, [](auto& s) { EXPECT_EQ(s.rxLines, 11); }},
        KeywordCase{"DIDL", false, [](auto& s) { EXPECT_TRUE(s.diddle); }},
        KeywordCase{"ECHO", false, [](auto& s) { EXPECT_TRUE(s.echoTransmit); }},
        KeywordCase{"ECHOES", false, [](auto& s) { EXPECT_TRUE(s.echoTransmit); }},
        KeywordCase{"LPT2:", false, [](auto& s) { EXPECT_EQ(s.printerDevice, "LPT2:"); }},
        KeywordCase{"LPT3", false, [](auto& s) { EXPECT_EQ(s.printerDevice, "LPT3:"); }},
        KeywordCase{"LPT1", true, [](auto& s) { EXPECT_EQ(s.printerDevice, "LPT1:"); }},
        KeywordCase{"QB", false, [](auto& s) { EXPECT_TRUE(s.qbMode); }},
        KeywordCase{"qb   ", false, [](auto& s) { EXPECT_TRUE(s.qbMode); }},
        KeywordCase{"QBX", true, [](auto& s) { EXPECT_FALSE(s.qbMode); }},
        KeywordCase{"QB=1", true, [](auto& s) { EXPECT_FALSE(s.qbMode); }},
        KeywordCase{"\"QB \"", true, [](auto& s) { EXPECT_FALSE(s.qbMode); }},
        KeywordCase{"ART", false, [](auto& s) { EXPECT_TRUE(s.artMode); }},
        KeywordCase{"ARTS", true, [](auto& s) { EXPECT_FALSE(s.artMode); }},
        KeywordCase{"UOS", false, [](auto& s) { EXPECT_TRUE(s.unshiftOnSpace); }},
        KeywordCase{"ZULU", false, [](auto& s) {
                      // ZULU and ZULU= give mode -1, and ZULU=n gives mode -2 with offset n. Both
                      // forms switch the date-time template to the zulu form.
                      EXPECT_EQ(s.zuluMode, -1);
                      EXPECT_EQ(s.dateTimeTemplate, "DDHHMMZ MON YY");
                    }},
        KeywordCase{"ZULU=", false, [](auto& s) { EXPECT_EQ(s.zuluMode, -1); }},
        KeywordCase{"ZULU=5", false, [](auto& s) {
                      EXPECT_EQ(s.zuluMode, -2);
                      EXPECT_EQ(s.zuluOffset, 5);
                      EXPECT_EQ(s.dateTimeTemplate, "DDHHMMZ MON YY");
                    }},
        KeywordCase{"ZULU=-8", false, [](auto& s) { EXPECT_EQ(s.zuluOffset, -8); }},
        KeywordCase{"NPDT", false, [](auto& s) { EXPECT_FALSE(s.sendPacketDate); }},
        KeywordCase{"PDAT=day yymodd", false, [](auto& s) { EXPECT_EQ(s.packetDateTemplate, "DAY YYMODD"); }},
        KeywordCase{"PACK", false, [](auto& s) {
                      // PACK also selects ASCII (baudotMode 0) and ASCII line control 3; a later
                      // ALCR still overrides the 3.
                      EXPECT_TRUE(s.packetMode);
                      EXPECT_EQ(s.baudotMode, 0);
                      EXPECT_EQ(s.asciiLineControl, 3);
                    }},
        KeywordCase{"SPLF", false, [](auto& s) { EXPECT_TRUE(s.splfMode); }},
        KeywordCase{"MODE=a", false, [](auto& s) { EXPECT_EQ(s.baudotMode, 0); }},
        KeywordCase{"MODE=ASCII", true, [](auto& s) { EXPECT_EQ(s.baudotMode, 1); }},
        KeywordCase{"MODE", true, [](auto& s) { EXPECT_EQ(s.baudotMode, 1); }},
        KeywordCase{"BLLF", false, [](auto& s) { EXPECT_TRUE(s.bllfMode); }},
        KeywordCase{"NOBP", false, [](auto& s) { EXPECT_TRUE(s.noBell); }},
        KeywordCase{"ATCR", false, [](auto& s) { EXPECT_TRUE(s.autoCr); }},
        KeywordCase{"WARN=56", false, [](auto& s) { EXPECT_EQ(s.warnColumn, 57); }},
        KeywordCase{"WARN=10.5", false, [](auto& s) { EXPECT_EQ(s.warnColumn, 12); }},
        KeywordCase{"LLEN=64", false, [](auto& s) { EXPECT_EQ(s.lineLength, 65); }},
        KeywordCase{"LLEN=72", false, [](auto& s) { EXPECT_EQ(s.lineLength, 73); }},
        KeywordCase{"MARS", false, [](auto& s) {
                      // MARS rewrites code table entries: the blank, 0x44 by default, maps to
                      // 0xC4, and a later BDOT32 can change it again.
                      EXPECT_TRUE(s.marsMode);
                      EXPECT_EQ(s.codes.AsciiToBaudot[' '], 0xC4);
                    }},
        KeywordCase{"NCHR=42", false, [](auto& s) { EXPECT_EQ(s.nchrCode, 42); }},
        KeywordCase{"\"dttm=hh:mm, dd\"", false, [](auto& s) { EXPECT_EQ(s.dateTimeTemplate, "HH:MM, DD"); }},
        KeywordCase{"EURO", false, [](auto& s) {
                      // EURO sets the date template, auto CR and code table entries all at once; a
                      // DTTM placed before it is overridden.
                      EXPECT_TRUE(s.euroDate);
                      EXPECT_TRUE(s.autoCr);
                      EXPECT_EQ(s.dateTimeTemplate, "HH:MM:SS TMT    DD.MON.YYYY");
                      EXPECT_EQ(s.codes.BaudotFigures[5], '\'');
                      EXPECT_EQ(s.codes.AsciiToBaudot['#'], 137);
                    }},
        KeywordCase{"FILE10=cq2.rty", false, [](auto& s) { EXPECT_EQ(s.messageFileName[10], "CQ2.RTY"); }},
        KeywordCase{"FILE1=A B.MSG", false, [](auto& s) { EXPECT_EQ(s.messageFileName[1], "A B.MSG"); }},
        KeywordCase{"FILE0=X.MSG", true, [](auto& s) { EXPECT_EQ(s.messageFileName[0], ""); }},
        KeywordCase{"FILE11=X.MSG", true, [](auto& s) { EXPECT_EQ(s.messageFileName[10], ""); }},
        KeywordCase{"FILE=X.MSG", true, [](auto& s) { EXPECT_EQ(s.messageFileName[1], ""); }},
        KeywordCase{"HELLO", true, [](auto& s) { EXPECT_FALSE(s.echoTransmit); }},
        // Numbers that do not fit 16 bits change nothing and show nothing.
        KeywordCase{"TXF=40000", false, [](auto& s) { EXPECT_EQ(s.txFg, 7); }},
        KeywordCase{"COMM=&H10000", false, [](auto& s) { EXPECT_EQ(s.comBase, 0x3F8); }},
        KeywordCase{"RTS=99999", false, [](auto& s) { EXPECT_EQ(s.rtsSetting, 1); }},
        KeywordCase{"RXLN=1E9", false, [](auto& s) { EXPECT_EQ(s.rxLines, 11); }},
        KeywordCase{"WARN=32767", false, [](auto& s) { EXPECT_EQ(s.warnColumn, 57); }},
        KeywordCase{"ZULU=40000", false, [](auto& s) {
                      // A ZULU offset past 16 bits is dropped before the mode changes, so both
                      // mode and offset stay 0.
                      EXPECT_EQ(s.zuluMode, 0);
                      EXPECT_EQ(s.zuluOffset, 0);
                    }},
        KeywordCase{"BDOT99999=5", false, [](auto& s) { EXPECT_EQ(s.codes.AsciiToBaudot[' '], 0x44); }},
        KeywordCase{"FILE99999=X", false, [](auto& s) { EXPECT_EQ(s.messageFileName[1], ""); }}));

// Under the start-up handler an overflow is recorded rather than reported. The flag and the code
// are set, the entry shows once, and row 2 stays blank with no wait for Enter.
TEST(ParameterFile, OverflowFailsSilentlyUnderTheStartupHandler) {
  Station st;
  st.Read("TXF=40000\r\n");
  EXPECT_TRUE(st.st().errors.fileErrorFlag);
  EXPECT_EQ(st.s.t.errors.lastErrorCode, platform::kOverflow);
  EXPECT_EQ(st.Count("TXF=40000"), 1);
  EXPECT_EQ(st.s.Row(2), "");
}

TEST(ParameterFile, ReceiveLinesLimitFollowsScreenWidth) {
  struct Case {
    int columns;
    const char* entry;
    int expected;
  };
  // The receive window allows at most 19 lines on 40 columns and 20 on 80. A refused count leaves
  // the default 11.
  for (const Case c : {Case{40, "RXLN=19", 19}, Case{40, "RXLN=20", 11}, Case{80, "RXLN=20", 20}}) {
    Station st(c.columns);
    st.Read(std::string(c.entry) + "\r\n");
    EXPECT_EQ(st.st().settings.rxLines, c.expected) << c.columns << " " << c.entry;
    EXPECT_EQ(st.Invalid(), c.expected == 11) << c.columns << " " << c.entry;
  }
}

TEST(ParameterFile, CrystalSetsTheUartClock) {
  {
    // The UART clock is the XTAL value over 16 in millions: 1.8432 gives 115200 and 3.6864 gives
    // 230400. This machine id starts at 111860.625 rather than 115200.
    Station pcjr(80, 253);
    EXPECT_DOUBLE_EQ(pcjr.st().settings.uartClock, 111860.625);
    pcjr.Read("XTAL=1.8432\r\n");
    EXPECT_DOUBLE_EQ(pcjr.st().settings.uartClock, 115200.0);
  }
  {
    Station st;
    st.Read("XTAL=3.6864\r\n");
    EXPECT_DOUBLE_EQ(st.st().settings.uartClock, 230400.0);
    EXPECT_FALSE(st.Invalid());
  }
  // No clock, or one that leaves a speed in use without a divisor the UART can hold.
  for (const char* entry : {"XTAL=0", "XTAL=-1", "XTAL=100", "XTAL"}) {
    Station st;
    st.Read(std::string(entry) + "\r\n");
    // XTAL=100 gives 6,250,000, so the 45.5 slot (rate 46) would need a divisor near 135870. The
    // values 0 and -1, and a bare XTAL, give no usable clock at all.
    EXPECT_TRUE(st.Invalid()) << entry;
    EXPECT_DOUBLE_EQ(st.st().settings.uartClock, 115200.0) << entry;
  }
  Station huge;
  // 1E40 fails the way a 16-bit overflow does: no message, and the clock is unchanged.
  huge.Read("XTAL=1E40\r\n");
  EXPECT_FALSE(huge.Invalid());
  EXPECT_DOUBLE_EQ(huge.st().settings.uartClock, 115200.0);
}

// ---- speed tables ----

TEST(SpeedEntries, AppendUpToTenSlots) {
  Station st;
  std::string file;
  // Unnumbered BAUD entries append after the four Baudot defaults. Six fill slots 5 to 10, and the
  // seventh, which would need slot 11, is the one refusal.
  for (int i = 0; i < 7; ++i) file += "BAUD=75\r\n";
  st.Read(file);
  const auto& baudot = st.st().settings.speeds[1];
  EXPECT_EQ(baudot.count, 10);
  for (int k = 5; k <= 10; ++k) {
    EXPECT_EQ(baudot.rate[static_cast<std::size_t>(k)], 75) << k;
    EXPECT_EQ(baudot.label[static_cast<std::size_t>(k)], "75    ") << k;
  }
  EXPECT_EQ(st.Count(kInvalid), 1);  // the seventh, an eleventh slot
  // Appending leaves the defaults alone, so slot 4 keeps 74.
  EXPECT_EQ(baudot.rate[4], 74);
}

struct SpeedCase {
  const char* entry;
  bool invalid;
  int mode;  // 0 ASCII, 1 Baudot
  int count;
  int slot;
  int rate;
  const char* label;
};

TEST(SpeedEntries, IndexRateAndLabel) {
  const SpeedCase cases[] = {
      {"BAUD=75", false, 1, 5, 5, 75, "75    "},
      {"BAUD5=75", false, 1, 5, 5, 75, "75    "},
      {"BAUD1=45.45", false, 1, 4, 1, 45, "45.45 "},
      {"BAUD 2=50", false, 1, 4, 2, 50, "50    "},
      {"ASCI=2400.0000", false, 0, 7, 7, 2400, "2400.0"},
      {"ASCI3=&H12C", false, 0, 6, 3, 300, "&H12C "},
      {"BAUD7=75", true, 1, 4, 4, 74, "74.2  "},
      {"BAUD0=75", true, 1, 4, 1, 46, "45.5  "},
      {"BAUD11=75", true, 1, 4, 4, 74, "74.2  "},
      {"ASCII=300", true, 0, 6, 1, 110, "110   "},
      {"BAUD =75", true, 1, 4, 1, 46, "45.5  "},
      {"BAUD", true, 1, 4, 1, 46, "45.5  "},
      {"BAUD1=", true, 1, 4, 1, 46, "45.5  "},
      // A rate of 0, a negative one, or one too slow for a 16-bit divisor is refused.
      {"BAUD1=0", true, 1, 4, 1, 46, "45.5  "},
      {"BAUD=-5", true, 1, 4, 4, 74, "74.2  "},
      {"ASCI=ABC", true, 0, 6, 6, 1200, "1200  "},
      {"BAUD=3", true, 1, 4, 4, 74, "74.2  "},
      {"BAUD=4", false, 1, 5, 5, 4, "4     "},
      // A rate that does not fit 16 bits changes nothing and shows nothing.
      {"ASCI=99999", false, 0, 6, 6, 1200, "1200  "},
      {"BAUD99999=75", false, 1, 4, 4, 74, "74.2  "},
  };
  for (const auto& c : cases) {
    Station st;
    st.Read(std::string(c.entry) + "\r\n");
    const auto& table = st.st().settings.speeds[static_cast<std::size_t>(c.mode)];
    EXPECT_EQ(st.Invalid(), c.invalid) << c.entry;
    EXPECT_EQ(table.count, c.count) << c.entry;
    EXPECT_EQ(table.rate[static_cast<std::size_t>(c.slot)], c.rate) << c.entry;
    EXPECT_EQ(table.label[static_cast<std::size_t>(c.slot)], c.label) << c.entry;
    // The other mode's table must keep its default count (6 for ASCII, 4 for Baudot), so an entry
    // touches only its own table.
    EXPECT_EQ(st.st().settings.speeds[static_cast<std::size_t>(1 - c.mode)].count, c.mode == 1 ? 6 : 4) << c.entry;
  }
}

TEST(SpeedEntries, DivisorIsCheckedAgainstTheClockInForce) {
  Station st;
  // With a 62.5 kHz clock, 2 baud still fits; with the default clock it would not.
  st.Read("XTAL=1\r\nBAUD=2\r\n");
  // Entries apply in order, so BAUD already sees the 62500 clock from XTAL=1: 62500/2 = 31250,
  // where 115200/2 would be 57600.
  EXPECT_FALSE(st.Invalid());
  EXPECT_EQ(st.st().settings.speeds[1].rate[5], 2);
}

// ---- the file: choice, errors, entries, order ----

TEST(ParameterFile, MissingDefaultFileShowsTheErrorAndKeepsDefaults) {
  Station st;
  // No PARMS.RTY has been put in the file system.
  st.ReadWithKeys();
  EXPECT_EQ(st.s.Row(1), "ERROR ACCESSING FILE - PARMS.RTY");
  // DOS error 53 appears on row 2, and only its first 16 characters are compared. Row 3 stays
  // blank, the settings keep their defaults, and channel 1 is closed again.
  EXPECT_EQ(st.s.screen().RowText(2).substr(0, 16), "ERROR NUMBER 53 ");
  EXPECT_EQ(st.s.Row(3), "");
  EXPECT_EQ(st.st().run.parameterFileName, "PARMS.RTY");
  EXPECT_TRUE(st.st().errors.fileErrorFlag);
  EXPECT_EQ(st.st().settings.txFg, 7);
  EXPECT_FALSE(st.s.t.channel[1]);
}

struct NameCase {
  const char* tail;
  std::vector<const char*> files;  // each holds the line ECHO
  const char* expectedName;
  int errorCode;  // 0: read
};

TEST(ParameterFile, NameChoiceAndRtyRetry) {
  const NameCase cases[] = {
      {"", {"PARMS.RTY"}, "PARMS.RTY", 0},
      {"    ", {"PARMS.RTY"}, "PARMS.RTY", 0},
      {" MYSET", {"MYSET", "MYSET.RTY"}, "MYSET", 0},
      {" MYSET", {"MYSET.RTY"}, "MYSET.RTY", 0},
      {" MYSET", {"PARMS.RTY"}, "MYSET.RTY", 53},
      {"MYSET.CFG", {"MYSET.CFG.RTY", "PARMS.RTY"}, "MYSET.CFG", 53},
      {" MY*SET", {}, "MY*SET.RTY", 64},
  };
  for (const auto& c : cases) {
    Station st;
    // Every file holds ECHO, so echoTransmit shows whether a file was read.
    for (const char* f : c.files) st.s.files.Put(f, "ECHO\r\n");
    st.st().run.commandTail = c.tail;
    st.ReadWithKeys();
    EXPECT_EQ(st.st().run.parameterFileName, c.expectedName) << '"' << c.tail << '"';
    EXPECT_EQ(st.st().settings.echoTransmit, c.errorCode == 0) << '"' << c.tail << '"';
    if (c.errorCode) {
      EXPECT_EQ(st.s.Row(1), std::string("ERROR ACCESSING FILE - ") + c.expectedName);
      EXPECT_EQ(st.s.Row(2), "ERROR NUMBER " + std::to_string(c.errorCode));
    } else {
      EXPECT_EQ(st.s.Row(1), "ECHO");
    }
    EXPECT_FALSE(st.s.t.channel[1]) << "channel 1 left open";
  }
}

TEST(ParameterFile, FileIsClosedAfterReading) {
  Station st;
  st.Read("ECHO\r\n");
  EXPECT_FALSE(st.s.t.channel[1]);
  // Nothing holds it open any more: it can be rewritten.
  EXPECT_NO_THROW(st.s.files.Open("PARMS.RTY", platform::OpenMode::Output));
}

TEST(ParameterFile, EntriesAreEchoedUpperCaseOneLineEach) {
  Station st;
  // Commas and line ends both split entries. Each entry is echoed upper-cased on a row of its own,
  // blank lines show nothing, and COLO sets txFg to 11.
  st.Read("colo, echo\r\n\r\n   \r\nlpt2\r\n");
  EXPECT_EQ(st.s.Row(1), "COLO");
  EXPECT_EQ(st.s.Row(2), "ECHO");
  EXPECT_EQ(st.s.Row(3), "LPT2");  // blank lines show nothing
  EXPECT_EQ(st.s.Row(4), "");
  EXPECT_TRUE(st.st().settings.echoTransmit);
  EXPECT_EQ(st.st().settings.txFg, 11);
  EXPECT_EQ(st.st().settings.printerDevice, "LPT2:");
}

TEST(ParameterFile, InvalidEntryIsShownAndReadingGoesOn) {
  Station st;
  // The message names PARMS.RTY whatever the file is called.
  st.s.files.Put("OTHER.CFG", "hello\r\nECHO\r\n");
  st.st().run.commandTail = " OTHER.CFG";
  // Exactly one Enter is typed and all of it is used, so the one refusal waited once.
  st.ReadWithKeys(1);
  EXPECT_EQ(st.s.Row(1), "HELLO");
  EXPECT_EQ(st.s.Row(2), kInvalid);
  // Row 3 repeats the entry indented by four blanks; 14 characters are compared.
  EXPECT_EQ(st.s.screen().RowText(3).substr(0, 14), "    HELLO     ");
  EXPECT_EQ(st.s.Row(4), "PRESS ENTER TO CONTINUE?");
  EXPECT_EQ(st.s.Row(5), "ECHO");
  EXPECT_TRUE(st.st().settings.echoTransmit);
  EXPECT_TRUE(st.s.keys.Exhausted());
}

TEST(ParameterFile, UnquotedTemplateWithCommaIsCut) {
  Station st;
  // Unquoted, the comma ends the first DTTM at DD, and YYYY becomes an entry of its own, which is
  // refused. Quoted, the comma stays, and the X after the closing quote is refused as well. The
  // second DTTM sets the full template.
  st.Read("DTTM=HH:MM:SS TMT    MONTH DD, YYYY\r\n\"DTTM=HH:MM:SS TMT    MONTH DD, YYYY\"X\r\n");
  EXPECT_EQ(st.s.Row(1), "DTTM=HH:MM:SS TMT    MONTH DD");
  EXPECT_EQ(st.s.Row(2), "YYYY");
  EXPECT_EQ(st.s.Row(3), kInvalid);
  EXPECT_EQ(st.st().settings.dateTimeTemplate, "HH:MM:SS TMT    MONTH DD, YYYY");
  EXPECT_EQ(st.Count(kInvalid), 2);  // YYYY and the X after the closing quote
}

struct OrderCase {
  const char* file;
  std::function<void(const Settings&)> check;
};

TEST(ParameterFile, LaterEntriesOverrideEarlierOnes) {
  // Entries apply in file order. A later single entry overrides part of a group: COLO then TXF=15
  // keeps COLO's txBg 1, rxFg 14 and errorFg 12. A later group overrides an earlier single entry:
  // TXF=15 then COLOUR gives 11.
  const OrderCase cases[] = {
      {"ZULU\r\nDTTM=HH:MM\r\n",
       [](auto& s) {
         EXPECT_EQ(s.dateTimeTemplate, "HH:MM");
         EXPECT_EQ(s.zuluMode, -1);
       }},
      {"DTTM=HH:MM\r\nEURO\r\n", [](auto& s) { EXPECT_EQ(s.dateTimeTemplate, "HH:MM:SS TMT    DD.MON.YYYY"); }},
      {"COLO\r\nTXF=15\r\n",
       [](auto& s) {
         EXPECT_EQ(s.txFg, 15);
         EXPECT_EQ(s.txBg, 1);
         EXPECT_EQ(s.rxFg, 14);
         EXPECT_EQ(s.errorFg, 12);
       }},
      {"TXF=15\r\nCOLOUR\r\n", [](auto& s) { EXPECT_EQ(s.txFg, 11); }},
      {"COM2\r\nCOMM=&H3E8\r\n",
       [](auto& s) {
         EXPECT_EQ(s.comPort, 2);
         EXPECT_EQ(s.comBase, 0x3E8);
       }},
      {"PACK\r\nALCR=7\r\n", [](auto& s) { EXPECT_EQ(s.asciiLineControl, 7); }},
      {"BDOT32=5\r\nMARS\r\n", [](auto& s) { EXPECT_EQ(s.codes.AsciiToBaudot[32], 196); }},
      {"MARS\r\nBDOT32=5\r\n", [](auto& s) { EXPECT_EQ(s.codes.AsciiToBaudot[32], 5); }},
  };
  for (const auto& c : cases) {
    Station st;
    st.Read(c.file);
    EXPECT_FALSE(st.Invalid()) << c.file;
    c.check(st.st().settings);
  }
}

TEST(SetDefaults, RestoresEverySetting) {
  Station st(80, 253);
  // One line moves every setting away from its default, so SetDefaults must restore each. Machine
  // id 253 makes the clock default 111860.625.
  st.Read(
      "COLO,ECHO,DIDL,QB,ART,UOS,ZULU=3,NPDT,PACK,SPLF,BLLF,NOBP,ATCR,MARS,EURO,COM2,LPT3,"
      "RTS=10,DTR=0,RXLN=5,WARN=9,LLEN=9,NCHR=1,TIME=EST,BSEL=A,ASEL=A,BGSL=A,AGSL=A,ESEL=A,GESL=A,"
      "NKEY=A,PDAT=A,FILE3=A,XTAL=1.8432,BAUD=75,ASCI1=600\r\n",
      0);  // no Enter typed: an invalid entry would end the test
  auto& s = st.st().settings;
  auto& t = st.st();
  t.transmit.otherCall = "W1AW";
  t.selcal.selcalOn = t.selcal.notAtKeys = true;
  // SetDefaults is given the settings only. The call and SELCAL flags set just before are checked
  // only after ClearForFullRestart.
  term::SetDefaults(s);

  EXPECT_DOUBLE_EQ(s.uartClock, 111860.625);
  EXPECT_EQ(s.comPort, 1);
  EXPECT_EQ(s.comBase, 0x3F8);
  EXPECT_EQ(s.printerDevice, "LPT1:");
  for (bool flag : {s.echoTransmit, s.diddle, s.qbMode, s.artMode, s.unshiftOnSpace, s.packetMode, s.splfMode,
                    s.bllfMode, s.noBell, s.autoCr, s.marsMode, s.euroDate}) {
    EXPECT_FALSE(flag);
  }
  EXPECT_TRUE(s.askTime);
  EXPECT_TRUE(s.sendPacketDate);
  EXPECT_EQ(s.zuluMode, 0);
  EXPECT_EQ(s.zuluOffset, 0);
  EXPECT_EQ(s.baudotMode, 1);
  EXPECT_EQ(s.warnColumn, 57);
  EXPECT_EQ(s.lineLength, 65);
  EXPECT_EQ(s.nchrCode, 60);
  EXPECT_EQ(s.rtsSetting, 1);
  EXPECT_EQ(s.dtrSetting, 1);
  EXPECT_EQ(s.asciiLineControl, 62);
  EXPECT_EQ(s.rxLines, 11);
  EXPECT_EQ(s.timeType, "");
  EXPECT_EQ(s.baudotSelcal, "??????????");
  EXPECT_EQ(s.asciiSelcal, "??????????");
  EXPECT_EQ(s.baudotGeneralCall, "\x19N\x19N\x19N");
  EXPECT_EQ(s.asciiGeneralCall, "QST");
  EXPECT_EQ(s.selcalEnd, "NNNN");
  EXPECT_EQ(s.generalEnd, "NNNN");
  EXPECT_EQ(s.notAtKeysTrigger, "* CONNECTE");
  EXPECT_EQ(s.packetDateTemplate, "DAY YYMODDHHMMSS");
  EXPECT_EQ(s.dateTimeTemplate, "HH:MM:SS TMT    MONTH DD, YYYY");
  EXPECT_EQ(s.messageFileName[3], "");
  const int colours[] = {s.txFg,     s.txBg,  s.rxFg,  s.rxBg,    s.statusFg,
                         s.statusBg, s.keyFg, s.keyBg, s.errorFg, s.errorBg};
  // Transmit and receive default to 7 on 0; status, keys and errors default to 0 on 7.
  const int expectedColours[] = {7, 0, 7, 0, 0, 7, 0, 7, 0, 7};
  EXPECT_TRUE(std::equal(std::begin(colours), std::end(colours), std::begin(expectedColours)));

  const auto& ascii = s.speeds[0];
  const auto& baudot = s.speeds[1];
  EXPECT_EQ(ascii.count, 6);
  EXPECT_EQ(baudot.count, 4);
  const int asciiRates[] = {110, 100, 200, 300, 400, 1200};
  const char* asciiLabels[] = {"110   ", "100   ", "200   ", "300   ", "400   ", "1200  "};
  const int baudotRates[] = {46, 50, 57, 74};
  const char* baudotLabels[] = {"45.5  ", "50.0  ", "56.9  ", "74.2  "};
  // Labels are six characters, and Baudot rates are the labels rounded (45.5 to 46, 56.9 to 57,
  // 74.2 to 74). Slots past the count hold rate 0 and six blanks, so the appended BAUD in slot 5
  // is gone.
  for (std::size_t k = 1; k <= 10; ++k) {
    EXPECT_EQ(ascii.rate[k], k <= 6 ? asciiRates[k - 1] : 0) << k;
    EXPECT_EQ(ascii.label[k], k <= 6 ? asciiLabels[k - 1] : "      ") << k;
    EXPECT_EQ(baudot.rate[k], k <= 4 ? baudotRates[k - 1] : 0) << k;
    EXPECT_EQ(baudot.label[k], k <= 4 ? baudotLabels[k - 1] : "      ") << k;
  }

  // A second station on the default machine id starts at 115200, so the clock default follows the
  // machine.
  Station other;
  EXPECT_DOUBLE_EQ(other.st().settings.uartClock, 115200.0);

  // The other station's call and SELCAL are no settings: the full restart that comes before
  // the defaults clears them.
  term::ClearForFullRestart(t);
  EXPECT_EQ(t.transmit.otherCall, "");
  EXPECT_FALSE(t.selcal.selcalOn);
  EXPECT_FALSE(t.selcal.notAtKeys);
}

}  // namespace
