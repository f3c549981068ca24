#pragma once
// What happened to a file between two looks at it, judged from its identity alone.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string_view>

namespace quarn {

// Where a path leads: the device and inode say which file it is, size and modification time
// whether it changed.
struct WatchedFileIdentity {
  uint64_t dev = 0;  // dev_t is 64 bits wide on Linux
  uint64_t ino = 0;
  int64_t size = 0;
  int64_t mtimeSeconds = 0;
  int64_t mtimeNanoseconds = 0;

  friend bool operator==(const WatchedFileIdentity&, const WatchedFileIdentity&) = default;

  // The identity of the file the path leads to (symbolic links followed); empty when the path
  // cannot be examined for any reason.
  static std::optional<WatchedFileIdentity> of(const std::filesystem::path& path);
};

namespace FileChangeClassifier {

enum class Verdict { unchanged, appeared, deleted, replaced, modified };

std::string_view toString(Verdict verdict);

// An absent identity means the path could not be examined then.
Verdict classify(const std::optional<WatchedFileIdentity>& previous, const std::optional<WatchedFileIdentity>& current);

}  // namespace FileChangeClassifier

}  // namespace quarn
