// What the file tests ask of a DOS-style file: the DOS error number a step fails with, and
// everything left to read.
#pragma once

#include <functional>
#include <string>

#include "platform/dos_error.h"
#include "platform/files.h"

namespace testing_support {

// The DOS error number `f` throws, or 0 when it throws none.
inline int ErrorOf(const std::function<void()>& f) {
  try {
    f();
  } catch (const platform::DosError& e) {
    return e.code();
  }
  return 0;
}

// The bytes of `f` up to its end (of file or of text).
inline std::string ReadAll(platform::File& f) {
  std::string s;
  while (!f.AtEnd()) s.push_back(static_cast<char>(f.ReadByte()));
  return s;
}

}  // namespace testing_support
