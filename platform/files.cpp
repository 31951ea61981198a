// DOS-style files: the name and open-file rules every backend shares, and files in memory.
#include "platform/files.h"

#include <algorithm>
#include <cctype>
#include <cstring>

#include "platform/dos_error.h"

namespace platform {

bool FileSystem::BadName(std::string_view name) {
  if (name.empty()) return true;
  for (char c : name) {
    // Cast to unsigned so bytes from 128 up, as in UTF-8 names, are not seen as negative and
    // rejected as control characters.
    auto b = static_cast<unsigned char>(c);
    if (b < 32 || b == 127 || c == '*' || c == '?' || c == '<' || c == '>' || c == '|' || c == '"') return true;
  }
  return false;
}

// Forwards to the backend's file and tells the file system when it is closed.
class TrackedFile : public File {
 public:
  // Name and mode are copied from the inner file, which Open has already stamped, so callers see
  // the resolved name.
  TrackedFile(FileSystem& fs, std::unique_ptr<File> inner, std::string key)
      : fs_(fs), inner_(std::move(inner)), key_(std::move(key)) {
    name_ = inner_->name();
    mode_ = inner_->mode();
  }
  ~TrackedFile() override {
    // Close may throw from the backend; it is swallowed since an exception escaping a destructor
    // ends the program.
    try {
      Close();
    } catch (...) {
    }
  }
  bool AtEnd() override { return inner_->AtEnd(); }
  std::uint8_t ReadByte() override { return inner_->ReadByte(); }
  std::size_t ReadBlock(std::uint8_t* buf, std::size_t n) override { return inner_->ReadBlock(buf, n); }
  void Write(std::string_view bytes) override { inner_->Write(bytes); }
  bool SameFileAs(const std::string& other) const override { return inner_->SameFileAs(other); }
  void Close() override {
    if (closed_) return;
    // Marked closed first, so a repeat Close, or the destructor after a Close that threw, releases
    // the open entry only once.
    closed_ = true;
    fs_.Release(key_, mode_);
    inner_->Close();
  }

 private:
  FileSystem& fs_;
  std::unique_ptr<File> inner_;
  std::string key_;
  bool closed_ = false;
};

namespace {

bool SameIgnoringCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (std::toupper(static_cast<unsigned char>(a[i])) != std::toupper(static_cast<unsigned char>(b[i]))) return false;
  }
  return true;
}

// Reads the first bytes of the file on the first look: a byte-order mark is dropped, any other
// bytes are handed out before the rest of the file.
class ByteOrderMarkSkipper : public File {
 public:
  explicit ByteOrderMarkSkipper(std::unique_ptr<File> inner) : inner_(std::move(inner)) {
    name_ = inner_->name();
    mode_ = inner_->mode();
  }
  bool AtEnd() override {
    Start();
    // The held bytes count as unread, so a file whose only content is a partial mark is not yet at
    // its end.
    return head_.empty() && inner_->AtEnd();
  }
  std::uint8_t ReadByte() override {
    Start();
    if (head_.empty()) return inner_->ReadByte();
    const std::uint8_t b = head_.front();
    head_.erase(head_.begin());
    return b;
  }
  std::size_t ReadBlock(std::uint8_t* buf, std::size_t n) override {
    Start();
    std::size_t given = 0;
    while (given < n && !head_.empty()) buf[given++] = ReadByte();
    return given + (given < n ? inner_->ReadBlock(buf + given, n - given) : 0);
  }
  void Write(std::string_view bytes) override { inner_->Write(bytes); }
  void Close() override { inner_->Close(); }
  bool SameFileAs(const std::string& other) const override { return inner_->SameFileAs(other); }

 private:
  void Start() {
    if (started_) return;
    started_ = true;
    static constexpr std::uint8_t kMark[] = {0xEF, 0xBB, 0xBF};
    // Stops at the first byte that differs from the mark, keeping the bytes read so far for later
    // reads.
    while (head_.size() < sizeof kMark && !inner_->AtEnd()) {
      head_.push_back(inner_->ReadByte());
      if (head_.back() != kMark[head_.size() - 1]) return;
    }
    // Only a complete three-byte mark is dropped: EF BB BF yields nothing, while EF BB 41 is
    // handed out unchanged.
    if (head_.size() == sizeof kMark) head_.clear();
  }

  std::unique_ptr<File> inner_;
  std::vector<std::uint8_t> head_;
  bool started_ = false;
};

}  // namespace

std::unique_ptr<File> WithoutByteOrderMark(std::unique_ptr<File> file) {
  return std::make_unique<ByteOrderMarkSkipper>(std::move(file));
}

std::string FileSystem::Resolve(const std::string& name) const {
  if (name.empty() || ExistsExactly(name)) return name;
  const std::size_t slash = name.rfind('/');
  // "logs/cq.rty" splits into folder "logs/" and base "cq.rty"; a name without '/' searches the
  // station folder "".
  const std::string folder = slash == std::string::npos ? "" : name.substr(0, slash + 1);
  const std::string_view base = std::string_view(name).substr(folder.size());
  std::vector<std::string> names = NamesIn(folder);
  // Sorting makes the first match in byte order win: with CQ.RTY and Cq.rty both present, "cq.rty"
  // opens CQ.RTY, since 'Q' sorts before 'q'.
  std::sort(names.begin(), names.end());
  for (const std::string& n : names) {
    if (SameIgnoringCase(n, base)) return folder + n;
  }
  return name;
}

std::unique_ptr<File> FileSystem::Open(const std::string& given, OpenMode mode) {
  if (BadName(given)) throw DosError(kBadFileName, given);
  const std::string name = Resolve(given);
  auto range = open_.equal_range(name);
  for (auto it = range.first; it != range.second; ++it) {
    // A second Input open passes; any pairing with Output or Append raises 55, and since this runs
    // before DoOpen, an output open cannot truncate a file being read.
    if (mode != OpenMode::Input || it->second != OpenMode::Input) throw DosError(kFileAlreadyOpen, name);
  }
  // DoOpen may throw; the entry is recorded only after it succeeds, so a failed open leaves
  // nothing to release.
  auto inner = DoOpen(name, mode);
  inner->name_ = name;
  inner->mode_ = mode;
  open_.emplace(name, mode);
  return std::make_unique<TrackedFile>(*this, std::move(inner), name);
}

void FileSystem::Release(const std::string& key, OpenMode mode) {
  auto range = open_.equal_range(key);
  for (auto it = range.first; it != range.second; ++it) {
    // Several Input entries may share a key; only one is erased per close, so the others keep the
    // file open for reading.
    if (it->second == mode) {
      open_.erase(it);
      return;
    }
  }
}

// ---- memory files ----

class MemoryFile : public File {
 public:
  MemoryFile(MemoryFileSystem& fs, std::string key, OpenMode mode) : fs_(fs), key_(std::move(key)), mode_(mode) {}
  bool AtEnd() override {
    const std::string& s = fs_.files_[key_];
    // A byte 26 ends the file for byte reading even when more bytes follow it.
    return pos_ >= s.size() || static_cast<std::uint8_t>(s[pos_]) == kEndOfText;
  }
  std::uint8_t ReadByte() override {
    if (AtEnd()) throw DosError(kInputPastEnd, key_);
    return static_cast<std::uint8_t>(fs_.files_[key_][pos_++]);
  }
  std::size_t ReadBlock(std::uint8_t* buf, std::size_t n) override {
    const std::string& s = fs_.files_[key_];
    // Unlike ReadByte, a block read ignores byte 26 and stops only at the physical end.
    const std::size_t got = pos_ < s.size() ? std::min(n, s.size() - pos_) : 0;
    std::memcpy(buf, s.data() + pos_, got);
    pos_ += got;
    return got;
  }
  void Write(std::string_view bytes) override {
    if (mode_ == OpenMode::Input) throw DosError(kBadFileMode, key_);
    // The file's own bytes count toward Used, so with capacity 10 and 8 bytes stored anywhere, a
    // 5-byte write appends 2 and then raises 61.
    std::size_t room = fs_.capacity_ > fs_.Used() ? fs_.capacity_ - fs_.Used() : 0;
    std::string& s = fs_.files_[key_];
    if (bytes.size() > room) {
      s.append(bytes.substr(0, room));
      throw DosError(kDiskFull, key_);
    }
    s.append(bytes);
  }
  void Close() override {}

 private:
  MemoryFileSystem& fs_;
  std::string key_;
  OpenMode mode_;
  std::size_t pos_ = 0;
};

std::string MemoryFileSystem::Get(const std::string& name) const {
  auto it = files_.find(name);
  return it == files_.end() ? std::string() : it->second;
}

std::size_t MemoryFileSystem::Used() const {
  std::size_t n = 0;
  for (const auto& [k, v] : files_) n += v.size();
  return n;
}

std::unique_ptr<File> MemoryFileSystem::DoOpen(const std::string& name, OpenMode mode) {
  if (mode == OpenMode::Input) {
    if (!files_.count(name)) throw DosError(kFileNotFound, name);
  } else {
    if (failWrites_) throw DosError(failWrites_, name);
    // Output always starts empty; Append keeps existing contents and creates the file only when
    // missing.
    if (mode == OpenMode::Output || !files_.count(name)) files_[name].clear();
  }
  return std::make_unique<MemoryFile>(*this, name, mode);
}

std::vector<std::string> MemoryFileSystem::NamesIn(const std::string& folder) const {
  std::vector<std::string> names;
  for (const auto& [key, contents] : files_) {
    // Only direct children count: for folder "a/", "a/b" yields "b", while "a/c/d" and "a/" itself
    // are skipped.
    if (key.size() > folder.size() && key.compare(0, folder.size(), folder) == 0 &&
        key.find('/', folder.size()) == std::string::npos) {
      names.push_back(key.substr(folder.size()));
    }
  }
  return names;
}

}  // namespace platform
