/*
 * Writes a small tree of kernel-style files under a test's root folder, creating parent folders as
 * needed.
 */
#include "support/PlantedCgroup.h"

#include "support/TestFiles.h"

namespace quarn::test {

void plantFiles(const std::filesystem::path& root, const std::map<std::string, std::string>& files) {
  for (const auto& [path, content] : files) {
    // Dropping the leading slash matters: joining an absolute path would replace the root and
    // write to the real /proc or /sys.
    const std::filesystem::path file = root / std::filesystem::path(path).relative_path();
    std::filesystem::create_directories(file.parent_path());
    writeFile(file, content);
  }
}

// The program's own group has no limit, so the limit is found only by looking at its parent. The
// usage includes 12288 bytes of page cache, 8192 active and 4096 inactive: with 1000 held,
// memory.current says 13288, and taking off the cache leaves 1000.
void plantCgroupLimit(const std::filesystem::path& root, int64_t limit, int64_t held) {
  plantFiles(root, {
                       {"/proc/self/cgroup", "0::/user.slice/app.scope\n"},
                       {"/proc/self/mountinfo", "30 25 0:26 / /sys/fs/cgroup rw,nosuid - cgroup2 cgroup2 rw\n"},
                       {"/sys/fs/cgroup/user.slice/app.scope/memory.max", "max\n"},
                       {"/sys/fs/cgroup/user.slice/memory.max", std::to_string(limit) + "\n"},
                       {"/sys/fs/cgroup/user.slice/memory.current", std::to_string(held + 12288) + "\n"},
                       {"/sys/fs/cgroup/user.slice/memory.stat", "anon 1\nfile 12288\nactive_file 8192\ninactive_file 4096\n"},
                   });
}

}  // namespace quarn::test
