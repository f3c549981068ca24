/*
 * Works out how many bytes the process can still take. memoryBound starts from the physical memory
 * and lowers it to the room left by cgroup limits and then by resource limits; either step gives
 * nothing when it finds no limit. For cgroups, the program's own path and the mount point are read
 * from proc, then joined into a folder whose limit, and those of its parents up to the mount, are
 * compared. Nothing is cached, so each call reads the current figures.
 */
#include "platform/MemoryBound.h"

#include <sys/resource.h>

#include <algorithm>
#include <charconv>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "platform/PhysicalMemory.h"

namespace quarn {

namespace fs = std::filesystem;

namespace {

// The whole text has to be a number, apart from trailing blanks and newlines: "4096\n" gives 4096,
// while "max", an empty text or a value too large for 64 bits gives nothing.
std::optional<int64_t> number(std::string_view text) {
  while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) text.remove_suffix(1);
  int64_t value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

// The first line of a small file; empty when it cannot be read.
std::string firstLine(const fs::path& file) {
  std::ifstream in(file);
  std::string line;
  std::getline(in, line);
  return line;
}

std::vector<std::string> lines(const fs::path& file) {
  std::ifstream in(file);
  std::vector<std::string> all;
  for (std::string line; std::getline(in, line);) all.push_back(std::move(line));
  return all;
}

std::vector<std::string> words(const std::string& line) {
  std::istringstream in(line);
  std::vector<std::string> all;
  for (std::string word; in >> word;) all.push_back(std::move(word));
  return all;
}

// Compares whole items between commas, so "cpu" is not found in "cpuset,memory".
bool listed(const std::string& list, std::string_view name) {
  std::istringstream in(list);
  for (std::string item; std::getline(in, item, ',');) {
    if (item == name) return true;
  }
  return false;
}

// A field of mountinfo, whose blanks and backslashes are written as octal escapes ("\040").
std::string unescaped(const std::string& field) {
  std::string text;
  for (size_t i = 0; i < field.size(); ++i) {
    if (field[i] == '\\' && i + 3 < field.size()) {
      int value = 0;
      // All three digits must be used up, or the backslash is kept as it stands. "\040" gives 32,
      // a blank; i then skips the digits and the loop's own step passes the backslash.
      if (std::from_chars(field.data() + i + 1, field.data() + i + 4, value, 8).ptr == field.data() + i + 4) {
        text.push_back(char(value));
        i += 3;
        continue;
      }
    }
    text.push_back(field[i]);
  }
  return text;
}

// One version of cgroups: where the program's cgroup is, and the names of its files.
struct Hierarchy {
  const char* limitFile;
  const char* usageFile;
  // In memory.stat: the page cache, active or not, which the kernel takes back before it kills.
  const char* inactiveFileKey;
  const char* activeFileKey;
  // The program's, from /proc/self/cgroup.
  std::optional<std::string> cgroup;
  // Its root in the hierarchy, and where it is mounted.
  std::optional<std::pair<std::string, std::string>> mount;
};

// The room under the limit set on the cgroup folder, if any.
std::optional<int64_t> roomIn(const fs::path& folder, const Hierarchy& hierarchy) {
  const std::optional<int64_t> limit = number(firstLine(folder / hierarchy.limitFile));
  if (!limit) return std::nullopt;  // "max", or no such file at this level
  int64_t held = number(firstLine(folder / hierarchy.usageFile)).value_or(0);
  for (const std::string& line : lines(folder / "memory.stat")) {
    const std::vector<std::string> fields = words(line);
    if (fields.size() == 2 && (fields[0] == hierarchy.inactiveFileKey || fields[0] == hierarchy.activeFileKey)) {
      held -= number(fields[1]).value_or(0);
    }
  }
  // With a limit of 1000, a usage of 900 and 300 + 100 of page cache, 500 is held and 500 is left.
  // Usage and cache are read at different moments, so their difference can fall below zero; the
  // clamp keeps the room from exceeding the limit. The room itself is negative when more is held
  // than allowed.
  return *limit - std::max<int64_t>(held, 0);
}

// /proc/self/status's value of the key, in bytes.
int64_t statusBytes(std::string_view key) {
  for (const std::string& line : lines("/proc/self/status")) {
    if (line.rfind(key, 0) != 0) continue;
    const std::vector<std::string> fields = words(line.substr(key.size()));
    // The value is in kB: "VmSize: 2048 kB" gives 2097152. A missing key counts as 0 used.
    if (!fields.empty()) return number(fields[0]).value_or(0) * 1024;
  }
  return 0;
}

}  // namespace

std::optional<int64_t> cgroupRoom(const fs::path& root) {
  Hierarchy unified{"memory.max", "memory.current", "inactive_file", "active_file", {}, {}};
  Hierarchy memory{"memory.limit_in_bytes",
                   "memory.usage_in_bytes",
                   "total_inactive_file",
                   "total_active_file",
                   {},
                   {}};
  for (const std::string& line : lines(root / "proc/self/cgroup")) {
    const size_t first = line.find(':');
    // A line reads id:controllers:path. Only the first two colons split it, since the path may
    // hold colons too: "5:cpu,memory:/a" gives "cpu,memory" and "/a".
    const size_t second = first == std::string::npos ? first : line.find(':', first + 1);
    if (second == std::string::npos) continue;
    const std::string controllers = line.substr(first + 1, second - first - 1);
    const std::string path = line.substr(second + 1);
    if (line.compare(0, first, "0") == 0 && controllers.empty()) unified.cgroup = path;
    if (listed(controllers, "memory")) memory.cgroup = path;
  }
  for (const std::string& line : lines(root / "proc/self/mountinfo")) {
    const std::vector<std::string> fields = words(line);
    // The number of optional fields before "-" varies, so the type and the options are found by
    // counting from it, while the root and the mount point have fixed places at the front.
    const auto separator = std::find(fields.begin(), fields.end(), "-");
    if (fields.size() < 5 || separator == fields.end() || fields.end() - separator < 4) continue;
    const std::string& type = separator[1];
    const std::string& options = separator[3];
    auto mount = std::make_pair(unescaped(fields[3]), unescaped(fields[4]));
    if (type == "cgroup2" && !unified.mount) unified.mount = mount;
    if (type == "cgroup" && listed(options, "memory") && !memory.mount) memory.mount = mount;
  }

  std::optional<int64_t> room;
  for (const Hierarchy& hierarchy : {unified, memory}) {
    if (!hierarchy.cgroup || !hierarchy.mount) continue;
    // The cgroup's path below the mount's root; one outside it (another namespace's) is not seen.
    const fs::path cgroup(*hierarchy.cgroup);
    // Checked before normalizing, which would turn "/../a" into "/a" and make an outside cgroup
    // look like one below the mount.
    if (std::find(cgroup.begin(), cgroup.end(), "..") != cgroup.end()) continue;
    // With a mount root of "/box" and a cgroup of "/box/app" this is "app"; when both are the same
    // it is ".".
    const fs::path below =
        cgroup.lexically_normal().lexically_relative(fs::path(hierarchy.mount->first).lexically_normal());
    if (below.empty() || *below.begin() == "..") continue;
    // The leading slash is dropped because joining an absolute path would discard root.
    const fs::path top = (root / fs::path(hierarchy.mount->second).relative_path()).lexically_normal();
    // Each cgroup above the program's bounds it as well.
    for (fs::path folder = below == "." ? top : (top / below).lexically_normal();; folder = folder.parent_path()) {
      if (const std::optional<int64_t> here = roomIn(folder, hierarchy)) room = std::min(room.value_or(*here), *here);
      // The mount's own folder is read before stopping. The other two tests end the walk at the
      // file system's root, whose parent is itself.
      if (folder == top || !folder.has_relative_path() || !folder.has_filename()) break;
    }
  }
  return room;
}

std::optional<int64_t> resourceLimitRoom() {
  std::optional<int64_t> room;
  const struct {
    int resource;
    std::string_view used;
  } limits[] = {{RLIMIT_AS, "VmSize:"}, {RLIMIT_DATA, "VmData:"}};
  for (const auto& limit : limits) {
    rlimit set{};
    if (::getrlimit(limit.resource, &set) != 0 || set.rlim_cur == RLIM_INFINITY) continue;
    // rlim_t is unsigned, so a larger value would turn negative in the conversion.
    const int64_t cap = set.rlim_cur > rlim_t(INT64_MAX) ? INT64_MAX : int64_t(set.rlim_cur);
    const int64_t here = cap - statusBytes(limit.used);
    room = std::min(room.value_or(here), here);
  }
  return room;
}

MemoryBound memoryBound() {
  MemoryBound bound{physicalMemoryBytes(), false};
  auto tighten = [&bound](std::optional<int64_t> room) {
    if (!room) return;
    const int64_t left = std::max<int64_t>(*room, 0);
    // The bound only ever goes down, unless it was unknown. With 8 GiB of memory, 2 GiB of cgroup
    // room and 3 GiB under the resource limits, the result is 2 GiB. Overdrawn room counts as 0.
    if (!bound.known() || left < bound.bytes) bound = {left, true};
  };
  // Moves only the cgroup lookup to another root; the resource limits are still those of the
  // running process.
  const char* standIn = std::getenv("QUARN_TEST_CGROUP_ROOT");
  tighten(cgroupRoom(standIn && *standIn ? fs::path(standIn) : fs::path("/")));
  tighten(resourceLimitRoom());
  return bound;
}

}  // namespace quarn
