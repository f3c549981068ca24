#pragma once
// Figures the benchmarks report from their own timings.
#include <algorithm>
#include <chrono>
#include <cstddef>
#include <vector>

namespace quarn::bench {

// The value at fraction p of the sorted samples (nearest rank); 0 without samples.
inline double percentile(std::vector<double> values, double p) {
  if (values.empty()) return 0;
  std::sort(values.begin(), values.end());
  return values[std::min(values.size() - 1, size_t(p * double(values.size())))];
}

inline double milliseconds(std::chrono::steady_clock::duration duration) {
  return std::chrono::duration<double, std::milli>(duration).count();
}

}  // namespace quarn::bench
