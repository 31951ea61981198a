// DOS-style files: names, open conflicts, end of text, disk full; the memory backend.
#include <gtest/gtest.h>

#include "file_checks.h"
#include "platform/dos_error.h"
#include "platform/files.h"
#include "platform/printer.h"

using platform::FileSystem;
using platform::OpenMode;
using testing_support::ErrorOf;
using testing_support::ReadAll;

TEST(FileNames, BadNames) {
  for (const char* bad : {"", "A*B", "Q?", "<x", "x>", "a|b", "\"q\"", "tab\tname"}) {
    EXPECT_TRUE(FileSystem::BadName(bad)) << bad;
  }
  for (const char* good : {"PARMS.RTY", "dir/sub/CQ.RTY", "my file.txt", "X"}) {
    EXPECT_FALSE(FileSystem::BadName(good)) << good;
  }
}

TEST(MemoryFiles, ErrorsAsDosNumbers) {
  platform::MemoryFileSystem fs;
  EXPECT_EQ(ErrorOf([&] { fs.Open("NONE.RTY", OpenMode::Input); }), platform::kFileNotFound);
  EXPECT_EQ(ErrorOf([&] { fs.Open("A?B", OpenMode::Append); }), platform::kBadFileName);
  auto out = fs.Open("CAP.TXT", OpenMode::Append);
  EXPECT_EQ(ErrorOf([&] { fs.Open("CAP.TXT", OpenMode::Input); }), platform::kFileAlreadyOpen);
  out->Close();
  fs.Put("IN.TXT", "abc");
  auto a = fs.Open("IN.TXT", OpenMode::Input);
  auto b = fs.Open("IN.TXT", OpenMode::Input);  // two readers are allowed
  EXPECT_EQ(ReadAll(*b), "abc");
}

TEST(MemoryFiles, EndOfTextByteEndsReading) {
  platform::MemoryFileSystem fs;
  fs.Put("T.RTY", std::string("ab\x1A"
                              "cd",
                              5));
  auto f = fs.Open("T.RTY", OpenMode::Input);
  EXPECT_EQ(ReadAll(*f), "ab");
  EXPECT_EQ(ErrorOf([&] { f->ReadByte(); }), platform::kInputPastEnd);
}

// A reader of the capture format takes the file whole: blocks go past a byte 26, after any
// bytes already taken one at a time, and the file is known by its own name only.
TEST(MemoryFiles, BlocksReadPastEndOfTextAfterTheBytesTaken) {
  platform::MemoryFileSystem fs;
  fs.Put("T.RTY", std::string("ab\x1A"
                              "cdefg",
                              8));
  auto f = fs.Open("T.RTY", OpenMode::Input);
  EXPECT_EQ(f->ReadByte(), 'a');
  std::uint8_t buf[4];
  ASSERT_EQ(f->ReadBlock(buf, sizeof buf), 4u);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(buf), 4), std::string("b\x1A"
                                                                            "cd",
                                                                            4));
  ASSERT_EQ(f->ReadBlock(buf, sizeof buf), 3u);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(buf), 3), "efg");
  EXPECT_EQ(f->ReadBlock(buf, sizeof buf), 0u);
  EXPECT_TRUE(f->SameFileAs("T.RTY"));
  EXPECT_FALSE(f->SameFileAs("U.RTY"));
}

TEST(MemoryFiles, DiskFullKeepsWhatWasWritten) {
  platform::MemoryFileSystem fs;
  fs.SetCapacity(5);
  auto f = fs.Open("CAP", OpenMode::Append);
  f->Write("abc");
  EXPECT_EQ(ErrorOf([&] { f->Write("defg"); }), platform::kDiskFull);
  EXPECT_EQ(fs.Get("CAP"), "abcde");
}

TEST(Printer, FailureIsADeviceError) {
  platform::MemoryFileSystem fs;
  fs.FailWrites(platform::kPermissionDenied);
  platform::PrinterPort lpt(fs, "LPT2.PRN");
  EXPECT_EQ(ErrorOf([&] { lpt.Write("x"); }), platform::kDeviceUnavailable);
  platform::MemoryFileSystem full;
  full.SetCapacity(2);
  platform::PrinterPort lpt3(full, "LPT3.PRN");
  EXPECT_EQ(ErrorOf([&] { lpt3.Write("xyz"); }), platform::kOutOfPaper);
}

// DOS knew no letter case: a station file written on Linux as cq.rty serves for CQ.RTY, and
// the log appended to is the one already there, whatever its case.
TEST(MemoryFiles, NamesAreFoundWithoutRegardToCase) {
  struct Case {
    const char* stored;
    const char* asked;
    OpenMode mode;
  };
  const Case cases[] = {
      {"cq.rty", "CQ.RTY", OpenMode::Input},
      {"Log.Rty", "LOG.RTY", OpenMode::Append},
      {"sub/ttyid.rty", "sub/TTYID.RTY", OpenMode::Input},
      {"TXBUFFER.rty", "txbuffer.RTY", OpenMode::Output},
  };
  for (const Case& c : cases) {
    platform::MemoryFileSystem fs;
    fs.Put(c.stored, "old\r\n");
    EXPECT_TRUE(fs.Exists(c.asked)) << c.asked;
    EXPECT_EQ(fs.Resolve(c.asked), c.stored);
    auto f = fs.Open(c.asked, c.mode);
    if (c.mode == OpenMode::Input) {
      EXPECT_EQ(ReadAll(*f), "old\r\n") << c.asked;
    } else {
      f->Write("new\r\n");
    }
    f->Close();
    EXPECT_FALSE(fs.Exists(std::string(c.asked) + "X"));
    EXPECT_EQ(fs.Get(c.asked), "") << "no second file beside " << c.stored;
    if (c.mode == OpenMode::Append) {
      EXPECT_EQ(fs.Get(c.stored), "old\r\nnew\r\n");
    } else if (c.mode == OpenMode::Output) {
      EXPECT_EQ(fs.Get(c.stored), "new\r\n");
    }
  }
}

TEST(MemoryFiles, TheExactNameWinsAndCaseVariantsAreOneFileWhenOpen) {
  platform::MemoryFileSystem fs;
  fs.Put("cq.rty", "lower");
  fs.Put("CQ.RTY", "upper");
  auto f = fs.Open("CQ.RTY", OpenMode::Input);
  EXPECT_EQ(ReadAll(*f), "upper");
  // A name in other case that finds a file already open for writing is that file: refused.
  fs.Put("cap.txt", "");
  auto w = fs.Open("CAP.TXT", OpenMode::Append);
  EXPECT_EQ(ErrorOf([&] { fs.Open("Cap.Txt", OpenMode::Input); }), platform::kFileAlreadyOpen);
  // Nothing matches: the name stays as given, and a new file gets exactly that name.
  EXPECT_EQ(ErrorOf([&] { fs.Open("NONE.RTY", OpenMode::Input); }), platform::kFileNotFound);
  fs.Open("New.Log", OpenMode::Append)->Close();
  EXPECT_TRUE(fs.Exists("NEW.LOG"));
  EXPECT_EQ(fs.Resolve("NEW.LOG"), "New.Log");
}

namespace {

// A UTF-8 byte-order mark at the start of a text file is left out; anything else at the start,
// even the mark's first bytes alone, reads as written.
TEST(Files, ByteOrderMarkIsLeftOutOfTextInput) {
  struct Case {
    const char* what;
    std::string stored;
    std::string read;
  };
  const Case cases[] = {
      {"with the mark", "\xEF\xBB\xBFTIME=UTC\r\n", "TIME=UTC\r\n"},
      {"without", "TIME=UTC\r\n", "TIME=UTC\r\n"},
      {"the mark alone", "\xEF\xBB\xBF", ""},
      {"two bytes of it", "\xEF\xBBX", "\xEF\xBBX"},
      {"one byte", "\xEF", "\xEF"},
      {"the mark later on", "A\xEF\xBB\xBF", "A\xEF\xBB\xBF"},
      {"empty", "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    platform::MemoryFileSystem fs;
    fs.Put("T.RTY", c.stored);
    auto f = platform::WithoutByteOrderMark(fs.Open("T.RTY", platform::OpenMode::Input));
    std::string got;
    while (!f->AtEnd()) got.push_back(static_cast<char>(f->ReadByte()));
    EXPECT_EQ(got, c.read);
  }
}

}  // namespace
