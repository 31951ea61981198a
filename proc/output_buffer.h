// A fixed-size output buffer that hands its bytes on whenever it is full, so that output of
// any length takes the same memory and goes out in large writes.
#pragma once

#include <cstddef>
#include <cstring>
#include <functional>
#include <memory>
#include <string_view>

namespace proc {

// Copies n bytes, inline for the short pieces text is mostly made of: whole 16-byte moves, the
// last one overlapping what came before, and no byte read or written outside either range.
inline void CopyBytes(void* to, const void* from, std::size_t n) {
  auto* d = static_cast<unsigned char*>(to);
  const auto* s = static_cast<const unsigned char*>(from);
  if (n > 256) {
    std::memcpy(d, s, n);
  } else if (n >= 16) {
    for (std::size_t k = 0; k + 16 < n; k += 16) std::memcpy(d + k, s + k, 16);
    std::memcpy(d + n - 16, s + n - 16, 16);
  } else if (n >= 8) {
    std::memcpy(d, s, 8);
    std::memcpy(d + n - 8, s + n - 8, 8);
  } else if (n >= 4) {
    std::memcpy(d, s, 4);
    std::memcpy(d + n - 4, s + n - 4, 4);
  } else {
    for (std::size_t k = 0; k < n; ++k) d[k] = s[k];
  }
}

class OutputBuffer {
 public:
  using Drain = std::function<void(std::string_view)>;

  OutputBuffer(std::size_t capacity, Drain drain)
      : buf_(new char[capacity]), end_(buf_.get() + capacity), at_(buf_.get()), drain_(std::move(drain)) {}

  void push_back(char c) {
    if (at_ == end_) Flush();
    *at_++ = c;
  }
  void append(const char* s, std::size_t n) {
    if (static_cast<std::size_t>(end_ - at_) < n) {
      Flush();
      if (static_cast<std::size_t>(end_ - at_) < n) {
        drain_(std::string_view(s, n));
        return;
      }
    }
    if (n <= 8) {
      for (std::size_t i = 0; i < n; ++i) at_[i] = s[i];  // short pieces: no call
    } else {
      std::memcpy(at_, s, n);
    }
    at_ += n;
  }
  void append(std::size_t n, char c) {
    while (n > 0) {
      if (at_ == end_) Flush();
      const std::size_t k = std::min(n, static_cast<std::size_t>(end_ - at_));
      std::memset(at_, c, k);
      at_ += k;
      n -= k;
    }
  }
  std::size_t size() const { return static_cast<std::size_t>(at_ - buf_.get()); }

  // Room for `n` bytes (at most the capacity) to be written straight to the returned place;
  // Commit then takes them up to `end`.
  char* Reserve(std::size_t n) {
    if (static_cast<std::size_t>(end_ - at_) < n) Flush();
    return at_;
  }
  void Commit(char* end) { at_ = end; }

  // Hands on what has gathered.
  void Flush() {
    if (at_ == buf_.get()) return;
    const std::string_view bytes(buf_.get(), size());
    at_ = buf_.get();  // emptied first: a failing drain does not hand the same bytes on again
    drain_(bytes);
  }

 private:
  std::unique_ptr<char[]> buf_;
  char* end_;
  char* at_;
  Drain drain_;
};

}  // namespace proc
