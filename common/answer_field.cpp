// The one-field rule for typed answers.
#include "common/answer_field.h"

namespace common {

// For example, `K1ABC , 599` gives "K1ABC" with rest ", 599". `"A, B" x` gives "A, B" with rest "
// x". An unclosed quote takes the rest of the line and empties `rest`. An all-blank line gives an
// empty field.
std::string FirstField(std::string_view line, std::string* rest) {
  std::size_t i = line.find_first_not_of(' ');
  if (i == std::string_view::npos) i = line.size();
  if (i < line.size() && line[i] == '"') {
    const std::size_t close = line.find('"', i + 1);
    if (close == std::string_view::npos) {
      if (rest) rest->clear();
      return std::string(line.substr(i + 1));
    }
    if (rest) *rest = std::string(line.substr(close + 1));
    return std::string(line.substr(i + 1, close - i - 1));
  }
  const std::size_t comma = line.find(',', i);
  std::string field(line.substr(i, comma == std::string_view::npos ? std::string_view::npos : comma - i));
  while (!field.empty() && field.back() == ' ') field.pop_back();
  if (rest) *rest = comma == std::string_view::npos ? std::string() : std::string(line.substr(comma));
  return field;
}

}  // namespace common
