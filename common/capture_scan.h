// The scan under every fast path of the capture format: how far a stretch of bytes goes before
// one that needs care, copying the stretch on the way. One loop in two forms: the scalar one,
// which is the reference, and a 16-bytes-at-a-time one where the processor has SSE2, which
// must give the same answers (the tests hold one to the other).
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace common::scan {

// What ends a stretch; a scan stops at the first byte that any of its stops names.
enum Stop : unsigned {
  kControl = 1,     // a byte below 32, or 255 (the run escape)
  kApostrophe = 2,  // an apostrophe (each one gets a bell)
  kTriple = 4,      // the third of three equal bytes in a row (t[k - 2] is read: from >= 2)
  kOther = 8,       // a byte other than the scan's `c` (how long a run goes on)
};

constexpr bool StopsAt(const std::uint8_t* t, std::size_t k, unsigned stops, std::uint8_t c) {
  const std::uint8_t b = t[k];
  return ((stops & kControl) && (b < 32 || b == 255)) || ((stops & kApostrophe) && b == 39) ||
         ((stops & kTriple) && b == t[k - 1] && b == t[k - 2]) || ((stops & kOther) && b != c);
}

// The first k in [from, lim) where t[k] stops the scan, or lim. With kCopies 1 or 2 the bytes
// from t[from] up to that k are copied to `to1` (and `to2`); the vector form may also write
// over the places of the bytes after them, up to the place of t[lim].
template <unsigned kStops, int kCopies>
constexpr std::size_t ScanScalar(const std::uint8_t* t, std::size_t from, std::size_t lim, std::uint8_t* to1,
                                 std::uint8_t* to2, std::uint8_t c = 0) {
  std::size_t k = from;
  for (; k < lim && !StopsAt(t, k, kStops, c); ++k) {
    if constexpr (kCopies >= 1) to1[k - from] = t[k];
    if constexpr (kCopies >= 2) to2[k - from] = t[k];
  }
  return k;
}

#if defined(__SSE2__)

constexpr bool kHaveVectorScan = true;

namespace detail {
// The stop marks of the sixteen bytes v = t[at..at + 16), one bit each.
template <unsigned kStops>
[[gnu::always_inline]] inline unsigned Marks(const std::uint8_t* t, std::size_t at, __m128i v, std::uint8_t c) {
  __m128i marks = _mm_setzero_si128();
  if constexpr ((kStops & kControl) != 0) {
    // v + 1 wraps 255 to 0, so "v < 32 or v == 255" is "v + 1 <= 32".
    const __m128i up = _mm_add_epi8(v, _mm_set1_epi8(1));
    marks = _mm_cmpeq_epi8(_mm_subs_epu8(up, _mm_set1_epi8(32)), _mm_setzero_si128());
  }
  if constexpr ((kStops & kApostrophe) != 0) marks = _mm_or_si128(marks, _mm_cmpeq_epi8(v, _mm_set1_epi8(39)));
  if constexpr ((kStops & kTriple) != 0) {
    const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(t + at - 1));
    const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(t + at - 2));
    marks = _mm_or_si128(marks, _mm_and_si128(_mm_cmpeq_epi8(v, b), _mm_cmpeq_epi8(b, a)));
  }
  unsigned m = static_cast<unsigned>(_mm_movemask_epi8(marks));
  if constexpr ((kStops & kOther) != 0) {
    const __m128i same = _mm_cmpeq_epi8(v, _mm_set1_epi8(static_cast<char>(c)));
    m |= ~static_cast<unsigned>(_mm_movemask_epi8(same)) & 0xFFFFu;
  }
  return m;
}
}  // namespace detail

template <unsigned kStops, int kCopies>
[[gnu::always_inline]] inline std::size_t ScanVector(const std::uint8_t* t, std::size_t from, std::size_t lim,
                                                     std::uint8_t* to1, std::uint8_t* to2, std::uint8_t c = 0) {
  // Sixteen bytes at `at` are copied, and the marks of those that stop returned.
  const auto step = [&](std::size_t at) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(t + at));
    if constexpr (kCopies >= 1) _mm_storeu_si128(reinterpret_cast<__m128i*>(to1 + (at - from)), v);
    if constexpr (kCopies >= 2) _mm_storeu_si128(reinterpret_cast<__m128i*>(to2 + (at - from)), v);
    return detail::Marks<kStops>(t, at, v, c);
  };
  std::size_t k = from;
  for (; k + 16 <= lim; k += 16) {
    if (const unsigned m = step(k)) return k + static_cast<std::size_t>(std::countr_zero(m));
  }
  if (k == lim) return lim;
  if (lim >= from + 16) {
    // The last sixteen bytes, of which those before k are already known not to stop.
    const std::size_t base = lim - 16;
    const unsigned m = step(base) >> (k - base);
    return m ? k + static_cast<std::size_t>(std::countr_zero(m)) : lim;
  }
  return ScanScalar<kStops, kCopies>(t, from, lim, to1, to2, c);
}

#else

constexpr bool kHaveVectorScan = false;

#endif

// The scan this machine runs.
template <unsigned kStops, int kCopies = 0>
[[gnu::always_inline]] inline std::size_t Scan(const std::uint8_t* t, std::size_t from, std::size_t lim,
                                               std::uint8_t* to1 = nullptr, std::uint8_t* to2 = nullptr,
                                               std::uint8_t c = 0) {
#if defined(__SSE2__)
  return ScanVector<kStops, kCopies>(t, from, lim, to1, to2, c);
#else
  return ScanScalar<kStops, kCopies>(t, from, lim, to1, to2, c);
#endif
}

}  // namespace common::scan
