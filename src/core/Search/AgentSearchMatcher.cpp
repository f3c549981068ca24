/*
 * Finds the next start of a byte pattern in a window, going from wide vectors to narrower ones to
 * single bytes. The constructor folds the pattern once, so later comparisons fold only the
 * window's bytes. nextMatch checks the sizes the vector scans rely on, and each stage resumes at
 * the start where the one before it stopped, passed on through `at`.
 */
#include "Search/AgentSearchMatcher.h"

#include <cstring>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#endif

namespace quarn {

AgentSearchMatcher::AgentSearchMatcher(std::span<const uint8_t> pattern, bool caseSensitive)
    : pattern_(pattern.begin(), pattern.end()), caseSensitive_(caseSensitive) {
  if (!caseSensitive_) {
    for (auto& byte : pattern_) byte = fold(byte);
  }
  const int64_t m = int64_t(pattern_.size());
  skip_.fill(m == 0 ? 1 : m);
  // Later occurrences overwrite earlier ones, leaving the smallest shift: "abcab" gives a 1, b 3,
  // c 2 and other bytes 5. The last byte is left out because its shift would be 0 and scanHorspool
  // would never move on.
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

// A folded pattern byte stands for itself and, when it is a letter, for its capital as well.
uint8_t otherCase(uint8_t folded, bool caseSensitive) {
  return !caseSensitive && folded >= 'a' && folded <= 'z' ? uint8_t(folded - 0x20) : folded;
}

}  // namespace

AgentSearchMatcher::Lanes AgentSearchMatcher::widestLanes() {
#if defined(__x86_64__) || defined(__i386__)
  if (__builtin_cpu_supports("avx2")) return Lanes::avx2;
#endif
#if defined(__SSE2__)
  return Lanes::sse2;
#else
  return Lanes::one;
#endif
}

size_t AgentSearchMatcher::vectorScanSSE2(const uint8_t* data, size_t& at, size_t lastStart) const {
#if defined(__SSE2__)
  const size_t m = pattern_.size();
  const __m128i first = _mm_set1_epi8(char(pattern_[0]));
  const __m128i firstOther = _mm_set1_epi8(char(otherCase(pattern_[0], caseSensitive_)));
  const __m128i last = _mm_set1_epi8(char(pattern_[m - 1]));
  const __m128i lastOther = _mm_set1_epi8(char(otherCase(pattern_[m - 1], caseSensitive_)));
  // All 16 starts must be valid, which also keeps the second load inside the window: with 100
  // bytes and a pattern of 5, lastStart is 95, the final i is 80 and that load reads bytes 84 to
  // 99.
  for (size_t i = at; i + 15 <= lastStart; i += 16) {
    const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(data + i));
    const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(data + i + m - 1));
    const __m128i both = _mm_and_si128(_mm_or_si128(_mm_cmpeq_epi8(a, first), _mm_cmpeq_epi8(a, firstOther)),
                                       _mm_or_si128(_mm_cmpeq_epi8(b, last), _mm_cmpeq_epi8(b, lastOther)));
    // Bits are taken lowest first, so the earliest verified start is returned; mask & (mask - 1)
    // clears the one just tried.
    for (uint32_t mask = uint32_t(_mm_movemask_epi8(both)); mask; mask &= mask - 1) {
      const size_t start = i + size_t(__builtin_ctz(mask));
      if (matchesAt(data + start)) return start;
    }
    at = i + 16;
  }
#endif
  return kNone;
}

#if defined(__x86_64__) || defined(__i386__)
// Lets this one function use AVX2 whatever the build targets, so it may run only where widestLanes
// found support.
__attribute__((target("avx2")))
#endif
size_t
AgentSearchMatcher::vectorScanAVX2(const uint8_t* data, size_t& at, size_t lastStart) const {
#if defined(__x86_64__) || defined(__i386__)
  const size_t m = pattern_.size();
  const __m256i first = _mm256_set1_epi8(char(pattern_[0]));
  const __m256i firstOther = _mm256_set1_epi8(char(otherCase(pattern_[0], caseSensitive_)));
  const __m256i last = _mm256_set1_epi8(char(pattern_[m - 1]));
  const __m256i lastOther = _mm256_set1_epi8(char(otherCase(pattern_[m - 1], caseSensitive_)));
  for (size_t i = at; i + 31 <= lastStart; i += 32) {
    const __m256i a = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(data + i));
    const __m256i b = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(data + i + m - 1));
    const __m256i both =
        _mm256_and_si256(_mm256_or_si256(_mm256_cmpeq_epi8(a, first), _mm256_cmpeq_epi8(a, firstOther)),
                         _mm256_or_si256(_mm256_cmpeq_epi8(b, last), _mm256_cmpeq_epi8(b, lastOther)));
    for (uint32_t mask = uint32_t(_mm256_movemask_epi8(both)); mask; mask &= mask - 1) {
      const size_t start = i + size_t(__builtin_ctz(mask));
      if (matchesAt(data + start)) return start;
    }
    at = i + 32;
  }
#endif
  return kNone;
}

size_t AgentSearchMatcher::nextMatch(std::span<const uint8_t> window, size_t from, Lanes lanes) const {
  const size_t m = pattern_.size();
  // Also keeps the unsigned subtraction below from wrapping.
  if (m == 0 || window.size() < m) return kNone;
  const size_t lastStart = window.size() - m;
  const uint8_t* data = window.data();
  const uint8_t first = pattern_[0];
  const uint8_t last = pattern_[m - 1];
  size_t i = from;
  if (i > lastStart) return kNone;
  // Each stage takes the tail too short for the one before. With lastStart 90, AVX2 tests starts 0
  // to 63, SSE2 64 to 79 and the byte loop 80 to 90.
  if (lanes == Lanes::avx2) {
    if (size_t found = vectorScanAVX2(data, i, lastStart); found != kNone) return found;
  }
  if (lanes != Lanes::one) {
    if (size_t found = vectorScanSSE2(data, i, lastStart); found != kNone) return found;
  }
  // The first byte can be found with memchr unless it stands for two letters.
  const bool exactFirst = caseSensitive_ || first < 'a' || first > 'z';
  while (i <= lastStart) {
    if (exactFirst) {
      // The length covers valid starts only, so a hit always has room for the whole pattern.
      auto* hit = static_cast<const uint8_t*>(std::memchr(data + i, first, lastStart - i + 1));
      if (!hit) return kNone;
      i = size_t(hit - data);
    } else if (fold(data[i]) != first) {
      ++i;
      continue;
    }
    // The last byte is compared first as a cheap filter before matchesAt goes through the pattern.
    if (load(data[i + m - 1]) == last && matchesAt(data + i)) return i;
    ++i;
  }
  return kNone;
}

}  // namespace quarn
