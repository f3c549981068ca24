#pragma once
// The arithmetic of line steps (a line's start less the start before it, 16 bits each) that the
// line-start blocks do for every query and every scanned group: sums of a group's steps and the
// steps of 65 scanned distances, with vector code where the processor has it. Every variant gives
// the same answers as the plain loop.
#include <cstddef>
#include <cstdint>

namespace quarn::LineSteps {

// The sum of n steps (n below 65536), four at a time in two 32-bit lanes.
uint64_t sum(const uint16_t* steps, size_t n);

// The sum of the steps of lines 1 to n (n below 64) of a group of 64 steps, all 64 loaded and
// those outside masked off, so no branch depends on n: AVX2 where the processor has it, SSE2
// elsewhere on x86-64, the plain loop on other processors.
uint64_t sumOfGroup(const uint16_t* group, size_t n);
uint64_t sumOfGroupSSE2(const uint16_t* group, size_t n);
uint64_t sumOfGroupAVX2(const uint16_t* group, size_t n);

// out[j] = distances[j + 1] - distances[j] for j below 64; false when one of them does not fit 1 to
// 65535 (then out holds nothing useful).
bool narrow(const uint32_t* distances, uint16_t (&out)[64]);

// Whether sumOfGroupAVX2 can run here.
bool hasAVX2();

}  // namespace quarn::LineSteps
