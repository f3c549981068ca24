#include "platform/PhysicalMemory.h"

#include <unistd.h>

namespace quarn {

int64_t physicalMemoryBytes() {
  static const int64_t bytes = [] {
    const long pages = ::sysconf(_SC_PHYS_PAGES);
    const long pageSize = ::sysconf(_SC_PAGESIZE);
    return pages > 0 && pageSize > 0 ? int64_t(pages) * int64_t(pageSize) : int64_t(0);
  }();
  return bytes;
}

}  // namespace quarn
