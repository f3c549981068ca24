#include "platform/MemoryBound.h"

#include <sys/resource.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <vector>

#include "platform/PhysicalMemory.h"
#include "support/PlantedCgroup.h"
#include "support/ScopedEnvironment.h"
#include "support/TestFiles.h"

using namespace quarn;
using namespace quarn::test;

namespace {

// Widened to 64 bits before the shift, so that products such as 64 * kGiB (68719476736) do not
// overflow a 32-bit int.
constexpr int64_t kGiB = int64_t(1) << 30;
constexpr int64_t kMiB = int64_t(1) << 20;

// In a mountinfo line the fourth field is the directory of the hierarchy that is mounted, the
// fifth the mount point, and the file system type follows the lone dash.
const std::string kUnifiedMount = "30 25 0:26 / /sys/fs/cgroup rw,nosuid - cgroup2 cgroup2 rw\n";
// A version 1 hierarchy has the type cgroup and names its controllers in the last field, here
// memory.
const std::string kMemoryMount = "35 25 0:31 / /sys/fs/cgroup/memory rw,nosuid - cgroup cgroup rw,memory\n";
// What version 1 writes for "no limit".
const std::string kNoLimitV1 = "9223372036854771712\n";

}  // namespace

// The room is the tightest limit on the way up from the program's cgroup, less what that cgroup
// holds beyond the page cache the kernel takes back, wherever the hierarchies are mounted.
TEST(MemoryBoundTest, TheRoomInTheCgroupIsTheTightestLimitOnTheWayUpLessWhatItHolds) {
  // Each row is a small file system and the room expected from it. Rows leave files out on
  // purpose: in the second one app.scope has no memory.max, yet the limit on the slice above it
  // must still be found.
  struct Case {
    const char* what;
    // Absolute paths as the kernel has them, planted below the temporary root. Where a limit comes
    // without a usage file nothing counts as held, so the row with both versions mounted expects
    // the full 2 GiB.
    std::map<std::string, std::string> files;
    // The first row holds 1 GiB less 256 MiB of inactive cache, 768 MiB, and 4 GiB less that is
    // the room. In the version 1 row only the total_ counts matter: 1 GiB less 512 MiB is held of
    // 2 GiB. A usage above the limit gives a negative room, and nullopt means that no limit could
    // be read at all, unlike the huge number version 1 writes.
    std::optional<int64_t> room;
  } cases[] = {
      {"version 2, the limit on the slice",
       {{"/proc/self/cgroup", "0::/user.slice/app.scope\n"},
        {"/proc/self/mountinfo", kUnifiedMount},
        {"/sys/fs/cgroup/user.slice/app.scope/memory.max", "max\n"},
        {"/sys/fs/cgroup/user.slice/memory.max", std::to_string(4 * kGiB) + "\n"},
        {"/sys/fs/cgroup/user.slice/memory.current", std::to_string(kGiB) + "\n"},
        {"/sys/fs/cgroup/user.slice/memory.stat", "anon 100\ninactive_file " + std::to_string(256 * kMiB) + "\n"},
        {"/sys/fs/cgroup/memory.max", "max\n"}},
       4 * kGiB - 768 * kMiB},
      {"version 2, a usage at the limit that is mostly cache in use",
       {{"/proc/self/cgroup", "0::/user.slice/app.scope\n"},
        {"/proc/self/mountinfo", kUnifiedMount},
        {"/sys/fs/cgroup/user.slice/memory.max", std::to_string(4 * kGiB) + "\n"},
        {"/sys/fs/cgroup/user.slice/memory.current", std::to_string(4 * kGiB) + "\n"},
        {"/sys/fs/cgroup/user.slice/memory.stat",
         "anon " + std::to_string(kGiB) + "\nfile " + std::to_string(3 * kGiB) + "\nactive_file " +
             std::to_string(3 * kGiB - 16 * kMiB) + "\ninactive_file " + std::to_string(16 * kMiB) + "\n"}},
       3 * kGiB},
      {"version 2, a tighter limit below a wider one",
       {{"/proc/self/cgroup", "0::/user.slice/app.scope\n"},
        {"/proc/self/mountinfo", kUnifiedMount},
        {"/sys/fs/cgroup/user.slice/app.scope/memory.max", std::to_string(kGiB) + "\n"},
        {"/sys/fs/cgroup/user.slice/app.scope/memory.current", std::to_string(100 * kMiB) + "\n"},
        {"/sys/fs/cgroup/user.slice/memory.max", std::to_string(4 * kGiB) + "\n"},
        {"/sys/fs/cgroup/user.slice/memory.current", std::to_string(kGiB) + "\n"}},
       kGiB - 100 * kMiB},
      {"version 1, its controllers listed together, under no limit above",
       {{"/proc/self/cgroup", "5:cpu,memory:/process_api/abc\n1:name=systemd:/\n"},
        {"/proc/self/mountinfo", "35 25 0:31 / /sys/fs/cgroup/cpu,memory rw - cgroup cgroup rw,cpu,memory\n"},
        {"/sys/fs/cgroup/cpu,memory/process_api/abc/memory.limit_in_bytes", std::to_string(2 * kGiB) + "\n"},
        {"/sys/fs/cgroup/cpu,memory/process_api/abc/memory.usage_in_bytes", std::to_string(kGiB) + "\n"},
        {"/sys/fs/cgroup/cpu,memory/process_api/abc/memory.stat",
         "cache 1\ninactive_file 5\nactive_file 7\ntotal_inactive_file " + std::to_string(256 * kMiB) +
             "\ntotal_active_file " + std::to_string(256 * kMiB) + "\n"},
        {"/sys/fs/cgroup/cpu,memory/process_api/memory.limit_in_bytes", kNoLimitV1},
        {"/sys/fs/cgroup/cpu,memory/memory.limit_in_bytes", kNoLimitV1}},
       2 * kGiB - 512 * kMiB},
      {"both versions mounted: the tighter",
       {{"/proc/self/cgroup", "4:memory:/a\n0::/b\n"},
        {"/proc/self/mountinfo", kMemoryMount + "36 25 0:32 / /sys/fs/cgroup/unified rw - cgroup2 cgroup2 rw\n"},
        {"/sys/fs/cgroup/memory/a/memory.limit_in_bytes", std::to_string(3 * kGiB) + "\n"},
        {"/sys/fs/cgroup/unified/b/memory.max", std::to_string(2 * kGiB) + "\n"}},
       2 * kGiB},
      {"a container's own cgroup mounted as the hierarchy's root",
       {{"/proc/self/cgroup", "4:memory:/docker/c1\n"},
        {"/proc/self/mountinfo", "40 30 0:31 /docker/c1 /sys/fs/cgroup/memory ro - cgroup cgroup rw,memory\n"},
        {"/sys/fs/cgroup/memory/memory.limit_in_bytes", std::to_string(kGiB) + "\n"},
        {"/sys/fs/cgroup/memory/memory.usage_in_bytes", std::to_string(kGiB + kMiB) + "\n"}},
       -kMiB},
      {"a mount point with a blank in its name",
       {{"/proc/self/cgroup", "0::/x\n"},
        {"/proc/self/mountinfo", "30 25 0:26 / /sys/fs/cgroup\\040v2 rw - cgroup2 cgroup2 rw\n"},
        {"/sys/fs/cgroup v2/x/memory.max", std::to_string(kGiB) + "\n"}},
       kGiB},
      {"a cgroup outside the mount's root",
       {{"/proc/self/cgroup", "0::/../elsewhere\n"},
        {"/proc/self/mountinfo", kUnifiedMount},
        {"/sys/fs/cgroup/memory.max", std::to_string(kGiB) + "\n"}},
       std::nullopt},
      {"no limit anywhere",
       {{"/proc/self/cgroup", "4:memory:/a\n0::/b\n"},
        {"/proc/self/mountinfo", kMemoryMount + kUnifiedMount},
        {"/sys/fs/cgroup/memory/a/memory.limit_in_bytes", kNoLimitV1},
        {"/sys/fs/cgroup/b/memory.max", "max\n"}},
       int64_t(9223372036854771712)},
      {"no cgroup files at all", {}, std::nullopt},
  };
  for (const Case& c : cases) {
    // A new directory for each row keeps the files of one row from being read in the next.
    TempDir root;
    plantFiles(root.path(), c.files);
    EXPECT_EQ(cgroupRoom(root.path()), c.room) << c.what;
  }
}

// The bound is the machine's memory unless a limit leaves the program less; the stand-in cgroup
// is read where a test names it.
TEST(MemoryBoundTest, ALimitTighterThanTheMachineBindsTheBound) {
  // The destructor sets 0 again, so the 16 GiB do not outlast this test even if it returns early.
  struct Machine {
    Machine() { setPhysicalMemoryBytesForTesting(16 * kGiB); }
    ~Machine() { setPhysicalMemoryBytesForTesting(0); }
  } machine;
  TempDir root;
  // Declared after the directory and so destroyed before it.
  ScopedEnvironment environment;
  environment.set("QUARN_TEST_CGROUP_ROOT", root.path().string());
  // With 4 GiB allowed and 1 GiB held, 3 GiB are left, less than the machine's 16. A limit of 64
  // GiB is wider than the machine, so the machine decides and byLimit is false. With 1 GiB allowed
  // and 2 GiB held the difference is negative, and the bound stops at 0.
  struct Case {
    int64_t limit;
    int64_t held;
    int64_t bytes;
    bool byLimit;
  } cases[] = {
      {4 * kGiB, kGiB, 3 * kGiB, true},
      {64 * kGiB, 0, 16 * kGiB, false},
      {kGiB, 2 * kGiB, 0, true},  // nothing left: nothing may be taken
  };
  for (const Case& c : cases) {
    // Planted again in the same root on each round, so memoryBound has to answer from the present
    // files and not from an earlier result.
    plantCgroupLimit(root.path(), c.limit, c.held);
    const MemoryBound bound = memoryBound();
    EXPECT_EQ(bound.bytes, c.bytes) << c.limit;
    EXPECT_EQ(bound.byLimit, c.byLimit) << c.limit;
    // A bound of 0 bytes is known too; it must not pass for having no bound.
    EXPECT_TRUE(bound.known());
  }
}

// RLIMIT_AS and RLIMIT_DATA leave the room between the limit and what is mapped already.
TEST(MemoryBoundTest, AResourceLimitLeavesTheRoomBeyondWhatIsMapped) {
  // The machine's own cgroup, whatever room it leaves, is not read.
  TempDir noCgroup;
  // The directory stays empty, and without cgroup files there is no cgroup room, so a bound set by
  // a limit can only come from the resource limit.
  ScopedEnvironment environment;
  environment.set("QUARN_TEST_CGROUP_ROOT", noCgroup.path().string());
  for (const int resource : {RLIMIT_AS, RLIMIT_DATA}) {
    const char* name = resource == RLIMIT_AS ? "RLIMIT_AS" : "RLIMIT_DATA";
    // The child answers in text: "ok", "skip: " with a reason, or the figures of a mismatch for
    // the failure message.
    const std::optional<std::string> result = runInChild([resource] {
      // Bytes counted against the limit under test: the status file gives kB, hence the factor
      // 1024. A missing line gives 0, which the check below turns into a skip.
      auto mapped = [resource] {
        std::ifstream status("/proc/self/status");
        const std::string key = resource == RLIMIT_AS ? "VmSize:" : "VmData:";
        for (std::string line; std::getline(status, line);) {
          // rfind from position 0 matches only at the start of the line; stoll passes over the
          // blanks and stops before " kB".
          if (line.rfind(key, 0) == 0) return int64_t(std::stoll(line.substr(key.size()))) * 1024;
        }
        return int64_t(0);
      };
      // Data mapped already, far more than the slack allowed below.
      const std::vector<char> held(size_t(16 * kMiB), 'x');
      const int64_t before = mapped();
      // The vector alone takes 16 MiB, so a smaller figure does not describe this process and
      // cannot be tested against.
      if (before < 16 * kMiB) return "skip: /proc/self/status tells " + std::to_string(before) + " mapped";
      // Only soft limits are set, under the hard ones whatever ran the tests left: this one 64 MiB
      // beyond what is mapped, the other as far as it goes, so that it binds nothing here.
      rlimit other{};
      const int otherResource = resource == RLIMIT_AS ? RLIMIT_DATA : RLIMIT_AS;
      if (::getrlimit(otherResource, &other) != 0) return std::string("skip: no limit to read");
      other.rlim_cur = other.rlim_max;
      rlimit set{};
      if (::setrlimit(otherResource, &other) != 0 || ::getrlimit(resource, &set) != 0) {
        return std::string("skip: no limit to set: ") + std::strerror(errno);
      }
      // The soft limit may not exceed the hard one, or setrlimit refuses it. With 100 MiB mapped
      // and a hard limit of 120 MiB the limit is 120 MiB, without a hard one 164 MiB.
      // RLIM_INFINITY is tested apart because as int64_t it would be negative and win the minimum.
      const int64_t limit = set.rlim_max == RLIM_INFINITY
                                ? before + 64 * kMiB
                                : std::min<int64_t>(before + 64 * kMiB, int64_t(set.rlim_max));
      set.rlim_cur = rlim_t(limit);
      if (::setrlimit(resource, &set) != 0) return std::string("skip: no limit to set: ") + std::strerror(errno);
      const std::optional<int64_t> room = resourceLimitRoom();
      // Far more than the 64 MiB left at most, so the resource limit must be what binds.
      setPhysicalMemoryBytesForTesting(16 * kGiB);
      const MemoryBound bound = memoryBound();
      const int64_t after = mapped();
      // The limit less what is mapped as each is read; reading the status maps a little, and the
      // allocator may give some back.
      auto fits = [&](int64_t bytes) {
        // With a limit of 164 MiB and 100 then 101 MiB mapped, anything from 59 to 68 MiB fits.
        return bytes <= limit - std::min(before, after) + 4 * kMiB &&
               bytes >= limit - std::max(before, after) - 4 * kMiB;
      };
      const std::string told = "limit " + std::to_string(limit) + ", mapped " + std::to_string(before) + " then " +
                               std::to_string(after) + ", room " + (room ? std::to_string(*room) : "none") +
                               ", bound " + std::to_string(bound.bytes) + (bound.byLimit ? " by the limit" : "");
      // Reading the vector here keeps it in use, and so mapped, until both rooms have been
      // measured.
      return room && fits(*room) && bound.byLimit && fits(bound.bytes) && held.back() == 'x' ? std::string("ok") : told;
    });
    // Where the test runner allows no limits or no child, or ends the child from outside, nothing is measured.
    const std::string end = lastChildEnd();
    // Any other way for the child to end without a result fails at the assertion below.
    if (!result && (end.rfind("no fork", 0) == 0 || end == "killed by signal 9")) GTEST_SKIP() << name << ": " << end;
    ASSERT_TRUE(result) << name << ": " << end;
    if (result->rfind("skip: ", 0) == 0) GTEST_SKIP() << name << ": " << result->substr(6);
    EXPECT_EQ(*result, "ok") << name;
  }
}
