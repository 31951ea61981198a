// Reading the input file in blocks through the file layer.
#include "proc/input_file.h"

namespace proc {

namespace {

class FileSystemInput : public InputFile {
 public:
  explicit FileSystemInput(std::unique_ptr<platform::File> file) : file_(std::move(file)) {}
  std::size_t Read(std::uint8_t* buf, std::size_t n) override { return file_->ReadBlock(buf, n); }
  bool SameFileAs(const std::string& name) const override { return file_->SameFileAs(name); }

 private:
  std::unique_ptr<platform::File> file_;
};

}  // namespace

std::unique_ptr<InputFile> OpenInput(platform::FileSystem& fs, const std::string& name) {
  return std::make_unique<FileSystemInput>(fs.Open(name, platform::OpenMode::Input));
}

}  // namespace proc
