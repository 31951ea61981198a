// Host files behind the DOS-style file layer: append, end of text, errors as DOS numbers, the
// printer file, whole-block reads and telling one file by another name.
#include "host/host_files.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>

#include "file_checks.h"
#include "host/testing.h"
#include "platform/dos_error.h"
#include "platform/files.h"
#include "platform/printer.h"

using platform::OpenMode;
using testing_support::ErrorOf;
using testing_support::ReadAll;

namespace {

class HostFiles : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = host::testing::MakeTempFolder("ttyfiles");
    old_ = std::filesystem::current_path();
    std::filesystem::current_path(dir_);
  }
  void TearDown() override {
    std::filesystem::current_path(old_);
    std::filesystem::remove_all(dir_);
  }
  std::string dir_;
  std::filesystem::path old_;
};

TEST_F(HostFiles, AppendCreatesAndReadStopsAtEndOfText) {
  host::HostFileSystem fs;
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
  host::HostFileSystem fs;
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

// ttyproc reads a capture whole, past a byte 26, in blocks; bytes taken one at a time
// before are not read twice.
TEST_F(HostFiles, BlocksReadEverythingAfterTheBytesAlreadyTaken) {
  host::HostFileSystem fs;
  std::string big(200000, 'x');
  for (std::size_t i = 0; i < big.size(); i += 7) big[i] = static_cast<char>(i % 251);
  big[3] = 26;
  fs.Open("CAP.TXT", OpenMode::Output)->Write(big);
  auto f = fs.Open("CAP.TXT", OpenMode::Input);
  std::string got(1, static_cast<char>(f->ReadByte()));
  std::uint8_t buf[4096];
  while (std::size_t n = f->ReadBlock(buf, sizeof buf)) got.append(reinterpret_cast<const char*>(buf), n);
  EXPECT_TRUE(got == big) << got.size() << " of " << big.size() << " bytes";
  EXPECT_EQ(f->ReadBlock(buf, sizeof buf), 0u);
}

TEST_F(HostFiles, AFileIsKnownByAnyNameThatReachesIt) {
  host::HostFileSystem fs;
  fs.Open("CAP.TXT", OpenMode::Output)->Write("abc");
  std::filesystem::create_directory("sub");
  auto f = fs.Open("CAP.TXT", OpenMode::Input);
  EXPECT_TRUE(f->SameFileAs("CAP.TXT"));
  EXPECT_TRUE(f->SameFileAs("./CAP.TXT"));
  EXPECT_TRUE(f->SameFileAs("sub/../CAP.TXT"));
  EXPECT_FALSE(f->SameFileAs("OTHER.TXT"));
  fs.Open("OTHER.TXT", OpenMode::Output)->Write("abc");
  EXPECT_FALSE(f->SameFileAs("OTHER.TXT"));
}

// Station files written by Linux tools in lower case serve the terminal's upper-case names.
TEST_F(HostFiles, NamesAreFoundWithoutRegardToCase) {
  host::HostFileSystem fs;
  std::ofstream("cq.rty") << "CQ DE N0XYZ\r\n";
  std::filesystem::create_directory("sub");
  std::ofstream("sub/Log.Rty") << "old\r\n";
  EXPECT_TRUE(fs.Exists("CQ.RTY"));
  EXPECT_EQ(ReadAll(*fs.Open("CQ.RTY", OpenMode::Input)), "CQ DE N0XYZ\r\n");
  fs.Open("sub/LOG.RTY", OpenMode::Append)->Write("new\r\n");
  EXPECT_FALSE(std::filesystem::exists("sub/LOG.RTY"));
  std::ifstream in("sub/Log.Rty");
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "old\r\nnew\r\n");
  EXPECT_FALSE(fs.Exists("RYS.RTY"));
  EXPECT_EQ(ErrorOf([&] { fs.Open("RYS.RTY", OpenMode::Input); }), platform::kFileNotFound);
}

}  // namespace

// A station folder other than the working directory: relative names land in it, absolute
// names stay where they point, and a folder that cannot serve is refused with the reason.
TEST_F(HostFiles, AStationFolderHoldsTheRelativeNames) {
  std::filesystem::create_directory("station");
  std::string error;
  auto fs = host::HostFileSystem::InFolder("station", error);
  ASSERT_NE(fs, nullptr) << error;
  fs->Open("LOG.RTY", OpenMode::Append)->Write("one\r\n");
  EXPECT_TRUE(std::filesystem::exists("station/LOG.RTY"));
  EXPECT_FALSE(std::filesystem::exists("LOG.RTY"));
  EXPECT_TRUE(fs->Exists("LOG.RTY"));
  const std::string outside = (std::filesystem::current_path() / "paper.txt").string();
  fs->Open(outside, OpenMode::Append)->Write("A");
  EXPECT_TRUE(std::filesystem::exists("paper.txt"));
  auto f = fs->Open("LOG.RTY", OpenMode::Input);
  EXPECT_TRUE(f->SameFileAs("LOG.RTY"));
  EXPECT_TRUE(f->SameFileAs("../station/LOG.RTY"));
  // The folder is held open: moving it keeps the files together.
  std::filesystem::rename("station", "moved");
  fs->Open("CQ.RTY", OpenMode::Output)->Write("CQ");
  EXPECT_TRUE(std::filesystem::exists("moved/CQ.RTY"));

  std::ofstream("plain.txt") << "x";
  struct Refused {
    const char* dir;
    const char* reason;
  };
  for (const Refused& r : {Refused{"missing", "No such file"}, Refused{"plain.txt", "not a folder"}}) {
    error.clear();
    EXPECT_EQ(host::HostFileSystem::InFolder(r.dir, error), nullptr) << r.dir;
    EXPECT_NE(error.find(r.reason), std::string::npos) << r.dir << ": " << error;
  }
}
