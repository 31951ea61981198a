// Tests for the mapping of terminal key input to PC characters, scan codes and function keys.
#include "host/key_mapping.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace host {

// GoogleTest finds this PrintTo in the type's own namespace, so a failed comparison of MappedKey
// vectors prints each key readably, for example X(72) as "Ext(72)" and F(3) as "F3".
void PrintTo(const MappedKey& k, std::ostream* os) {
  // A nonzero functionKey marks a function key event, whose typed key is not printed.
  if (k.functionKey != 0) {
    *os << "F" << k.functionKey;
  } else {
    *os << (k.key.extended ? "Ext(" : "Char(") << int{k.key.code} << ")";
  }
}

namespace {

using platform::Keyboard;
using platform::KeyPress;
namespace scan = platform::scan;

// Shorthands for the tables: C, X and F build the decoder's outputs (typed character, extended
// scan code, function key event), while Ch and Key build its raw terminal inputs; the casts cut
// the int to one byte, so C(255) is code 255.
MappedKey C(int code) { return MappedKey::Typed(KeyPress::Char(static_cast<std::uint8_t>(code))); }
MappedKey X(int scanCode) { return MappedKey::Typed(KeyPress::Extended(static_cast<std::uint8_t>(scanCode))); }
MappedKey F(int n) { return MappedKey::Function(n); }
RawKey Ch(std::int32_t c) { return RawKey::Char(c); }
RawKey Key(std::int32_t k) { return RawKey::Key(k); }

// Feeds one batch of waiting input and ends it at `nowMs`, as one Pump does.
std::vector<MappedKey> Decode(KeyDecoder& d, const std::vector<RawKey>& batch, std::int64_t nowMs = 0) {
  // Every key from Feed and then from Finish is gathered in arrival order, so the tables compare
  // whole sequences, not sets.
  std::vector<MappedKey> out;
  for (RawKey in : batch)
    for (const MappedKey& k : d.Feed(in)) out.push_back(k);
  // Finish ends the batch; without it an Esc that was fed last would stay held and never reach the
  // output.
  for (const MappedKey& k : d.Finish(nowMs)) out.push_back(k);
  return out;
}

// One batch of raw input and the full sequence it must decode to; `what` names the case in failure
// messages.
struct Case {
  const char* what;
  std::vector<RawKey> input;
  std::vector<MappedKey> expected;
};

// Each case is decoded as a single batch at time 0, so an Esc followed by a key in the same batch
// reads as Alt: Ch(27), Ch('a') gives X(30) where the same Esc alone would be held.
const Case kCases[] = {
    // Plain typing.
    {"letters and blank", {Ch('a'), Ch('Z'), Ch(' '), Ch('~')}, {C('a'), C('Z'), C(' '), C('~')}},
    {"Enter as CR, LF or the keypad key", {Ch(13), Ch(10), Key(curses_key::kEnter)}, {C(13), C(13), C(13)}},
    {"Backspace in its three forms", {Ch(127), Ch(8), Key(curses_key::kBackspace)}, {C(8), C(8), C(8)}},
    {"control letters and Tab", {Ch(1), Ch(5), Ch(26), Ch(9), Ch(3)}, {C(1), C(5), C(26), C(9), C(3)}},
    {"Ctrl-@ as the PC gave it", {Ch(0)}, {X(3)}},
    // Characters beyond ASCII become their code-page-437 codes.
    {"accented letters outside the 8-bit meta range",
     {Ch(0xE0), Ch(0xFC), Ch(0xDC), Ch(0xFF)},
     {C(133), C(129), C(154), C(152)}},
    {"no-break space is code 255", {Ch(0xA0)}, {C(255)}},
    {"section sign and box drawing", {Ch(0xA7), Ch(0x2550)}, {C(21), C(205)}},
    {"characters outside the code page are dropped", {Ch(0x20AC), Ch('x'), Ch(0xA4), Ch(0x85)}, {C('x')}},
    // Function keys are events; F12 is the repetition key.
    {"F1 to F10",
     {Key(curses_key::Function(1)), Key(curses_key::Function(5)), Key(curses_key::Function(10))},
     {F(1), F(5), F(10)}},
    {"F12 types 255", {Key(curses_key::Function(12))}, {C(255)}},
    {"Alt-F1 to Alt-F10 are F1 to F10", {Key(curses_key::Function(49)), Key(curses_key::Function(58))}, {F(1), F(10)}},
    {"F11 and shifted F keys are ignored",
     {Key(curses_key::Function(11)), Key(curses_key::Function(13)), Key(curses_key::Function(22))},
     {}},
    // Cursor and editing keys carry the PC scan codes.
    {"arrows",
     {Key(curses_key::kUp), Key(curses_key::kDown), Key(curses_key::kLeft), Key(curses_key::kRight)},
     {X(72), X(80), X(75), X(77)}},
    {"editing keys",
     {Key(curses_key::kHome), Key(curses_key::kEnd), Key(curses_key::kPageUp), Key(curses_key::kPageDown),
      Key(curses_key::kInsert), Key(curses_key::kDelete)},
     {X(71), X(79), X(73), X(81), X(82), X(83)}},
    {"keypad corners",
     {Key(curses_key::kA1), Key(curses_key::kA3), Key(curses_key::kC1), Key(curses_key::kC3), Key(curses_key::kB2)},
     {X(71), X(73), X(79), X(81)}},
    {"Shift-Tab", {Key(curses_key::kBackTab)}, {X(15)}},
    {"resize and mouse reports are not keys", {Key(curses_key::kResize), Key(curses_key::kMouse), Ch('q')}, {C('q')}},
    // Alt arrives as Esc and the key, both at once.
    {"Alt-letters of the command table",
     {Ch(27), Ch('a'), Ch(27), Ch('s'), Ch(27), Ch('l'), Ch(27), Ch('t'), Ch(27), Ch('c'), Ch(27), Ch('n'), Ch(27),
      Ch('d')},
     {X(30), X(31), X(38), X(20), X(46), X(49), X(32)}},
    {"Alt with shift gives the same code", {Ch(27), Ch('A'), Ch(27), Ch('Z')}, {X(30), X(44)}},
    {"Alt-digits", {Ch(27), Ch('1'), Ch(27), Ch('9'), Ch(27), Ch('0')}, {X(120), X(128), X(129)}},
    {"Alt-minus and Alt-equals", {Ch(27), Ch('-'), Ch(27), Ch('=')}, {X(130), X(131)}},
    {"Esc before a key without an Alt code keeps both",
     {Ch(27), Ch(','), Ch(27), Ch(13)},
     {C(27), C(','), C(27), C(13)}},
    {"Esc before a cursor key or F key keeps both",
     {Ch(27), Key(curses_key::kUp), Ch(27), Key(curses_key::Function(2))},
     {C(27), X(72), C(27), F(2)}},
    {"Esc before a non-ASCII character keeps both", {Ch(27), Ch(0xFC)}, {C(27), C(129)}},
    {"a second Esc gives up the prefix: one Esc at once", {Ch(27), Ch(27)}, {C(27)}},
    {"Esc, Esc, a letter", {Ch(27), Ch(27), Ch('a')}, {C(27), C('a')}},
    // xterm's 8-bit meta: bit 7 set on the letter or digit.
    {"8-bit meta letters", {Ch(0xEC), Ch(0xC1), Ch(0xE4), Ch(0xEE)}, {X(38), X(30), X(32), X(49)}},
    {"8-bit meta digits", {Ch(0xB1), Ch(0xB0)}, {X(120), X(129)}},
    {"Alt-letter amid typing", {Ch('h'), Ch(27), Ch('b'), Ch('i')}, {C('h'), X(48), C('i')}},
};

TEST(KeyDecoder, MapsEachBatchOfTerminalInput) {
  for (const Case& c : kCases) {
    // A fresh decoder for each case keeps an Esc held by one case from prefixing the next.
    KeyDecoder d;
    EXPECT_EQ(Decode(d, c.input), c.expected) << c.what;
    // No batch here may leave an Esc pending, not even one that ends with an Esc, such as Esc,
    // Esc.
    EXPECT_FALSE(d.EscapeHeld()) << c.what;
  }
}

// An Esc typed by hand (alone in its batch) waits about a second for the key it prefixes.
struct PrefixCase {
  const char* what;
  // Counted from 5000, the time of the batch that held the Esc.
  std::int64_t afterMs;  // when the next input comes
  std::vector<RawKey> next;
  std::vector<MappedKey> expected;
};

const PrefixCase kPrefixCases[] = {
    {"a letter 0.3 s later is its Alt key", 300, {Ch('l')}, {X(38)}},
    {"Alt-minus", 900, {Ch('-')}, {X(130)}},
    {"digits are the function keys", 300, {Ch('1')}, {F(1)}},
    {"0 is F10", 999, {Ch('0')}, {F(10)}},
    {"a second Esc: one Esc key", 500, {Ch(27)}, {C(27)}},
    {"a key without an Alt code keeps both", 300, {Ch(',')}, {C(27), C(',')}},
    {"a function key keeps both", 300, {Key(curses_key::Function(2))}, {C(27), F(2)}},
    {"after a second the Esc has gone out alone", 1000, {Ch('l')}, {C(27), C('l')}},
};

TEST(KeyDecoder, EscTypedByHandPrefixesTheNextKeyForASecond) {
  for (const PrefixCase& c : kPrefixCases) {
    KeyDecoder d;
    // An Esc alone in its batch gives nothing yet; it is held for the key it may prefix.
    ASSERT_TRUE(Decode(d, {Ch(27)}, 5000).empty()) << c.what;
    EXPECT_TRUE(d.EscapeHeld()) << c.what;
    std::vector<MappedKey> got = Decode(d, {}, 5000 + c.afterMs);  // the pumps in between
    // The next key comes at the same time as the empty batch, so the cases at 999 and 1000 ms fall
    // on either side of the Esc going out: at 1000 the empty batch already releases C(27), and 'l'
    // then types plainly.
    for (const MappedKey& k : Decode(d, c.next, 5000 + c.afterMs)) got.push_back(k);
    EXPECT_EQ(got, c.expected) << c.what;
    EXPECT_FALSE(d.EscapeHeld()) << c.what;
  }
}

TEST(KeyDecoder, ALoneEscIsAKeyOfItsOwnAfterASecond) {
  KeyDecoder d;
  // Feed takes no time, so the wait is counted from the Finish that ended the Esc's batch, here
  // 100.
  EXPECT_TRUE(d.Feed(Ch(27)).empty());
  EXPECT_TRUE(d.EscapeHeld());
  EXPECT_TRUE(d.Finish(100).empty());
  EXPECT_TRUE(d.Finish(100 + KeyDecoder::kPrefixMs - 1).empty());
  // The limit counts as reached at exactly kPrefixMs: one millisecond earlier nothing comes out.
  EXPECT_EQ(d.Finish(100 + KeyDecoder::kPrefixMs), std::vector<MappedKey>{C(27)});
  EXPECT_FALSE(d.EscapeHeld());
  // Once the Esc has gone out, the decoder is back to plain typing: 'a' is C('a'), not Alt-A.
  EXPECT_EQ(Decode(d, {Ch('a')}, 2000), std::vector<MappedKey>{C('a')});
}

TEST(KeyDecoder, AltDigitsAsTheTerminalSendsThemStayAltDigits) {
  // Esc and the digit in one batch: the terminal's Alt-1, which sends FILE1, not F1.
  KeyDecoder d;
  // Compare the held Esc before '1', which gives F(1): only the timing of the Esc tells the two
  // apart.
  EXPECT_EQ(Decode(d, {Ch(27), Ch('1')}), std::vector<MappedKey>{X(120)});
}

TEST(AltScanCode, LettersInEitherCaseButNoOtherPunctuation) {
  for (char ch = 'A'; ch <= 'Z'; ++ch) {
    ASSERT_TRUE(AltScanCode(ch).has_value()) << ch;
    // Lower case must give the same code as upper case.
    EXPECT_EQ(AltScanCode(ch), AltScanCode(ch + ('a' - 'A'))) << ch;
    // The code is looked up by the letter's place in the alphabet, so 'C' gives kAltLetter[2].
    EXPECT_EQ(*AltScanCode(ch), scan::kAltLetter[ch - 'A']) << ch;
  }
  // The code number is printed because characters such as the blank and CR do not show in a
  // failure message.
  for (char ch : std::string("!,.;/[]` \r")) EXPECT_FALSE(AltScanCode(ch).has_value()) << int{ch};
}

// Deliver sends typed keys to the queue that Poll drains and function keys to the one that
// PollFunctionKey drains, each queue keeping its order.
TEST(Deliver, FunctionKeysNeverReachTheTypedStream) {
  Keyboard kb;
  KeyDecoder d;
  for (const MappedKey& k :
       Decode(d, {Ch('x'), Key(curses_key::Function(3)), Ch(27), Ch('c'), Key(curses_key::Function(10))}))
    Deliver(k, kb);
  EXPECT_EQ(kb.Poll(), KeyPress::Char('x'));
  // Esc and 'c' in one batch arrive as Alt-C, scan code 46.
  EXPECT_EQ(kb.Poll(), KeyPress::Extended(46));
  // Poll is already empty while F3 and F10 still wait in their own queue, so the function keys
  // were not mixed into the typed keys.
  EXPECT_EQ(kb.Poll(), std::nullopt);
  EXPECT_EQ(kb.PollFunctionKey(), 3);
  EXPECT_EQ(kb.PollFunctionKey(), 10);
  EXPECT_EQ(kb.PollFunctionKey(), std::nullopt);
}

}  // namespace
}  // namespace host
