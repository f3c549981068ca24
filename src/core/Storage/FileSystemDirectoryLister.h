#pragma once
// The local file system's folders. A symbolic link is never a folder here, wherever it points:
// callers that walk trees must not follow links into loops or out of the tree they were given.
#include "Storage/DirectoryLister.h"

namespace quarn {

struct FileSystemDirectoryLister final : DirectoryLister {
  std::vector<DirectoryEntry> entries(const std::filesystem::path& in) const override;
};

}  // namespace quarn
