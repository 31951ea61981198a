// The one-field rule for the operator's typed answers, shared by both programs.
#pragma once

#include <string>
#include <string_view>

namespace common {

// One field of a typed answer: blanks before it skipped; a leading double quote takes the
// text up to the next double quote; otherwise up to the first comma, trailing blanks removed.
// `rest` receives whatever follows the field (after a closing quote, or from the comma on).
std::string FirstField(std::string_view line, std::string* rest = nullptr);

}  // namespace common
