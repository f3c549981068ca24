#pragma once
// What the tests see of other processes, read from /proc.
#include <cstdint>

namespace quarn::test {

// Processes of the group that are still alive; zombies, which have closed everything and only wait
// to be reaped by whoever adopted them, do not count.
int livingMembers(int32_t group);

// Whether the process is alive (not gone, not a zombie).
bool isLiving(int32_t pid);

}  // namespace quarn::test
