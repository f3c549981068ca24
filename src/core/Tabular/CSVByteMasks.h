#pragma once
// The bytes that matter in delimited text, found 64 at a time, one bit each: line feeds, double
// quotes, the delimiter and bytes above 0x7F. The record index and the field marks both take their
// bits from here, so one load of each window gives everything a pass over the records needs;
// callers that want fewer kinds let the compiler drop the rest.
#include <cstddef>
#include <cstdint>

#if defined(__x86_64__)
#include <immintrin.h>
#elif defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace quarn::CSVByteMasks {

struct Window {
  uint64_t lineFeeds = 0;
  uint64_t quotes = 0;
  uint64_t delimiters = 0;
  uint64_t high = 0;
};

// The first n (< 64) bytes at p; the bits past them are clear.
inline void tail(const uint8_t* p, size_t n, uint8_t delimiter, Window& out) {
  out = Window{};
  for (size_t k = 0; k < n; ++k) {
    const uint8_t b = p[k];
    out.lineFeeds |= uint64_t(b == '\n') << k;
    out.quotes |= uint64_t(b == '"') << k;
    out.delimiters |= uint64_t(b == delimiter) << k;
    out.high |= uint64_t(b >= 0x80) << k;
  }
}

// 64 bytes at p with what every x86-64 processor has (a byte at a time elsewhere).
struct Portable {
  static inline void at(const uint8_t* p, uint8_t delimiter, Window& out) {
#if defined(__SSE2__)
    const __m128i lineFeed = _mm_set1_epi8('\n');
    const __m128i quote = _mm_set1_epi8('"');
    const __m128i separator = _mm_set1_epi8(char(delimiter));
    out = Window{};
    for (int k = 0; k < 4; ++k) {
      const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16 * k));
      out.lineFeeds |= uint64_t(uint32_t(_mm_movemask_epi8(_mm_cmpeq_epi8(v, lineFeed)))) << (16 * k);
      out.quotes |= uint64_t(uint32_t(_mm_movemask_epi8(_mm_cmpeq_epi8(v, quote)))) << (16 * k);
      out.delimiters |= uint64_t(uint32_t(_mm_movemask_epi8(_mm_cmpeq_epi8(v, separator)))) << (16 * k);
      out.high |= uint64_t(uint32_t(_mm_movemask_epi8(v))) << (16 * k);
    }
#else
    tail(p, 64, delimiter, out);
#endif
  }
};

#if defined(__x86_64__)
// 64 bytes at p in two 32-byte halves; only for processors that have AVX2, from functions built
// for it.
struct AVX2 {
  __attribute__((target("avx2"))) static inline void at(const uint8_t* p, uint8_t delimiter,
                                                                      Window& out) {
    const __m256i low = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
    const __m256i top = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + 32));
    const __m256i lineFeed = _mm256_set1_epi8('\n');
    const __m256i quote = _mm256_set1_epi8('"');
    const __m256i separator = _mm256_set1_epi8(char(delimiter));
    out.lineFeeds = uint64_t(uint32_t(_mm256_movemask_epi8(_mm256_cmpeq_epi8(low, lineFeed)))) |
                    uint64_t(uint32_t(_mm256_movemask_epi8(_mm256_cmpeq_epi8(top, lineFeed)))) << 32;
    out.quotes = uint64_t(uint32_t(_mm256_movemask_epi8(_mm256_cmpeq_epi8(low, quote)))) |
                 uint64_t(uint32_t(_mm256_movemask_epi8(_mm256_cmpeq_epi8(top, quote)))) << 32;
    out.delimiters = uint64_t(uint32_t(_mm256_movemask_epi8(_mm256_cmpeq_epi8(low, separator)))) |
                     uint64_t(uint32_t(_mm256_movemask_epi8(_mm256_cmpeq_epi8(top, separator)))) << 32;
    out.high = uint64_t(uint32_t(_mm256_movemask_epi8(low))) | uint64_t(uint32_t(_mm256_movemask_epi8(top))) << 32;
  }
};
#endif

// Whether this processor runs the AVX2 form.
inline bool haveAVX2() {
#if defined(__x86_64__)
  static const bool avx2 = __builtin_cpu_supports("avx2");
  return avx2;
#else
  return false;
#endif
}

}  // namespace quarn::CSVByteMasks
