#pragma once
// What the view, lens and editing stall cases share: CPU time of the whole process and of the
// interface thread, and the counters every case reports.
#include <benchmark/benchmark.h>
#include <time.h>

#include <algorithm>
#include <vector>

#include "stall/StallProbe.h"
#include "support/BenchStats.h"

namespace quarn::bench {

// CPU time of a clock in milliseconds: the process's (every thread) or the calling thread's.
inline double cpuMilliseconds(clockid_t clock) {
  timespec now{};
  clock_gettime(clock, &now);
  return double(now.tv_sec) * 1e3 + double(now.tv_nsec) / 1e6;
}
inline double processCpuMilliseconds() { return cpuMilliseconds(CLOCK_PROCESS_CPUTIME_ID); }
inline double threadCpuMilliseconds() { return cpuMilliseconds(CLOCK_THREAD_CPUTIME_ID); }

// longest_ms: the longest interface-thread block seen over the runs; peak_rss_mb: the process's
// peak resident set.
inline void reportStall(benchmark::State& state, const std::vector<double>& longest) {
  state.counters["longest_ms"] = longest.empty() ? 0 : *std::max_element(longest.begin(), longest.end());
  state.counters["peak_rss_mb"] = double(peakRSSBytes()) / (1024.0 * 1024.0);
}

}  // namespace quarn::bench
