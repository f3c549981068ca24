#include "platform/OrderedParallel.h"

#include <sched.h>

#include <algorithm>
#include <thread>

namespace quarn {

int defaultScanThreads() {
  // The processors this process may run on (taskset, a container's set), else all of them.
  cpu_set_t set;
  CPU_ZERO(&set);
  int processors = sched_getaffinity(0, sizeof set, &set) == 0 ? CPU_COUNT(&set) : 0;
  if (processors < 1) processors = int(std::thread::hardware_concurrency());
  return std::clamp(processors, 1, 8);
}

}  // namespace quarn
