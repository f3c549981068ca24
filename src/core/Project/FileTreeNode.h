#pragma once
// The workspace folder as a tree that lists a folder only when it is first expanded. Children are
// never refreshed: a changed folder shows in a tree rebuilt from a new root node.
#include <filesystem>
#include <memory>
#include <optional>
#include <vector>

#include "Project/WorkspaceListing.h"

namespace quarn {

class FileTreeNode {
 public:
  FileTreeNode(std::filesystem::path url, bool isDirectory) : url(std::move(url)), isDirectory(isDirectory) {}

  const std::filesystem::path url;
  const bool isDirectory;

  // None until loaded; then the sorted, visible children (empty for a file).
  const std::optional<std::vector<std::shared_ptr<FileTreeNode>>>& children() const { return children_; }
  // Lists the folder on first use through the listing; later calls return what was loaded.
  const std::vector<std::shared_ptr<FileTreeNode>>& loadChildren(const WorkspaceListing& listing);
  // Keeps entries listed elsewhere (off the interface thread, in the listing's display order) as the
  // children, unless children are loaded already; returns what the node holds.
  const std::vector<std::shared_ptr<FileTreeNode>>& adoptChildren(std::vector<DirectoryEntry> entries);

 private:
  std::optional<std::vector<std::shared_ptr<FileTreeNode>>> children_;
};

}  // namespace quarn
