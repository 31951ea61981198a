// Reading the operator's answers: line editing, the one-field rule and "?Redo from start".
#include "term/core/operator_input.h"

#include <cctype>
#include <cstdlib>
#include <vector>

#include "common/answer_field.h"

namespace term {

namespace {
constexpr int kWaitSliceMs = 50;
constexpr std::size_t kMaxLine = 255;

bool OnlyBlanks(std::string_view s) {
  for (char c : s)
    if (c != ' ') return false;
  return true;
}
}  // namespace

std::optional<platform::KeyPress> WaitKeyFor(Terminal& t, int ms) {
  std::int64_t until = t.m.time().MonotonicMs() + ms;
  for (;;) {
    if (auto k = t.m.keyboard().Poll()) return k;
    std::int64_t left = until - t.m.time().MonotonicMs();
    if (left <= 0) return std::nullopt;
    t.m.WaitForActivity(static_cast<int>(std::min<std::int64_t>(left, kWaitSliceMs)));
  }
}

platform::KeyPress WaitKey(Terminal& t) {
  for (;;) {
    if (auto k = t.m.keyboard().Poll()) return *k;
    if (t.m.keyboard().Exhausted()) throw InputEnded();
    t.m.WaitForActivity(kWaitSliceMs);
  }
}

std::string ReadLine(Terminal& t) {
  auto& scr = t.screen();
  std::string line;
  // Where each typed character went, so Backspace can blank it again across a wrap.
  std::vector<std::pair<int, int>> cells;
  bool cursorWasVisible = scr.CursorVisible();
  scr.ShowCursor(true);
  for (;;) {
    platform::KeyPress k = WaitKey(t);
    if (k.extended) continue;
    if (k.code == 13) break;
    if (k.code == 8) {
      if (line.empty()) continue;
      line.pop_back();
      auto [r, c] = cells.back();
      cells.pop_back();
      scr.Locate(r, c);
      scr.PutGlyph(' ');
      scr.Locate(r, c);
      continue;
    }
    if (k.code < 32 || line.size() >= kMaxLine) continue;
    cells.emplace_back(scr.CursorRow(), scr.CursorCol());
    line.push_back(static_cast<char>(k.code));
    scr.PutGlyph(k.code);
  }
  scr.Print("\r");
  scr.ShowCursor(cursorWasVisible);
  return line;
}

std::string AskField(Terminal& t, std::string_view question) {
  for (;;) {
    t.screen().Print(question);
    t.screen().Print("? ");
    std::string rest;
    std::string field = common::FirstField(ReadLine(t), &rest);
    if (OnlyBlanks(rest)) return field;
    t.screen().PrintLine("?Redo from start");
  }
}

// A whole typed number: sign, digits, point, exponent; or &H / &O forms.
static bool ParseNumber(const std::string& s, double& out) {
  if (s.empty()) {
    out = 0;
    return true;
  }
  const char* p = s.c_str();
  char* end = nullptr;
  if (s.size() > 1 && s[0] == '&') {
    int base = (s[1] == 'H' || s[1] == 'h') ? 16 : 8;
    const char* digits = (s[1] == 'H' || s[1] == 'h' || s[1] == 'O' || s[1] == 'o') ? p + 2 : p + 1;
    if (!*digits) return false;
    long v = std::strtol(digits, &end, base);
    if (*end || v > 0xFFFF) return false;
    out = static_cast<double>(static_cast<std::int16_t>(static_cast<std::uint16_t>(v)));
    return true;
  }
  for (char c : s)
    if (!(std::isdigit(static_cast<unsigned char>(c)) || c == '+' || c == '-' || c == '.' || c == 'E' || c == 'e'))
      return false;
  out = std::strtod(p, &end);
  return end && *end == '\0';
}

double AskNumber(Terminal& t, std::string_view question) {
  for (;;) {
    t.screen().Print(question);
    t.screen().Print("? ");
    std::string rest;
    std::string field = common::FirstField(ReadLine(t), &rest);
    double v = 0;
    if (OnlyBlanks(rest) && ParseNumber(field, v)) return v;
    t.screen().PrintLine("?Redo from start");
  }
}

std::string AskLine(Terminal& t, std::string_view question) {
  t.screen().Print(question);
  return ReadLine(t);
}

void PauseSeconds(Terminal& t, int seconds) {
  const int target = (t.wallClock().Second() + seconds) % 60;
  // The monotonic bound ends the pause even if the wall clock jumps over the target second.
  const std::int64_t limit = t.m.time().MonotonicMs() + (seconds + 1) * 1000;
  while (t.wallClock().Second() != target && t.m.time().MonotonicMs() < limit) {
    if (t.m.keyboard().Poll()) return;
    t.m.WaitForActivity(kWaitSliceMs);
  }
}

}  // namespace term
