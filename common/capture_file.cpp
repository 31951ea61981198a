// The byte forms of runs in a capture file.
#include "common/capture_file.h"

#include <algorithm>

namespace common {

namespace {

void AppendEscape(std::string& out, std::size_t n, std::uint8_t c) {
  const char bytes[3] = {static_cast<char>(RUN_ESCAPE), static_cast<char>(n), static_cast<char>(c)};
  out.append(bytes, 3);
}

}  // namespace

void AppendRun(std::string& out, std::uint8_t c, std::size_t n) {
  if (c == END_OF_TEXT) c = END_OF_TEXT_STAND_IN;
  const bool reserved = IsReserved(c);
  while (n > 0) {
    std::size_t k = std::min<std::size_t>(n, MAX_RUN);
    n -= k;
    if (reserved) {
      // Only a run can hold these; a count of 26 would read as the end of the file.
      if (k == END_OF_TEXT) {
        AppendEscape(out, k - 1, c);
        k = 1;
      }
      AppendEscape(out, k, c);
    } else if (k <= 2) {
      out.append(k, static_cast<char>(c));
    } else if (k == END_OF_TEXT) {
      out.push_back(static_cast<char>(c));
      AppendEscape(out, k - 1, c);
    } else {
      AppendEscape(out, k, c);
    }
  }
}

}  // namespace common
