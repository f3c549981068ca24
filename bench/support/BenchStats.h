#pragma once
// Figures the benchmarks report from their own timings.
#include <sys/resource.h>
#include <time.h>

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <string>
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

// The most memory the process has held at once so far, in MiB.
inline double peakRSSMiB() {
  struct rusage usage {};
  getrusage(RUSAGE_SELF, &usage);
  return double(usage.ru_maxrss) / 1024;
}

// A size field of /proc/self/status in KiB ("VmRSS", "VmHWM"); 0 when it is missing.
inline int64_t statusKiB(const char* field) {
  std::ifstream status("/proc/self/status");
  std::string line;
  const std::string prefix = std::string(field) + ":";
  while (std::getline(status, line)) {
    if (line.rfind(prefix, 0) == 0) return std::strtoll(line.c_str() + prefix.size(), nullptr, 10);
  }
  return 0;
}

// Resets the kernel's resident-set high-water mark ("VmHWM") to the current size, so that what one
// run holds at most can be read after it.
inline void resetPeakResident() { std::ofstream("/proc/self/clear_refs") << "5"; }

// The processor time all threads of the process have used so far, in seconds: the cost of work
// spread over helpers, which the wall clock hides.
inline double processCPUSeconds() {
  timespec now{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
  return double(now.tv_sec) + double(now.tv_nsec) * 1e-9;
}

}  // namespace quarn::bench
