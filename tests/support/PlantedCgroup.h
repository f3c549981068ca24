#pragma once
// Cgroup files planted below a folder that stands in for "/" (QUARN_TEST_CGROUP_ROOT), as the
// program reads them: /proc/self/cgroup, /proc/self/mountinfo and the cgroup folders.
#include <cstdint>
#include <filesystem>
#include <map>
#include <string>

namespace quarn::test {

// Each file below the root, by its path from "/", with its content.
void plantFiles(const std::filesystem::path& root, const std::map<std::string, std::string>& files);

// A program in the version 2 cgroup /user.slice/app.scope, whose slice has the memory limit and
// holds `held` bytes besides page cache the kernel takes back.
void plantCgroupLimit(const std::filesystem::path& root, int64_t limit, int64_t held = 0);

}  // namespace quarn::test
