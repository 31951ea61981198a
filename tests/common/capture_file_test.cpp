// Tests of the capture file's byte forms: runs, the PendingRun writer and the reader.
#include "common/capture_file.h"

#include <gtest/gtest.h>

#include "hex.h"

#include <random>
#include <string>
#include <vector>

namespace {

using common::CaptureReader;
using common::PendingRun;

// Builds a string from byte codes, so bytes such as 0, 0xFF and counts can be written as plain
// numbers; each code is cast to char.
std::string Bytes(std::initializer_list<int> codes) {
  std::string s;
  for (int c : codes) s.push_back(static_cast<char>(c));
  return s;
}

using testing_support::Hex;

// Collects the expanded text.
struct TextSink {
  // The text as the reader hands it over through its three callbacks. Repeat and Span also check
  // what the reader may pass: no empty repeat, no line end as a repeated character, and spans only
  // of bytes from 32 up, never 0xFF.
  std::string text;
  void Char(std::uint8_t c) { text.push_back(static_cast<char>(c)); }
  void Repeat(std::uint8_t c, std::size_t n) {
    EXPECT_GE(n, 1u);
    EXPECT_NE(c, 10);
    EXPECT_NE(c, 13);
    text.append(n, static_cast<char>(c));
  }
  void Span(const std::uint8_t* p, std::size_t n) {
    EXPECT_GE(n, 1u);
    for (std::size_t i = 0; i < n; ++i) EXPECT_TRUE(p[i] >= 32 && p[i] != 0xFF) << int(p[i]);
    text.append(reinterpret_cast<const char*>(p), n);
  }
};

// Expands a whole file given in blocks of `block` bytes (0: all at once).
std::string Expand(const std::string& file, bool apostropheBell = false, std::size_t block = 0) {
  CaptureReader reader(apostropheBell);
  TextSink sink;
  const auto* p = reinterpret_cast<const std::uint8_t*>(file.data());
  // A block of zero would never move i forward, so it becomes the whole file, or 1 for an empty
  // file.
  if (block == 0) block = file.size() ? file.size() : 1;
  for (std::size_t i = 0; i < file.size(); i += block) {
    // A false return means the reader met the end-of-text byte 26, and the rest of the file is not
    // fed.
    if (!reader.Expand(p + i, std::min(block, file.size() - i), sink)) break;
  }
  return sink.text;
}

// ---- runs ----

struct RunCase {
  const char* name;
  int c;
  std::size_t n;
  std::string bytes;
};

class RunForms : public ::testing::TestWithParam<RunCase> {};

TEST_P(RunForms, AreWrittenAndReadBack) {
  const auto& rc = GetParam();
  std::string out;
  // AppendRun writes n copies of c in the file's form. Reading them back gives the same character,
  // except byte 26, which would end the file and is written as '?'.
  common::AppendRun(out, static_cast<std::uint8_t>(rc.c), rc.n);
  EXPECT_EQ(Hex(out), Hex(rc.bytes)) << rc.name;
  const int back = rc.c == 26 ? '?' : rc.c;
  EXPECT_EQ(Expand(out), std::string(rc.n, static_cast<char>(back))) << rc.name;
}

// One or two copies stay plain, and 3 to 255 become 0xFF, count, character. A count of 26 is never
// written, so 26 is one plain copy and a run of 25. Longer runs split into runs of 255 plus a
// remainder, for example 600 = 255 + 255 + 90 and 281 = 255 + 1 + 25. The reserved bytes 0xFF,
// 0x14 and 0x17 are always written as runs, even a single one, so 26 of them become runs of 25 and
// 1.
INSTANTIATE_TEST_SUITE_P(
    Runs, RunForms,
    ::testing::Values(RunCase{"one is plain", '-', 1, "-"}, RunCase{"two are plain", '-', 2, "--"},
                      RunCase{"three is a run", '-', 3, Bytes({0xFF, 3, '-'})},
                      RunCase{"25 is one run", '-', 25, Bytes({0xFF, 25, '-'})},
                      RunCase{"26 avoids the count 26", '-', 26, Bytes({'-', 0xFF, 25, '-'})},
                      RunCase{"27", '-', 27, Bytes({0xFF, 27, '-'})},
                      RunCase{"255 is the longest run", 'R', 255, Bytes({0xFF, 255, 'R'})},
                      RunCase{"256 is a run and a character", 'R', 256, Bytes({0xFF, 255, 'R', 'R'})},
                      RunCase{"257", 'R', 257, Bytes({0xFF, 255, 'R', 'R', 'R'})},
                      RunCase{"281 leaves 26", 'R', 281, Bytes({0xFF, 255, 'R', 'R', 0xFF, 25, 'R'})},
                      RunCase{"600 is three runs", 'R', 600, Bytes({0xFF, 255, 'R', 0xFF, 255, 'R', 0xFF, 90, 'R'})},
                      RunCase{"a 0xFF alone is a run of one", 0xFF, 1, Bytes({0xFF, 1, 0xFF})},
                      RunCase{"two line-feed marks", 0x14, 2, Bytes({0xFF, 2, 0x14})},
                      RunCase{"a carriage-return mark", 0x17, 1, Bytes({0xFF, 1, 0x17})},
                      RunCase{"26 reserved ones", 0xFF, 26, Bytes({0xFF, 25, 0xFF, 0xFF, 1, 0xFF})},
                      RunCase{"300 reserved ones", 0x17, 300, Bytes({0xFF, 255, 0x17, 0xFF, 45, 0x17})},
                      RunCase{"end of text becomes ?", 26, 1, "?"},
                      RunCase{"a run of end of text", 26, 4, Bytes({0xFF, 4, '?'})},
                      RunCase{"blank run", ' ', 10, Bytes({0xFF, 10, ' '})},
                      RunCase{"top-bit character", 0xB0, 3, Bytes({0xFF, 3, 0xB0})}));

// ---- the PendingRun writer ----

struct WriterCase {
  const char* name;
  std::string fed;
  std::string bytes;  // after a final flush
};

class WriterFeeds : public ::testing::TestWithParam<WriterCase> {};

TEST_P(WriterFeeds, WriteTheHeldRunWhenTheCharacterChanges) {
  // Feeds the bytes one at a time, then flushes; after that the writer must hold nothing.
  PendingRun run;
  std::string out;
  for (unsigned char c : GetParam().fed) run.Feed(c, out);
  run.Flush(out);
  EXPECT_EQ(Hex(out), Hex(GetParam().bytes)) << GetParam().name;
  EXPECT_FALSE(run.holding());
}

// Fed line ends never reach the output: "AB\r\nC" becomes "ABC". Byte 26 turns into '?' before
// runs are gathered, so "?", 26, "?" makes one run of three.
INSTANTIATE_TEST_SUITE_P(
    Writer, WriterFeeds,
    ::testing::Values(WriterCase{"X YYY Z", "XYYYZ", Bytes({'X', 0xFF, 3, 'Y', 'Z'})},
                      WriterCase{"doubles stay plain", "AABBC", "AABBC"},
                      WriterCase{"a held line end is never written", "AB\r\nC", "ABC"},
                      WriterCase{"line feeds never gather", "\n\n\nA", "A"},
                      WriterCase{"carriage returns never written", "\r\r\r", ""},
                      WriterCase{"a run ends at a line end", "---\r", Bytes({0xFF, 3, '-'})},
                      WriterCase{"26 of a kind", std::string(26, '='), Bytes({'=', 0xFF, 25, '='})},
                      WriterCase{"a long run splits", std::string(300, 'R'), Bytes({0xFF, 255, 'R', 0xFF, 45, 'R'})},
                      WriterCase{"reserved characters", Bytes({0xFF, 'A', 0x14, 0x14, 0x17}),
                                 Bytes({0xFF, 1, 0xFF, 'A', 0xFF, 2, 0x14, 0xFF, 1, 0x17})},
                      WriterCase{"end of text joins a run of ?", Bytes({'?', 26, '?'}), Bytes({0xFF, 3, '?'})}));

TEST(PendingRun, FlushKeepsAHeldLineEndUnwritten) {
  // This holds for both LF and CR: a line end that is held neither appears when it is fed nor when
  // the writer is flushed.
  for (int end : {10, 13}) {
    PendingRun run;
    std::string out;
    run.Feed('A', out);
    run.Feed(static_cast<std::uint8_t>(end), out);
    EXPECT_EQ(out, "A");
    run.Flush(out);
    EXPECT_EQ(out, "A");
  }
}

// Feeding many at once gives the bytes of feeding one at a time.
TEST(PendingRun, BulkFeedsMatchSingleFeeds) {
  // The fixed seed makes every failing round come out again the same way.
  std::mt19937 rng(7);
  for (int round = 0; round < 400; ++round) {
    PendingRun single, bulk;
    std::string a, b;
    // Each round is 1 to 12 pieces of three kinds: a span of letters, a long repeat of a special
    // byte, or one random byte.
    const int pieces = 1 + static_cast<int>(rng() % 12);
    for (int p = 0; p < pieces; ++p) {
      const int kind = static_cast<int>(rng() % 3);
      if (kind == 0) {
        // A span of printable characters drawn from few letters, so repeats come often.
        std::string span;
        const std::size_t len = 1 + rng() % 80;
        const int letters = 1 + static_cast<int>(rng() % 4);
        for (std::size_t i = 0; i < len; ++i) span.push_back(static_cast<char>('A' + rng() % letters));
        // In one span of four the last letter is repeated up to 599 more times, so runs cross the
        // 26 and 255 limits.
        if (rng() % 4 == 0) span.append(rng() % 600, span.back());
        // Fed one by one, and in bulk as its runs of one character.
        for (unsigned char c : span) single.Feed(c, a);
        // Splits the span into its longest runs of one character and gives each to FeedRepeated
        // with its length.
        for (std::size_t i = 0; i < span.size();) {
          std::size_t k = 1;
          while (i + k < span.size() && span[i + k] == span[i]) ++k;
          bulk.FeedRepeated(static_cast<std::uint8_t>(span[i]), k, b);
          i += k;
        }
      } else if (kind == 1) {
        // Line ends, bell, the escape 0xFF, end of text and a line-feed mark, each up to 700
        // times.
        static const int chars[] = {'A', 'B', 10, 13, 7, 0xFF, 26, 0x14};
        const auto c = static_cast<std::uint8_t>(chars[rng() % 8]);
        const std::size_t n = 1 + rng() % 700;
        for (std::size_t i = 0; i < n; ++i) single.Feed(c, a);
        bulk.FeedRepeated(c, n, b);
      } else {
        const auto c = static_cast<std::uint8_t>(rng() % 256);
        single.Feed(c, a);
        bulk.Feed(c, b);
      }
      // The writers are compared after every piece, including what each still holds, so the bulk
      // feed has to keep the same pending run as single feeds and not only write the same bytes.
      ASSERT_EQ(Hex(a), Hex(b)) << "round " << round;
      ASSERT_EQ(single.holding(), bulk.holding());
      ASSERT_EQ(single.held(), bulk.held());
      ASSERT_EQ(single.count(), bulk.count());
    }
    single.Flush(a);
    bulk.Flush(b);
    ASSERT_EQ(Hex(a), Hex(b)) << "round " << round;
  }
}

// ---- the reader ----

struct ReadCase {
  const char* name;
  std::string file;
  std::string text;
  bool apostropheBell = false;
};

class ReaderCases : public ::testing::TestWithParam<ReadCase> {};

TEST_P(ReaderCases, ExpandsToTheReceivedText) {
  const auto& rc = GetParam();
  // Compared as hex so that control bytes and 0xFF show up in a failure message.
  EXPECT_EQ(Hex(Expand(rc.file, rc.apostropheBell)), Hex(rc.text)) << rc.name;
  // The same in blocks of one byte: nothing depends on where a block ends.
  EXPECT_EQ(Hex(Expand(rc.file, rc.apostropheBell, 1)), Hex(rc.text)) << rc.name;
}

// A 0x17 or 0x14 mark comes out as CR or LF (the mark minus 10), and the CR LF after it is
// dropped. A count byte is only a count, even when it is 10 or 13, and a count of 0 also eats its
// character. A run of a reserved byte gives that byte unchanged. Byte 26 ends reading even where a
// count is due. A bare CR becomes CR LF. With the setting, a bell follows each apostrophe unless
// one is already there.
INSTANTIATE_TEST_SUITE_P(
    Reader, ReaderCases,
    ::testing::Values(
        ReadCase{"normal line end", Bytes({0x41, 0x42, 0x0D, 0x0A, 0x43}), "AB\r\nC"},
        ReadCase{"ART carriage return", Bytes({0x41, 0x42, 0x17, 0x0D, 0x0A, 0x43}), "AB\rC"},
        ReadCase{"ART line feeds", Bytes({0x41, 0x14, 0x14, 0x0D, 0x0A, 0x42}), "A\n\nB"},
        ReadCase{"ttyproc blank line", Bytes({0x41, 0x17, 0x14, 0x0D, 0x0A, 0x17, 0x14, 0x0D, 0x0A, 0x42}),
                 "A\r\n\r\nB"},
        ReadCase{"run", Bytes({0xFF, 5, 'X', 'Y'}), "XXXXXY"},
        ReadCase{"26 dashes", Bytes({'-', 0xFF, 25, '-'}), std::string(26, '-')},
        ReadCase{"count 0 reads as nothing", Bytes({'A', 0xFF, 0, 'X', 'B'}), "AB"},
        ReadCase{"count 1", Bytes({0xFF, 1, 'X'}), "X"}, ReadCase{"count 2", Bytes({0xFF, 2, 'X'}), "XX"},
        ReadCase{"count bytes that look like line ends", Bytes({0xFF, 10, 'X', 0xFF, 13, 'Y'}),
                 std::string(10, 'X') + std::string(13, 'Y')},
        ReadCase{"a reserved run is itself", Bytes({0xFF, 1, 0xFF, 0xFF, 2, 0x14, 0xFF, 1, 0x17}),
                 Bytes({0xFF, 0x14, 0x14, 0x17})},
        ReadCase{"end of text ends reading", Bytes({'A', 0x1A, 'B'}), "A"},
        ReadCase{"end of text as a count ends reading", Bytes({'A', 0xFF, 0x1A, 'B'}), "A"},
        ReadCase{"a cut escape at the end", Bytes({'A', 0xFF}), "A"},
        ReadCase{"a cut run at the end", Bytes({'A', 0xFF, 4}), "A"},
        ReadCase{"bare carriage return gives CR LF", Bytes({'A', 0x0D, 'B'}), "A\r\nB"},
        ReadCase{"bare line feed", Bytes({'A', 0x0A, 'B'}), "A\nB"},
        ReadCase{"line feed after CR LF stays", Bytes({'A', 0x0D, 0x0A, 0x0A, 'B'}), "A\r\n\nB"},
        ReadCase{"control codes pass", Bytes({7, 8, 'A', 0}), Bytes({7, 8, 'A', 0})},
        ReadCase{"apostrophe bell", "IT'S", Bytes({'I', 'T', '\'', 7, 'S'}), true},
        ReadCase{"apostrophe bell already there", Bytes({'I', 'T', '\'', 7, 'S'}), Bytes({'I', 'T', '\'', 7, 'S'}),
                 true},
        ReadCase{"apostrophe without the setting", "IT'S", "IT'S"},
        ReadCase{"run of apostrophes", Bytes({0xFF, 3, '\'', 7}), Bytes({'\'', 7, '\'', 7, '\'', 7}), true},
        ReadCase{"escape between apostrophe and bell", Bytes({'\'', 0xFF, 3, 7}), Bytes({'\'', 7, 7, 7, 7}), true}));

// Once byte 26 is seen, ended() stays true and later blocks return false and add no text.
TEST(CaptureReader, ReadsNothingAfterTheEnd) {
  CaptureReader reader;
  TextSink sink;
  const std::string a = Bytes({'A', 0x1A, 'B'});
  EXPECT_FALSE(reader.Expand(reinterpret_cast<const std::uint8_t*>(a.data()), a.size(), sink));
  EXPECT_TRUE(reader.ended());
  EXPECT_FALSE(reader.Expand(reinterpret_cast<const std::uint8_t*>("CD"), 2, sink));
  EXPECT_EQ(sink.text, "A");
}

// A reader written the simple way, one byte and one character at a time, to hold the
// block reader to.
std::string ExpandOneByOne(const std::string& file, bool bell) {
  std::string out;
  // count: the last byte was 0xFF; runChar: the next byte is the run's character; cr: a CR LF was
  // just written, so a file LF right after it is eaten; apos: an apostrophe and bell were written,
  // so a file bell right after them is eaten; mark: a mark was last written, so following line-end
  // bytes are dropped.
  bool count = false, runChar = false, cr = false, apos = false, mark = false;
  std::size_t k = 0;
  auto emit = [&](std::uint8_t b) {
    // mark is not cleared here, so both the CR and the LF after a mark are dropped.
    if ((b == 13 || b == 10) && mark) return;
    mark = b == 0x14 || b == 0x17;
    // Turns a mark into its control character: 0x17 - 10 = 13 and 0x14 - 10 = 10.
    const auto c = static_cast<char>(mark ? b - 10 : b);
    out.push_back(c);
    // Only a CR byte read from the file gets an LF added; a CR that comes from a 0x17 mark has b
    // of 0x17 and gets none.
    if (b == 13) {
      out.push_back('\n');
      cr = true;
    } else if (c == '\'' && bell) {
      out.push_back(7);
      apos = true;
    }
  };
  for (unsigned char b : file) {
    // Checked before everything else, so byte 26 ends reading even as a count or a run's
    // character.
    if (b == 0x1A) break;
    if (runChar) {
      runChar = false;
      for (std::size_t j = 0; j < k; ++j) {
        // Reserved bytes inside a run are written unchanged and clear mark. Other bytes go through
        // emit k times, so a run of apostrophes gets a bell after each one.
        if (b == 0x14 || b == 0x17) {
          out.push_back(static_cast<char>(b));
          mark = false;
        } else {
          emit(b);
        }
      }
      continue;
    }
    if (count) {
      count = false;
      runChar = true;
      k = b;
      continue;
    }
    // The cr and apos checks come after the count and run checks, and any byte other than the one
    // they wait for clears them: in "'", 0xFF, 3, 7 the escape clears apos, so all three bells are
    // written.
    if (cr) {
      cr = false;
      if (b == 10) {
        mark = false;
        continue;
      }
    }
    if (apos) {
      apos = false;
      if (b == 7) {
        mark = false;
        continue;
      }
    }
    if (b == 0xFF) {
      count = true;
      continue;
    }
    emit(b);
  }
  return out;
}

TEST(CaptureReader, BlocksOfAnySizeReadAsOneByteAtATime) {
  std::mt19937 rng(11);
  static const int special[] = {0xFF, 0x0D, 0x0A, 0x14, 0x17, 0x1A, 7, '\'', 0, 3, 26, 255};
  // 600 rounds of up to 199 bytes: six in ten are letters A to C, three are special bytes and one
  // is any byte.
  for (int round = 0; round < 600; ++round) {
    std::string file;
    const std::size_t len = rng() % 200;
    for (std::size_t i = 0; i < len; ++i) {
      const unsigned r = rng() % 10;
      if (r < 6)
        file.push_back(static_cast<char>('A' + rng() % 3));
      else if (r < 9)
        file.push_back(static_cast<char>(special[rng() % 12]));
      else
        file.push_back(static_cast<char>(rng() % 256));
    }
    const bool bell = rng() % 2;
    const std::string expected = ExpandOneByOne(file, bell);
    // Block size 0 reads the file at once, and 1, 3, 8 and 13 split escapes, counts and CR LF
    // pairs over block ends; every size must give the one-byte-at-a-time text.
    for (std::size_t block : {std::size_t{0}, std::size_t{1}, std::size_t{3}, std::size_t{8}, std::size_t{13}}) {
      ASSERT_EQ(Hex(Expand(file, bell, block)), Hex(expected))
          << "round " << round << " block " << block << " file " << Hex(file);
    }
  }
}

// Whatever the writers make of a text of any characters (but line ends), the reader gives
// the text back.
TEST(CaptureFile, AnyCharactersComeBackThroughBothWriters) {
  std::mt19937 rng(5);
  for (int round = 0; round < 300; ++round) {
    std::string text;
    const std::size_t len = rng() % 400;
    while (text.size() < len) {
      auto c = static_cast<char>(rng() % 256);
      // Line ends are left out because the writers never write a fed line end.
      if (c == 10 || c == 13) continue;
      // One piece in eight is a run of up to 700 copies, so long runs and reserved bytes in runs
      // are covered.
      text.append(rng() % 8 == 0 ? 1 + rng() % 700 : 1, c);
    }
    std::string expected = text;
    // Byte 26 is expected back as '?', since that is how both writers store it.
    for (char& c : expected)
      if (c == 26) c = '?';
    // The apostrophe rule adds bells; it is off here.
    std::string plain, packed;
    PendingRun run;
    for (unsigned char c : text) {
      // AppendChar writes each character on its own, while PendingRun gathers runs. Both forms
      // must read back the same, and neither may contain byte 26, or the reader would stop there.
      common::AppendChar(plain, c);
      run.Feed(c, packed);
    }
    run.Flush(packed);
    ASSERT_EQ(Hex(Expand(plain)), Hex(expected)) << "plain, round " << round;
    ASSERT_EQ(Hex(Expand(packed)), Hex(expected)) << "compressed, round " << round;
    ASSERT_EQ(plain.find('\x1A'), std::string::npos);
    ASSERT_EQ(packed.find('\x1A'), std::string::npos);
  }
}

}  // namespace
