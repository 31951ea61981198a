// Tests of the capture scan: the scalar form against fixed cases, and the vector form against
// the scalar one.
#include "common/capture_scan.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

namespace {

using namespace common::scan;

const std::uint8_t* Bytes(const std::string& s) { return reinterpret_cast<const std::uint8_t*>(s.data()); }

struct ScanCase {
  const char* name;
  unsigned stops;
  std::string text;
  std::size_t from;
  std::size_t stop;  // where the scan over the whole text stops
};

std::size_t ScalarStop(unsigned stops, const std::string& t, std::size_t from, std::uint8_t c = 0) {
  const std::size_t n = t.size();
  switch (stops) {
    case kControl: return ScanScalar<kControl, 0>(Bytes(t), from, n, nullptr, nullptr);
    case kControl | kApostrophe: return ScanScalar<kControl | kApostrophe, 0>(Bytes(t), from, n, nullptr, nullptr);
    case kControl | kTriple: return ScanScalar<kControl | kTriple, 0>(Bytes(t), from, n, nullptr, nullptr);
    case kOther: return ScanScalar<kOther, 0>(Bytes(t), from, n, nullptr, nullptr, c);
  }
  ADD_FAILURE() << "no such stop set";
  return 0;
}

TEST(CaptureScan, TheScalarFormStopsWhereItShould) {
  const ScanCase cases[] = {
      {"plain text to the end", kControl, "HELLO WORLD", 0, 11},
      {"a control code", kControl,
       "AB\x1F"
       "C",
       0, 2},
      {"a line end", kControl, "AB\r\nC", 0, 2},
      {"the run escape", kControl,
       "AB\xFF"
       "C",
       0, 2},
      {"a top-bit character is text", kControl, "A\xB0\xFE", 0, 3},
      {"blank is text", kControl, "   \x07", 0, 3},
      {"apostrophe passes without the bell", kControl, "IT'S", 0, 4},
      {"apostrophe stops with the bell", kControl | kApostrophe, "IT'S", 0, 2},
      {"three of a kind", kControl | kTriple, "ABBBC", 2, 3},
      {"two of a kind pass", kControl | kTriple, "XYAABBC", 2, 7},
      {"three before `from` count", kControl | kTriple, "AAAB", 2, 2},
      {"control before a triple", kControl | kTriple, "XYA\nAAA", 2, 3},
      {"run of one character", kOther, "=====-", 0, 5},
      {"empty range", kControl, "AB", 2, 2},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ScalarStop(c.stops, c.text, c.from, c.stops == kOther ? '=' : 0), c.stop) << c.name;
  }
}

// Random text from few letters, so that triples and runs come often, with control codes,
// escapes and apostrophes among them.
std::string RandomText(std::mt19937& rng, std::size_t len) {
  static const unsigned char special[] = {0, 7, 10, 13, 0x14, 0x17, 0x1A, 31, 32, 39, 127, 128, 0xFE, 0xFF};
  std::string t;
  while (t.size() < len) {
    const unsigned r = rng() % 20;
    if (r < 14)
      t.append(rng() % 6 == 0 ? 1 + rng() % 40 : 1, static_cast<char>('A' + rng() % 3));
    else if (r < 19 && rng() % 4 == 0)
      t.push_back(static_cast<char>(special[rng() % sizeof special]));
    else
      t.push_back(static_cast<char>(32 + rng() % 223));
  }
  t.resize(len);
  return t;
}

template <unsigned kStops, int kCopies>
void CompareForms(const std::string& t, std::size_t from, std::uint8_t c) {
  const std::size_t n = t.size();
  std::vector<std::uint8_t> a1(n + 16, 0xEE), a2(n + 16, 0xEE), b1(n + 16, 0xEE), b2(n + 16, 0xEE);
  const std::size_t want = ScanScalar<kStops, kCopies>(Bytes(t), from, n, a1.data(), a2.data(), c);
  const std::size_t got = Scan<kStops, kCopies>(Bytes(t), from, n, b1.data(), b2.data(), c);
  ASSERT_EQ(got, want) << "stops " << kStops << " from " << from << " length " << n;
  // What is copied up to the stop is the same; beyond it the vector form may write more.
  for (std::size_t k = 0; k < want - from; ++k) {
    const auto byte = static_cast<std::uint8_t>(t[from + k]);
    if (kCopies >= 1) {
      ASSERT_EQ(a1[k], byte) << k;
      ASSERT_EQ(b1[k], byte) << k;
    }
    if (kCopies >= 2) {
      ASSERT_EQ(a2[k], byte) << k;
      ASSERT_EQ(b2[k], byte) << k;
    }
  }
  // Nothing is written past the place of t[lim].
  for (std::size_t k = n - from; k < b1.size(); ++k) ASSERT_EQ(b1[k], 0xEE) << k;
}

TEST(CaptureScan, TheVectorFormGivesTheScalarFormsAnswers) {
  if (!kHaveVectorScan) GTEST_SKIP() << "this processor has no vector form: the scalar one is the scan";
  std::mt19937 rng(21);
  for (int round = 0; round < 3000; ++round) {
    // Lengths around the sixteen-byte steps and their tails, and some long ones.
    const std::size_t len = round % 10 == 0 ? 100 + rng() % 400 : 2 + rng() % 70;
    const std::string t = RandomText(rng, len);
    const std::size_t from = 2 + rng() % (len - 1);  // may be len: an empty range
    const auto c = static_cast<std::uint8_t>(t[std::min(from, len - 1)]);
    CompareForms<kControl, 2>(t, from, c);
    CompareForms<kControl | kApostrophe, 2>(t, from, c);
    CompareForms<kControl | kTriple, 1>(t, from, c);
    CompareForms<kOther, 0>(t, from, c);
    CompareForms<kControl, 0>(t, from, c);
    if (HasFailure()) return;
  }
}

}  // namespace
