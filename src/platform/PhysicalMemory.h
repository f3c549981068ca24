#pragma once
// The physical memory of this machine, read once: what bounds that follow the machine are taken from.
#include <cstdint>

namespace quarn {

// In bytes; 0 when the system does not say.
int64_t physicalMemoryBytes();

// Stands in for the machine's memory until it is set back to 0, so that a test sees the bounds of
// a machine of that size.
void setPhysicalMemoryBytesForTesting(int64_t bytes);

}  // namespace quarn
