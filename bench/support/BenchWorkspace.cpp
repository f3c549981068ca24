/*
 * Builds two folder layouts of empty files, a tree and a flat folder, scaled by the benchmark
 * size. The entry or folder count is part of each name, so every scale keeps its own copy. A
 * function-local static holds each path, so later calls in the process return it without looking
 * at the disk.
 */
#include "support/BenchWorkspace.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <string>

#include "support/BenchFiles.h"

namespace quarn::bench {

namespace {

constexpr uint64_t kFullFolders = 2000;
constexpr uint64_t kFilesPerFolder = 25;
constexpr uint64_t kTopFolders = 40;
constexpr uint64_t kFullFlatEntries = 100'000;

uint64_t folderCount() {
  // Multiplying before dividing keeps the fraction: 256 MiB gives 500 folders. The lower bound of
  // 80 leaves each of the 40 top folders at least one component folder.
  const uint64_t scaled = kFullFolders * benchBytes() / (uint64_t(1) << 30);
  return std::clamp<uint64_t>(scaled, 2 * kTopFolders, kFullFolders);
}

void touch(const std::filesystem::path& file) {
  const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd >= 0) ::close(fd);
}

}  // namespace

const std::filesystem::path& workspaceTree() {
  static const std::filesystem::path path = [] {
    const uint64_t folders = folderCount();
    return generatedFile("workspace-" + std::to_string(folders), [&](const std::filesystem::path& partial) {
      static const char* const kKinds[] = {".cpp", ".h", ".md", ".json", ".log"};
      for (uint64_t folder = 0; folder < folders; ++folder) {
        const uint64_t top = folder % kTopFolders;
        std::filesystem::path dir = partial / ("module" + std::to_string(top));
        // The first 40 folders are the top ones, which hold files too. Folder 85 becomes
        // module5/component2.
        if (folder >= kTopFolders) dir /= "component" + std::to_string(folder / kTopFolders);
        std::filesystem::create_directories(dir);
        for (uint64_t file = 0; file < kFilesPerFolder; ++file) {
          touch(dir / ("source_" + std::to_string(file) + kKinds[file % 5]));
        }
      }
    });
  }();
  return path;
}

uint64_t flatFolderEntries() {
  // At 256 MiB this gives 25,000 entries; small sizes stop at 1,000.
  const uint64_t scaled = kFullFlatEntries * benchBytes() / (uint64_t(1) << 30);
  return std::clamp<uint64_t>(scaled, 1000, kFullFlatEntries);
}

const std::filesystem::path& flatFolder() {
  static const std::filesystem::path path = [] {
    const uint64_t entries = flatFolderEntries();
    return generatedFile("flat-folder-" + std::to_string(entries), [&](const std::filesystem::path& partial) {
      // Opening a file does not create its parent, so the folder must come first.
      std::filesystem::create_directories(partial);
      for (uint64_t entry = 0; entry < entries; ++entry) touch(partial / ("entry_" + std::to_string(entry) + ".txt"));
    });
  }();
  return path;
}

}  // namespace quarn::bench
