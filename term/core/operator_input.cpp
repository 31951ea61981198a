// Reading the operator's answers: line editing, the one-field rule and "?Redo from start".
#include "term/core/operator_input.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <vector>

#include "common/answer_field.h"
#include "term/core/screen_layout.h"
#include "term/line/line_codes.h"

namespace term {

namespace {
constexpr int kWaitSliceMs = 50;
constexpr std::size_t kMaxLine = 255;
// The cells PreparePrompt blanks from the start of the status line (both rows at 40 columns
// but for the last cell), so that nothing typed there ever reaches the last column.
constexpr int kPromptCells = 79;
constexpr int kRefusalShownMs = 2000;

bool OnlyBlanks(std::string_view s) {
  for (char c : s)
    if (c != ' ') return false;
  return true;
}

// Cell `i` of a band of cells that starts at (row, col) and wraps at the screen's width.
void LocateCell(platform::TextScreen& scr, int row, int col, int i) {
  const int linear = col - 1 + i;
  scr.Locate(row + linear / scr.columns(), 1 + linear % scr.columns());
}

// Reads a line typed at the cursor into the `cells` cells from there, as ReadLine does, but
// never writes beyond them: once the answer is longer, it scrolls and its end stays in view.
// `offered` is shown as the answer to begin with; the first key other than Enter and
// Backspace replaces it.
std::optional<std::string> ReadLineInCells(platform::Machine& m, int cells, std::string_view offered = {}) {
  auto& scr = m.screen();
  const int row = scr.CursorRow(), col = scr.CursorCol();
  // The cursor keeps a cell of its own after the text.
  const std::size_t room = static_cast<std::size_t>(std::max(cells - 1, 0));
  std::string line(offered.substr(0, kMaxLine));
  bool offerStands = !line.empty();
  std::size_t shown = 0;
  auto draw = [&] {
    const std::string_view visible = std::string_view(line).substr(line.size() > room ? line.size() - room : 0);
    for (std::size_t i = 0; i < std::max(shown, visible.size()); ++i) {
      LocateCell(scr, row, col, static_cast<int>(i));
      scr.PutGlyph(i < visible.size() ? static_cast<std::uint8_t>(visible[i]) : ' ');
    }
    shown = visible.size();
    LocateCell(scr, row, col, static_cast<int>(shown));
  };
  bool cursorWasVisible = scr.CursorVisible();
  scr.ShowCursor(true);
  if (offerStands) draw();
  for (;;) {
    platform::KeyPress k = WaitKey(m);
    if (k.extended) continue;
    if (k.code == kCarriageReturn) break;
    if (k.code == kEscape) {
      scr.ShowCursor(cursorWasVisible);
      return std::nullopt;
    }
    if (offerStands && k.code >= kFirstPrintable) line.clear();
    offerStands = false;
    if (k.code == kBackspace) {
      if (line.empty()) continue;
      line.pop_back();
    } else if (k.code < kFirstPrintable || line.size() >= kMaxLine) {
      continue;
    } else {
      line.push_back(static_cast<char>(k.code));
    }
    draw();
  }
  scr.ShowCursor(cursorWasVisible);
  return line;
}

// PreparePrompt, the question, and the cells of the status line left after it.
int AskOnStatusLine(platform::Machine& m, const ScreenLayout& layout, std::string_view question) {
  auto& scr = m.screen();
  PreparePrompt(scr, layout);
  scr.Print(question);
  const int used = (scr.CursorRow() - layout.statusRow) * scr.columns() + scr.CursorCol() - 1;
  return kPromptCells - used;
}

// "?Redo from start" on the status line, until the operator types the next answer or for two
// seconds; the key that ends it is left for the answer.
void ShowRefusal(platform::Machine& m, const ScreenLayout& layout) {
  PreparePrompt(m.screen(), layout);
  m.screen().Print("?Redo from start");
  const std::int64_t until = m.time().MonotonicMs() + kRefusalShownMs;
  for (;;) {
    if (m.keyboard().KeyWaiting() || m.keyboard().Exhausted()) return;
    const std::int64_t left = until - m.time().MonotonicMs();
    if (left <= 0) return;
    m.WaitForActivity(static_cast<int>(std::min<std::int64_t>(left, kWaitSliceMs)));
  }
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
    if (k.code == kCarriageReturn) break;
    if (k.code == kEscape) {
      scr.Print("\r");
      scr.ShowCursor(cursorWasVisible);
      return std::nullopt;
    }
    if (k.code == kBackspace) {
      if (line.empty()) continue;
      line.pop_back();
      auto [r, c] = cells.back();
      cells.pop_back();
      scr.Locate(r, c);
      scr.PutGlyph(' ');
      scr.Locate(r, c);
      continue;
    }
    if (k.code < kFirstPrintable || line.size() >= kMaxLine) continue;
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

std::optional<std::string> AskFieldOnStatusLine(platform::Machine& m, const ScreenLayout& layout,
                                                std::string_view question, std::string_view offered) {
  for (;;) {
    const int cells = AskOnStatusLine(m, layout, std::string(question) + "? ");
    const std::optional<std::string> line = ReadLineInCells(m, cells, offered);
    if (!line) return std::nullopt;
    std::string rest;
    std::string field = common::FirstField(*line, &rest);
    if (OnlyBlanks(rest)) return field;
    ShowRefusal(m, layout);
  }
}

std::optional<std::string> AskLineOnStatusLine(platform::Machine& m, const ScreenLayout& layout,
                                               std::string_view question) {
  return ReadLineInCells(m, AskOnStatusLine(m, layout, question));
}

void PauseSeconds(platform::Machine& m, int seconds) {
  const int target = (m.clock().Second() + seconds) % 60;
  // The monotonic bound ends the pause even if the wall clock jumps over the target second.
  const std::int64_t limit = m.time().MonotonicMs() + (seconds + 1) * 1000;
  while (m.clock().Second() != target && m.time().MonotonicMs() < limit) {
    // A function key ends the wait like any other key; nothing is bound to it yet.
    if (m.keyboard().Poll() || m.keyboard().PollFunctionKey()) return;
    m.WaitForActivity(kWaitSliceMs);
  }
}

}  // namespace term
