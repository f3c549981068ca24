/*
 * Builds tree nodes one level at a time; loadChildren lists and hands over to adoptChildren, which
 * fills children_ at most once.
 */
#include "Project/FileTreeNode.h"

namespace quarn {

const std::vector<std::shared_ptr<FileTreeNode>>& FileTreeNode::loadChildren(const WorkspaceListing& listing) {
  if (children_) return *children_;
  // A file gets an empty list without touching the listing, and counts as loaded from then on.
  return adoptChildren(isDirectory ? listing.children(url) : std::vector<DirectoryEntry>{});
}

const std::vector<std::shared_ptr<FileTreeNode>>& FileTreeNode::adoptChildren(std::vector<DirectoryEntry> entries) {
  if (children_) return *children_;
  std::vector<std::shared_ptr<FileTreeNode>> loaded;
  loaded.reserve(entries.size());
  for (DirectoryEntry& entry : entries) {
    loaded.push_back(std::make_shared<FileTreeNode>(std::move(entry.url), entry.isDirectory));
  }
  children_ = std::move(loaded);
  return *children_;
}

}  // namespace quarn
