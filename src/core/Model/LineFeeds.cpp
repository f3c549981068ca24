/*
 * Finds line feeds and appends, in ascending order, the offset just after each one.
 * appendLineStarts() goes through appendWide(), which picks the AVX2 scan or the memchr scan to
 * suit the processor, while appendLineStartsPlain() goes straight to memchr. The AVX2 scan covers
 * whole blocks of 64 bytes and leaves the remainder to appendPlain() with a shifted base, so both
 * parts form one sequence.
 */
#include "Model/LineFeeds.h"

#include <cstring>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#endif

namespace quarn::LineFeeds {

namespace {

template <class Offset>
void appendPlain(std::span<const uint8_t> bytes, Offset base, std::vector<Offset>& out) {
  const uint8_t* begin = bytes.data();
  const uint8_t* p = begin;
  const uint8_t* end = begin + bytes.size();
  while (p < end) {
    const void* hit = std::memchr(p, '\n', size_t(end - p));
    if (!hit) break;
    // One past the feed is both the next place to search and the start to report: "a\nb" with base
    // 100 gives 102.
    p = static_cast<const uint8_t*>(hit) + 1;
    out.push_back(base + Offset(p - begin));
  }
}

}  // namespace

void appendLineStartsPlain(std::span<const uint8_t> bytes, uint32_t base, std::vector<uint32_t>& out) {
  appendPlain(bytes, base, out);
}

void appendLineStartsPlain(std::span<const uint8_t> bytes, int64_t base, std::vector<int64_t>& out) {
  appendPlain(bytes, base, out);
}

#if defined(__x86_64__) || defined(__i386__)
namespace {

// The target attribute allows AVX2 and BMI instructions in this function alone, so it may be
// called only after the processor check in appendWide().
template <class Offset>
__attribute__((target("avx2,bmi"))) void appendAVX2(std::span<const uint8_t> bytes, Offset base,
                                                     std::vector<Offset>& out) {
  const uint8_t* data = bytes.data();
  const size_t n = bytes.size();
  const __m256i feed = _mm256_set1_epi8('\n');
  size_t i = 0;
  for (; i + 64 <= n; i += 64) {
    const __m256i low = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(data + i));
    const __m256i high = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(data + i + 32));
    // The casts through uint32_t keep a set top bit from being sign-extended into the upper half,
    // where it would report feeds that do not exist.
    uint64_t mask = uint64_t(uint32_t(_mm256_movemask_epi8(_mm256_cmpeq_epi8(low, feed)))) |
                    uint64_t(uint32_t(_mm256_movemask_epi8(_mm256_cmpeq_epi8(high, feed)))) << 32;
    // Each round takes the lowest set bit and clears it, which keeps the order ascending. In the
    // second block, bits 1 and 3 give base + 66 and base + 68.
    for (; mask; mask &= mask - 1) out.push_back(base + Offset(i + size_t(_tzcnt_u64(mask)) + 1));
  }
  // Of 150 bytes, the last 22 are left here and counted from base + 128.
  appendPlain(bytes.subspan(i), base + Offset(i), out);
}

}  // namespace
#endif

namespace {

template <class Offset>
void appendWide(std::span<const uint8_t> bytes, Offset base, std::vector<Offset>& out) {
#if defined(__x86_64__) || defined(__i386__)
  // Asked once for each Offset type, on its first call.
  static const bool avx2 = __builtin_cpu_supports("avx2") && __builtin_cpu_supports("bmi");
  if (avx2) {
    appendAVX2(bytes, base, out);
    return;
  }
#endif
  appendPlain(bytes, base, out);
}

}  // namespace

void appendLineStarts(std::span<const uint8_t> bytes, uint32_t base, std::vector<uint32_t>& out) {
  appendWide(bytes, base, out);
}

void appendLineStarts(std::span<const uint8_t> bytes, int64_t base, std::vector<int64_t>& out) {
  appendWide(bytes, base, out);
}

}  // namespace quarn::LineFeeds
