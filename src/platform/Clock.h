#pragma once
// Monotonic time for throttling and deadlines; never the wall clock.
#include <cstdint>

namespace quarn {

// Nanoseconds of CLOCK_MONOTONIC.
uint64_t monotonicNanos();

}  // namespace quarn
