#pragma once
#include <filesystem>
#include <optional>

namespace quarn {

// Whether, and why not, a file can be written.
enum class FileWritability : int {
  writable = 0,
  immutable = 1,       // the immutable attribute is set
  readOnlyVolume = 2,  // mounted read-only
  noWriteAccess = 3,   // the process lacks write permission, or the file only takes appends
  unknown = 4,         // no path, or no file at it
};

FileWritability fileWritability(const std::optional<std::filesystem::path>& url);

}  // namespace quarn
