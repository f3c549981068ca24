#include "Search/AgentSearchMatcher.h"

#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace quarn {

AgentSearchMatcher::AgentSearchMatcher(std::span<const uint8_t> pattern, bool caseSensitive)
    : pattern_(pattern.begin(), pattern.end()), caseSensitive_(caseSensitive) {
  if (!caseSensitive_) {
    for (auto& byte : pattern_) byte = fold(byte);
  }
  const int64_t m = int64_t(pattern_.size());
  skip_.fill(m == 0 ? 1 : m);
  for (int64_t k = 0; k + 1 < m; ++k) skip_[pattern_[size_t(k)]] = m - 1 - k;
}

bool AgentSearchMatcher::matchesAt(const uint8_t* p) const {
  const size_t m = pattern_.size();
  if (caseSensitive_) return std::memcmp(p, pattern_.data(), m) == 0;
  for (size_t k = m; k-- > 0;) {
    if (fold(p[k]) != pattern_[k]) return false;
  }
  return true;
}

namespace {

#if defined(__SSE2__)
inline __m128i foldVector(__m128i v) {
  // Bytes from "A" to "Z" get bit 0x20; the unsigned comparison is done with min.
  __m128i shifted = _mm_sub_epi8(v, _mm_set1_epi8('A'));
  __m128i upper = _mm_cmpeq_epi8(_mm_min_epu8(shifted, _mm_set1_epi8(25)), shifted);
  return _mm_or_si128(v, _mm_and_si128(upper, _mm_set1_epi8(0x20)));
}
#endif

}  // namespace

size_t AgentSearchMatcher::nextMatch(std::span<const uint8_t> window, size_t from) const {
  const size_t m = pattern_.size();
  if (m == 0 || window.size() < m) return kNone;
  const size_t lastStart = window.size() - m;
  const uint8_t* data = window.data();
  const uint8_t first = pattern_[0];
  const uint8_t last = pattern_[m - 1];
  size_t i = from;
#if defined(__SSE2__)
  const __m128i firstVector = _mm_set1_epi8(char(first));
  const __m128i lastVector = _mm_set1_epi8(char(last));
  while (i + 15 <= lastStart) {
    __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(data + i));
    __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(data + i + m - 1));
    if (!caseSensitive_) {
      a = foldVector(a);
      b = foldVector(b);
    }
    uint32_t mask =
        uint32_t(_mm_movemask_epi8(_mm_and_si128(_mm_cmpeq_epi8(a, firstVector), _mm_cmpeq_epi8(b, lastVector))));
    while (mask) {
      size_t at = i + size_t(__builtin_ctz(mask));
      mask &= mask - 1;
      if (matchesAt(data + at)) return at;
    }
    i += 16;
  }
#endif
  // The first byte can be found with memchr unless it stands for two letters.
  const bool exactFirst = caseSensitive_ || first < 'a' || first > 'z';
  while (i <= lastStart) {
    if (exactFirst) {
      auto* hit = static_cast<const uint8_t*>(std::memchr(data + i, first, lastStart - i + 1));
      if (!hit) return kNone;
      i = size_t(hit - data);
    } else if (fold(data[i]) != first) {
      ++i;
      continue;
    }
    if (load(data[i + m - 1]) == last && matchesAt(data + i)) return i;
    ++i;
  }
  return kNone;
}

}  // namespace quarn
