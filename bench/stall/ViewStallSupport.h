#pragma once
// What the view, lens and editing stall cases share: the counters every case reports.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <vector>

#include "stall/StallProbe.h"
#include "support/BenchStats.h"

namespace quarn::bench {

// longest_ms: the longest interface-thread block seen over the runs; peak_rss_mb: the process's
// peak resident set.
inline void reportStall(benchmark::State& state, const std::vector<double>& longest) {
  state.counters["longest_ms"] = longest.empty() ? 0 : *std::max_element(longest.begin(), longest.end());
  state.counters["peak_rss_mb"] = double(peakRSSBytes()) / (1024.0 * 1024.0);
}

}  // namespace quarn::bench
