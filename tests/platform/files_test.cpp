// DOS-style files: names, open conflicts, end of text, disk full; host and memory backends.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <functional>

#include "platform/dos_error.h"
#include "platform/files.h"
#include "platform/printer.h"

using platform::DosError;
using platform::FileSystem;
using platform::OpenMode;

namespace {

int ErrorOf(const std::function<void()>& f) {
  try {
    f();
  } catch (const DosError& e) {
    return e.code();
  }
  return 0;
}

std::string ReadAll(platform::File& f) {
  std::string s;
  while (!f.AtEnd()) s.push_back(static_cast<char>(f.ReadByte()));
  return s;
}

}  // namespace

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
  fs.Put("T.RTY", std::string("ab\x1A" "cd", 5));
  auto f = fs.Open("T.RTY", OpenMode::Input);
  EXPECT_EQ(ReadAll(*f), "ab");
  EXPECT_EQ(ErrorOf([&] { f->ReadByte(); }), platform::kInputPastEnd);
}

TEST(MemoryFiles, DiskFullKeepsWhatWasWritten) {
  platform::MemoryFileSystem fs;
  fs.SetCapacity(5);
  auto f = fs.Open("CAP", OpenMode::Append);
  f->Write("abc");
  EXPECT_EQ(ErrorOf([&] { f->Write("defg"); }), platform::kDiskFull);
  EXPECT_EQ(fs.Get("CAP"), "abcde");
}

class HostFiles : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/ttyfilesXXXXXX";
    dir_ = mkdtemp(tmpl);
    old_ = get_current_dir_name();
    ASSERT_EQ(chdir(dir_.c_str()), 0);
  }
  void TearDown() override {
    ASSERT_EQ(chdir(old_), 0);
    std::free(old_);
    std::system(("rm -rf " + dir_).c_str());
  }
  std::string dir_;
  char* old_ = nullptr;
};

TEST_F(HostFiles, AppendCreatesAndReadStopsAtEndOfText) {
  platform::HostFileSystem fs;
  {
    auto f = fs.Open("LOG.RTY", OpenMode::Append);
    f->Write("one\r\n");
  }
  {
    auto f = fs.Open("LOG.RTY", OpenMode::Append);
    f->Write(std::string("two\r\n\x1Ajunk", 10));
  }
  auto f = fs.Open("LOG.RTY", OpenMode::Input);
  EXPECT_EQ(ReadAll(*f), "one\r\ntwo\r\n");
  EXPECT_EQ(ErrorOf([&] { fs.Open("MISSING", OpenMode::Input); }), platform::kFileNotFound);
  EXPECT_EQ(ErrorOf([&] { fs.Open("nodir/x", OpenMode::Output); }), platform::kFileNotFound);
  EXPECT_NE(ErrorOf([&] { fs.Open(".", OpenMode::Input); }), 0);
}

TEST_F(HostFiles, PrinterFileAppearsAtTheFirstByte) {
  platform::HostFileSystem fs;
  platform::PrinterPort lpt(fs, "LPT1.PRN");
  EXPECT_FALSE(fs.Exists("LPT1.PRN"));
  lpt.Write("A\r\n");
  lpt.Close();
  lpt.Write("B");
  lpt.Close();
  std::ifstream in("LPT1.PRN");
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_EQ(text, "A\r\nB");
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
