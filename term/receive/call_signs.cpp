// The form of a call sign, and the calls of the receive window.
#include "term/receive/call_signs.h"

#include <algorithm>
#include <cctype>

namespace term {

namespace {

bool Letter(char c) { return c >= 'A' && c <= 'Z'; }
bool Digit(char c) { return c >= '0' && c <= '9'; }

// A call without a slash: up to three prefix characters ending in a letter, one or two
// digits, one to four letters. Tried from each place the prefix's letter may stand.
bool IsBareCall(std::string_view w) {
  if (w.size() < 3 || w.size() > 8) return false;
  for (std::size_t p = 0; p < 3 && p < w.size(); ++p) {  // p: position of the prefix's last letter
    if (!Letter(w[p])) continue;
    bool prefixOk = true;
    for (std::size_t i = 0; i < p; ++i) prefixOk = prefixOk && (Letter(w[i]) || Digit(w[i]));
    if (!prefixOk) continue;
    std::size_t i = p + 1, digits = 0;
    while (i < w.size() && Digit(w[i])) ++i, ++digits;
    std::size_t letters = 0;
    while (i < w.size() && Letter(w[i])) ++i, ++letters;
    if (i == w.size() && digits >= 1 && digits <= 2 && letters >= 1 && letters <= 4) return true;
  }
  return false;
}

// A prefix or suffix beside a call: one to four letters and digits (P, QRP, MM, 5, VP2V).
bool IsAffix(std::string_view w) {
  return !w.empty() && w.size() <= 4 && std::all_of(w.begin(), w.end(), [](char c) { return Letter(c) || Digit(c); });
}

bool CallChar(char c) { return Letter(c) || Digit(c) || c == '/'; }

}  // namespace

bool IsCallSign(std::string_view word) {
  const std::size_t slash = word.find('/');
  if (slash == std::string_view::npos) return IsBareCall(word);
  const std::string_view a = word.substr(0, slash), b = word.substr(slash + 1);
  if (b.find('/') != std::string_view::npos) return false;
  return (IsBareCall(a) && (IsAffix(b) || IsBareCall(b))) || (IsAffix(a) && IsBareCall(b));
}

std::string_view BaseCall(std::string_view call) {
  const std::size_t slash = call.find('/');
  if (slash == std::string_view::npos) return call;
  const std::string_view a = call.substr(0, slash), b = call.substr(slash + 1);
  // VP2V/K1ABC: the station is K1ABC operating in VP2V; K1ABC/QRP: K1ABC.
  if (IsBareCall(b) && (!IsBareCall(a) || b.size() >= a.size())) return b;
  return a;
}

std::vector<std::string> CallsInText(std::string_view text) {
  std::vector<std::string> calls;
  std::string word;
  auto finish = [&] {
    // Slashes at a word's ends belong to no call ("K1ABC/" at a line's end).
    std::string_view w = word;
    while (!w.empty() && w.front() == '/') w.remove_prefix(1);
    while (!w.empty() && w.back() == '/') w.remove_suffix(1);
    if (IsCallSign(w)) calls.emplace_back(w);
    word.clear();
  };
  for (char c : text) {
    const char u = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    if (CallChar(u))
      word.push_back(u);
    else
      finish();
  }
  finish();
  return calls;
}

std::string ReceiveWindowText(const platform::TextScreen& scr, const ScreenLayout& layout) {
  std::string text;
  // The receive side wraps one cell before the screen's last column.
  const int lastCell = layout.screenWidth - 1;
  for (int row = layout.rxTop; row <= layout.rxBottom; ++row) {
    const platform::Cell* cells = scr.RowCells(row);
    std::string line;
    for (int col = 0; col < lastCell; ++col) line.push_back(static_cast<char>(cells[col].ch));
    const bool wrapped = cells[lastCell - 1].ch != ' ' && cells[lastCell - 1].ch != 0;
    text += line;
    if (!wrapped) text += '\n';
  }
  return text;
}

std::optional<std::string> PickCall(std::string_view text, const std::vector<std::string>& ownCalls,
                                    std::string_view current) {
  // Distinct calls of other stations, most recent first.
  std::vector<std::string> calls;
  const std::vector<std::string> all = CallsInText(text);
  for (auto it = all.rbegin(); it != all.rend(); ++it) {
    const std::string_view base = BaseCall(*it);
    const bool own = std::any_of(ownCalls.begin(), ownCalls.end(), [&](const std::string& o) { return o == base; });
    if (!own && std::find(calls.begin(), calls.end(), *it) == calls.end()) calls.push_back(*it);
  }
  if (calls.empty()) return std::nullopt;
  const auto at = std::find(calls.begin(), calls.end(), current);
  if (at == calls.end() || at + 1 == calls.end()) return calls.front();
  return *(at + 1);
}

std::vector<std::string> OwnCalls(std::string_view ttyIdText, std::string_view asciiSelcal,
                                  std::string_view baudotSelcal) {
  std::vector<std::string> own;
  for (std::string_view text : {ttyIdText, asciiSelcal, baudotSelcal}) {
    for (const std::string& call : CallsInText(text)) own.emplace_back(BaseCall(call));
  }
  return own;
}

}  // namespace term
