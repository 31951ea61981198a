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
constexpr std::uint8_t kEsc = 27;

bool OnlyBlanks(std::string_view s) {
  for (char c : s)
    if (c != ' ') return false;
  return true;
}
}  // namespace

std::optional<platform::KeyPress> WaitKeyFor(platform::Machine& m, int ms) {
  std::int64_t until = m.time().MonotonicMs() + ms;
  for (;;) {
    if (auto k = m.keyboard().Poll()) return k;
    std::int64_t left = until - m.time().MonotonicMs();
    if (left <= 0) return std::nullopt;
    m.WaitForActivity(static_cast<int>(std::min<std::int64_t>(left, kWaitSliceMs)));
  }
}

platform::KeyPress WaitKey(platform::Machine& m) {
  for (;;) {
    if (auto k = m.keyboard().Poll()) return *k;
    if (m.keyboard().Exhausted()) throw InputEnded();
    m.WaitForActivity(kWaitSliceMs);
  }
}

std::optional<std::string> ReadLine(platform::Machine& m) {
  auto& scr = m.screen();
  std::string line;
  // Where each typed character went, so Backspace can blank it again across a wrap.
  std::vector<std::pair<int, int>> cells;
  bool cursorWasVisible = scr.CursorVisible();
  scr.ShowCursor(true);
  for (;;) {
    platform::KeyPress k = WaitKey(m);
    if (k.extended) continue;
    if (k.code == 13) break;
    if (k.code == kEsc) {
      scr.Print("\r");
      scr.ShowCursor(cursorWasVisible);
      return std::nullopt;
    }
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

std::optional<std::string> AskField(platform::Machine& m, std::string_view question) {
  for (;;) {
    m.screen().Print(question);
    m.screen().Print("? ");
    const std::optional<std::string> line = ReadLine(m);
    if (!line) return std::nullopt;
    std::string rest;
    std::string field = common::FirstField(*line, &rest);
    if (OnlyBlanks(rest)) return field;
    m.screen().PrintLine("?Redo from start");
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

std::optional<double> AskNumber(platform::Machine& m, std::string_view question) {
  for (;;) {
    m.screen().Print(question);
    m.screen().Print("? ");
    const std::optional<std::string> line = ReadLine(m);
    if (!line) return std::nullopt;
    std::string rest;
    std::string field = common::FirstField(*line, &rest);
    double v = 0;
    if (OnlyBlanks(rest) && ParseNumber(field, v)) return v;
    m.screen().PrintLine("?Redo from start");
  }
}

std::optional<std::string> AskLine(platform::Machine& m, std::string_view question) {
  m.screen().Print(question);
  return ReadLine(m);
}

void PauseSeconds(platform::Machine& m, int seconds) {
  const int target = (m.clock().Second() + seconds) % 60;
  // The monotonic bound ends the pause even if the wall clock jumps over the target second.
  const std::int64_t limit = m.time().MonotonicMs() + (seconds + 1) * 1000;
  while (m.clock().Second() != target && m.time().MonotonicMs() < limit) {
    if (m.keyboard().Poll()) return;
    m.WaitForActivity(kWaitSliceMs);
  }
}

}  // namespace term
