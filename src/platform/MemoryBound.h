#pragma once
// How much memory this program may take: the machine's physical memory, or less where a limit set
// on the program leaves it less room. Passing a cgroup's limit gets the program killed, passing
// RLIMIT_AS or RLIMIT_DATA fails its allocations wherever they happen; so work that would hold a
// great deal at once is measured against this before it starts.
#include <cstdint>
#include <filesystem>
#include <optional>

namespace quarn {

struct MemoryBound {
  // In bytes; 0 when nothing is known, or nothing is left under a limit.
  int64_t bytes = 0;
  // A limit set on the program is tighter than the machine's memory.
  bool byLimit = false;

  bool known() const { return bytes > 0 || byLimit; }
};

// The least of physicalMemoryBytes() and the room the program's limits leave it (cgroupRoom,
// resourceLimitRoom). The cgroup files are read under the folder named by the environment
// variable QUARN_TEST_CGROUP_ROOT in place of "/", which only tests set.
MemoryBound memoryBound();

// The room left in the program's cgroup and every cgroup above it, for the tightest of them: its
// memory limit (memory.max, or memory.limit_in_bytes of the version 1 memory controller) less what
// it holds (memory.current, memory.usage_in_bytes) beyond its page cache, active or not, which the
// kernel takes back before it kills: a cgroup's usage climbs to its limit with cache alone. Read
// from /proc/self/cgroup, /proc/self/mountinfo and the cgroup folders they name, below `root` in
// place of "/". Nothing when no limit is set.
std::optional<int64_t> cgroupRoom(const std::filesystem::path& root);

// The room RLIMIT_AS leaves beyond the address space mapped, and RLIMIT_DATA beyond the data
// mapped, whichever is less; nothing when neither is set.
std::optional<int64_t> resourceLimitRoom();

}  // namespace quarn
