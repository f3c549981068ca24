#pragma once
// Listing a folder through one interface, so that the same callers serve local and remote
// folders. A lister returns what the file system returns: hidden entries included, in its order;
// filtering and sorting belong to the callers.
#include <filesystem>
#include <vector>

namespace quarn {

struct DirectoryEntry {
  std::filesystem::path url;
  bool isDirectory = false;
  friend bool operator==(const DirectoryEntry&, const DirectoryEntry&) = default;
};

class DirectoryLister {
 public:
  virtual ~DirectoryLister() = default;
  // Never throws: a folder that cannot be listed gives an empty list.
  virtual std::vector<DirectoryEntry> entries(const std::filesystem::path& in) const = 0;
};

}  // namespace quarn
