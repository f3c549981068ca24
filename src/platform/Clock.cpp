/*
 * Folds seconds and nanoseconds into one count: 2 s 5 ns gives 2000000005.
 */
#include "platform/Clock.h"

#include <time.h>

namespace quarn {

uint64_t monotonicNanos() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return uint64_t(ts.tv_sec) * 1'000'000'000ull + uint64_t(ts.tv_nsec);
}

}  // namespace quarn
