// Bytes as upper-case hexadecimal pairs separated by blanks, for readable test failures.
#pragma once

#include <string>

namespace testing_support {

inline std::string Hex(const std::string& s) {
  static const char* digits = "0123456789ABCDEF";
  std::string h;
  for (unsigned char c : s) {
    if (!h.empty()) h += ' ';
    h += digits[c >> 4];
    h += digits[c & 15];
  }
  return h;
}

}  // namespace testing_support
