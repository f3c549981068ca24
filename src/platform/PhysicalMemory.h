#pragma once
// The physical memory of this machine, read once: what bounds that follow the machine are taken from.
#include <cstdint>

namespace quarn {

// In bytes; 0 when the system does not say.
int64_t physicalMemoryBytes();

}  // namespace quarn
