/*
 * Adds up runs of 16-bit steps and turns 65 distances into 64 such steps, several values at a
 * time. For a group, sumOfGroup asks hasAVX2 which vector body to run; both read the whole group
 * and mask off the entries outside 1 to n. On other processors the group functions all come down
 * to sum, started one entry in because entry 0 is not counted.
 */
#include "Model/LineSteps.h"

#include <cstring>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

namespace quarn::LineSteps {

uint64_t sum(const uint16_t* steps, size_t n) {
  constexpr uint64_t kEvenLanes = 0x0000FFFF0000FFFFull;
  uint64_t lanes = 0;
  size_t k = 0;
  for (; k + 4 <= n; k += 4) {
    uint64_t four;
    // Copied with memcpy because steps + k need not be aligned for a 64-bit load.
    std::memcpy(&four, steps + k, sizeof four);
    // Each 32-bit lane gains two steps a round, so below 65536 steps it stays under 32768 * 65535
    // and cannot carry into its neighbour.
    lanes += (four & kEvenLanes) + ((four >> 16) & kEvenLanes);
  }
  uint64_t total = (lanes & UINT32_MAX) + (lanes >> 32);
  for (; k < n; ++k) total += steps[k];
  return total;
}

#if defined(__x86_64__)
// A step less 32768 fits a signed 16-bit lane, which the multiply-add sums in pairs; the 32768s of
// the n steps kept are added back at the end.
uint64_t sumOfGroupSSE2(const uint16_t* group, size_t n) {
  const __m128i zero = _mm_setzero_si128(), limit = _mm_set1_epi16(short(n)), eight = _mm_set1_epi16(8),
                bias = _mm_set1_epi16(short(0x8000)), ones = _mm_set1_epi16(1);
  __m128i lane = _mm_setr_epi16(0, 1, 2, 3, 4, 5, 6, 7), sums = zero;
  for (int v = 0; v < 8; ++v) {
    const __m128i steps = _mm_xor_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(group + 8 * v)), bias);
    // Keeps the lanes numbered 1 to n. With n = 0 none is kept, and the sum is 0.
    const __m128i kept = _mm_andnot_si128(_mm_cmpgt_epi16(lane, limit), _mm_cmpgt_epi16(lane, zero));
    sums = _mm_add_epi32(sums, _mm_madd_epi16(_mm_and_si128(steps, kept), ones));
    lane = _mm_add_epi16(lane, eight);
  }
  sums = _mm_add_epi32(sums, _mm_shuffle_epi32(sums, 0x4E));
  sums = _mm_add_epi32(sums, _mm_shuffle_epi32(sums, 0xB1));
  // For n = 2 and steps 10 and 20 the lanes hold -32758 and -32748; their sum, -65506, plus 65536
  // gives 30.
  return uint64_t(int64_t(_mm_cvtsi128_si32(sums)) + 32768 * int64_t(n));
}

__attribute__((target("avx2"))) uint64_t sumOfGroupAVX2(const uint16_t* group, size_t n) {
  const __m256i zero = _mm256_setzero_si256(), limit = _mm256_set1_epi16(short(n)),
                sixteen = _mm256_set1_epi16(16), bias = _mm256_set1_epi16(short(0x8000)),
                ones = _mm256_set1_epi16(1);
  __m256i lane = _mm256_setr_epi16(0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15), sums = zero;
  for (int v = 0; v < 4; ++v) {
    const __m256i steps =
        _mm256_xor_si256(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(group + 16 * v)), bias);
    const __m256i kept = _mm256_andnot_si256(_mm256_cmpgt_epi16(lane, limit), _mm256_cmpgt_epi16(lane, zero));
    sums = _mm256_add_epi32(sums, _mm256_madd_epi16(_mm256_and_si256(steps, kept), ones));
    lane = _mm256_add_epi16(lane, sixteen);
  }
  __m128i half = _mm_add_epi32(_mm256_castsi256_si128(sums), _mm256_extracti128_si256(sums, 1));
  half = _mm_add_epi32(half, _mm_shuffle_epi32(half, 0x4E));
  half = _mm_add_epi32(half, _mm_shuffle_epi32(half, 0xB1));
  return uint64_t(int64_t(_mm_cvtsi128_si32(half)) + 32768 * int64_t(n));
}

bool hasAVX2() {
  static const bool avx2 = __builtin_cpu_supports("avx2");
  return avx2;
}

uint64_t sumOfGroup(const uint16_t* group, size_t n) {
  return hasAVX2() ? sumOfGroupAVX2(group, n) : sumOfGroupSSE2(group, n);
}
#else
uint64_t sumOfGroupSSE2(const uint16_t* group, size_t n) { return sum(group + 1, n); }
uint64_t sumOfGroupAVX2(const uint16_t* group, size_t n) { return sum(group + 1, n); }
bool hasAVX2() { return false; }
uint64_t sumOfGroup(const uint16_t* group, size_t n) { return sum(group + 1, n); }
#endif

bool narrow(const uint32_t* distances, uint16_t (&out)[64]) {
  // A loop of a fixed length, which the compiler turns into vector code.
  uint32_t misfit = 0;
  for (size_t j = 0; j < 64; ++j) {
    const uint32_t step = distances[j + 1] - distances[j];
    out[j] = uint16_t(step);
    // A step of 0 is caught through step - 1, which wraps to all ones; a falling distance wraps to
    // a large step and is caught as well.
    misfit |= ((step - 1) | step) >> 16;  // 0, or 65536 and more
  }
  return misfit == 0;
}

}  // namespace quarn::LineSteps
