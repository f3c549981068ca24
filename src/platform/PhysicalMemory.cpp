#include "platform/PhysicalMemory.h"

#include <unistd.h>

#include <atomic>

namespace quarn {

namespace {

std::atomic<int64_t> standIn{0};

}  // namespace

int64_t physicalMemoryBytes() {
  if (const int64_t bytes = standIn.load(std::memory_order_relaxed)) return bytes;
  static const int64_t bytes = [] {
    const long pages = ::sysconf(_SC_PHYS_PAGES);
    const long pageSize = ::sysconf(_SC_PAGESIZE);
    // Widened before multiplying: 2,097,152 pages of 4096 bytes make 8,589,934,592, too much for a
    // 32-bit long.
    return pages > 0 && pageSize > 0 ? int64_t(pages) * int64_t(pageSize) : int64_t(0);
  }();
  return bytes;
}

void setPhysicalMemoryBytesForTesting(int64_t bytes) { standIn.store(bytes, std::memory_order_relaxed); }

}  // namespace quarn
