// Two threads for ttyproc's outputs.
#include "proc/text_pipeline.h"

#include <algorithm>
#include <cstring>

#include "common/capture_scan.h"

namespace proc {

TextPipeline::TextPipeline(TextOutputs& outputs, bool apostropheBell)
    : outputs_(outputs), apostropheBell_(apostropheBell), reader_(apostropheBell) {
  for (std::size_t i = 1; i < kBlocks; ++i) free_.push_back(i);
  block_ = blocks_[current_].bytes.get();
  if (outputs_.HasFiles()) writer_ = std::thread([this] { Run(); });
}

TextPipeline::~TextPipeline() { Stop(); }

void TextPipeline::Stop() {
  if (!writer_.joinable()) return;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    stopped_ = true;
  }
  changed_.notify_all();
  writer_.join();
}

bool TextPipeline::Expand(const std::uint8_t* data, std::size_t n) {
  std::size_t i = 0;
  while (i < n) {
    if (reader_.idle()) {
      i = ExpandCommon(data, i, n);
      if (i == n) break;
    }
    // Anything else a byte at a time through the reader, until it is idle again.
    if (!reader_.Expand(data + i, 1, *this)) return false;
    ++i;
  }
  return !reader_.ended();
}

std::size_t TextPipeline::ExpandCommon(const std::uint8_t* data, std::size_t i, std::size_t n) {
  using common::detail::IsSpanByte;
  // The places in the block and the plain text kept at hand, not in the members, which the
  // bytes stored might otherwise be taken to change.
  std::size_t len = len_, plainLen = plainLen_;
  const auto handOn = [&] {
    len_ = len;
    plainLen_ = plainLen;
    Hand();
    len = len_;
    plainLen = plainLen_;
  };
  const bool quote = apostropheBell_;
  while (i < n) {
    const std::uint8_t b = data[i];
    if (IsSpanByte(b, quote)) {
      if (len == kBlockSize) handOn();
      const std::size_t lim = std::min(n, i + (kBlockSize - len));
      // This byte and the plain ones after it, copied to the block and the plain text.
      using namespace common::scan;
      const std::size_t end = quote ? Scan<kControl | kApostrophe, 2>(data, i, lim, block_ + len, plain_ + plainLen)
                                    : Scan<kControl, 2>(data, i, lim, block_ + len, plain_ + plainLen);
      len += end - i;
      plainLen += end - i;
      i = end;
      continue;
    }
    if (b == 13 && i + 1 < n) {
      // A line end: CR LF for the printer and the new file, LF for a plain stream.
      if (kBlockSize - len < 2) handOn();
      block_[len] = 13;
      block_[len + 1] = 10;
      len += 2;
      plain_[plainLen++] = 10;
      i += data[i + 1] == 10 ? 2 : 1;
      continue;
    }
    if (b == common::RUN_ESCAPE && i + 2 < n) {
      const std::uint8_t k = data[i + 1], r = data[i + 2];
      if (k != 0 && k != common::END_OF_TEXT && r != common::END_OF_TEXT && r != 10 && r != 13 && !(r == 39 && quote)) {
        i += 3;
        if (r < 32 && r != 7) continue;  // a control code: left out
        if (k <= 16 && kBlockSize - len >= 16) {
          // A short run, the common kind: sixteen stored, k of them kept.
          std::memset(block_ + len, r, 16);
          std::memset(plain_ + plainLen, r, 16);
          len += k;
          plainLen += k;
        } else {
          len_ = len;
          plainLen_ = plainLen;
          RepeatLong(r, k);
          len = len_;
          plainLen = plainLen_;
        }
        continue;
      }
    }
    // The rarer bytes, with the places handed back and forth.
    len_ = len;
    plainLen_ = plainLen;
    const std::size_t next = ExpandRare(data, i, n);
    len = len_;
    plainLen = plainLen_;
    if (next == i) break;
    i = next;
    break;
  }
  len_ = len;
  plainLen_ = plainLen;
  return i;
}

std::size_t TextPipeline::ExpandRare(const std::uint8_t* data, std::size_t i, std::size_t n) {
  const std::uint8_t b = data[i];
  if (b == common::ART_CR_MARK || b == common::ART_LF_MARK) {
    // ART marks, as received, with the line ends the writer put after them; taken here
    // when text follows them, after which the reader is idle again.
    std::size_t j = i;
    while (j < n &&
           (data[j] == common::ART_CR_MARK || data[j] == common::ART_LF_MARK || data[j] == 13 || data[j] == 10))
      ++j;
    if (j == n || !common::detail::IsSpanByte(data[j], apostropheBell_)) return i;
    for (; i < j; ++i) {
      if (data[i] == common::ART_CR_MARK || data[i] == common::ART_LF_MARK)
        Char(static_cast<std::uint8_t>(data[i] - 10));
    }
    return j;
  }
  if (b == 39 && apostropheBell_ && i + 1 < n) {
    // An apostrophe and its bell; a bell after it in the file is dropped.
    Char(39);
    Char(7);
    return i + (data[i + 1] == 7 ? 2 : 1);
  }
  if (b < 32 && b != 13 && b != common::END_OF_TEXT) {
    // A line feed alone or a bell; other control codes are left out.
    if (b == 10 || b == 7) Char(b);
    return i + 1;
  }
  return i;
}

void TextPipeline::RepeatLong(std::uint8_t x, std::size_t n) {
  while (n > 0) {
    if (len_ == kBlockSize) Hand();
    const std::size_t k = std::min(n, kBlockSize - len_);
    std::memset(block_ + len_, x, k);
    std::memset(plain_ + plainLen_, x, k);
    len_ += k;
    plainLen_ += k;
    n -= k;
  }
}

void TextPipeline::SpanAcross(const std::uint8_t* p, std::size_t n) {
  while (n > 0) {
    if (len_ == kBlockSize) Hand();
    const std::size_t k = std::min(n, kBlockSize - len_);
    std::memcpy(block_ + len_, p, k);
    std::memcpy(plain_ + plainLen_, p, k);
    len_ += k;
    plainLen_ += k;
    p += k;
    n -= k;
  }
}

void TextPipeline::Hand() {
  outputs_.Show(block_, len_, plain_, plainLen_);
  plainLen_ = 0;
  if (!writer_.joinable()) {
    len_ = 0;
    return;
  }
  blocks_[current_].len = len_;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    full_.push_back(current_);
  }
  changed_.notify_all();
  current_ = TakeFree();
  block_ = blocks_[current_].bytes.get();
  len_ = 0;
}

std::size_t TextPipeline::TakeFree() {
  std::unique_lock<std::mutex> lock(mutex_);
  changed_.wait(lock, [this] { return failed_ || !free_.empty(); });
  if (failed_) std::rethrow_exception(failure_);
  const std::size_t i = free_.front();
  free_.pop_front();
  return i;
}

void TextPipeline::Run() {
  try {
    for (;;) {
      std::size_t i;
      {
        std::unique_lock<std::mutex> lock(mutex_);
        changed_.wait(lock, [this] { return stopped_ || done_ || !full_.empty(); });
        if (stopped_) return;
        if (full_.empty()) break;  // done, and nothing left
        i = full_.front();
        full_.pop_front();
      }
      outputs_.Write(blocks_[i].bytes.get(), blocks_[i].len);
      {
        std::lock_guard<std::mutex> lock(mutex_);
        free_.push_back(i);
      }
      changed_.notify_all();
    }
    outputs_.FinishFiles();
  } catch (...) {
    std::lock_guard<std::mutex> lock(mutex_);
    failure_ = std::current_exception();
    failed_ = true;
  }
  changed_.notify_all();
}

void TextPipeline::Finish() {
  if (len_ > 0) Hand();
  outputs_.FinishScreen();
  if (!writer_.joinable()) {
    outputs_.FinishFiles();
    return;
  }
  {
    std::lock_guard<std::mutex> lock(mutex_);
    done_ = true;
  }
  changed_.notify_all();
  writer_.join();
  if (failed_) std::rethrow_exception(failure_);
}

}  // namespace proc
