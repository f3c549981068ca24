#pragma once
// Finding the next byte of a small set, sixteen bytes at a time where the processor allows: the
// formatters spend most of their time copying runs (string contents, text, words) that end at
// one of a few bytes.
#include <cstdint>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace quarn::ByteScan {

// The first byte in [from, to) that is one of `Set`, or `to`.
template <uint8_t... Set>
inline const uint8_t* findAny(const uint8_t* from, const uint8_t* to) {
#if defined(__SSE2__)
  while (to - from >= 16) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(from));
    __m128i hits = _mm_setzero_si128();
    ((hits = _mm_or_si128(hits, _mm_cmpeq_epi8(v, _mm_set1_epi8(char(Set))))), ...);
    if (const unsigned mask = unsigned(_mm_movemask_epi8(hits))) return from + __builtin_ctz(mask);
    from += 16;
  }
#endif
  while (from < to && !((*from == Set) || ...)) ++from;
  return from;
}

// The first byte in [from, to) that is none of `Set`, or `to`.
template <uint8_t... Set>
inline const uint8_t* skipAll(const uint8_t* from, const uint8_t* to) {
#if defined(__SSE2__)
  while (to - from >= 16) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(from));
    __m128i hits = _mm_setzero_si128();
    ((hits = _mm_or_si128(hits, _mm_cmpeq_epi8(v, _mm_set1_epi8(char(Set))))), ...);
    const unsigned misses = ~unsigned(_mm_movemask_epi8(hits)) & 0xFFFFu;
    if (misses) return from + __builtin_ctz(misses);
    from += 16;
  }
#endif
  while (from < to && ((*from == Set) || ...)) ++from;
  return from;
}

}  // namespace quarn::ByteScan
