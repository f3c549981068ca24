#pragma once
// The workspace folder as a lazy tree model: a folder is listed the first time it is expanded and
// kept until the tree is shown anew. A local folder is listed at once, on the interface thread; a
// remote one on the pool, its rows inserted when the answer arrives, and an answer for a tree shown
// before the current one is dropped. The root's ignore file is read on the pool too (at most
// WorkspaceListing::kMaxIgnoreFileBytes), so a huge one or a slow disk never holds the interface;
// the tree is empty until it has been read. Main thread only.
#include <QFileIconProvider>
#include <QIcon>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <unordered_map>
#include <unordered_set>

#include "Project/FileTreeNode.h"
#include "Project/WorkspaceListing.h"
#include "ui/Dock/Panels/ParentLinkedTreeModel.h"

namespace quarn {

class WorkspaceTreeModel final : public ParentLinkedTreeModel<FileTreeNode> {
 public:
  explicit WorkspaceTreeModel(QObject* parent = nullptr);

  // A new tree over the folder. With a lister it is remote: no ignore rules, listed on the pool.
  // Without, the local file system's, with the rules of the root's ".gitignore", read on the pool.
  void show(const std::filesystem::path& rootURL, std::shared_ptr<const DirectoryLister> lister, bool showHidden);
  // A new tree listed through the given listing from now on.
  void show(const std::filesystem::path& rootURL, WorkspaceListing listing, bool remote);

  // None until a local root's ignore file has been read.
  const std::optional<WorkspaceListing>& listing() const { return listing_; }
  const std::shared_ptr<FileTreeNode>& rootNode() const { return rootNode_; }
  bool isRemote() const { return remote_; }
  // Changes with every new tree.
  uint64_t generation() const { return generation_; }

  // Lists the folder's children: at once for a local tree, on the pool for a remote one. Nothing
  // when they are loaded or on their way, or before the listing is known.
  void loadChildren(const QModelIndex& folder);
  bool isLoading(const FileTreeNode* folder) const { return loading_.contains(folder); }
  // After something arrived from the pool: the listing (with the root's rows) or a folder's rows.
  std::function<void()> onArrival;

  bool hasChildren(const QModelIndex& parent = {}) const override;
  bool canFetchMore(const QModelIndex& parent) const override;
  void fetchMore(const QModelIndex& parent) override;
  QVariant data(const QModelIndex& index, int role) const override;
  Qt::ItemFlags flags(const QModelIndex& index) const override;

 protected:
  FileTreeNode* root() const override { return rootNode_.get(); }
  size_t childCount(const FileTreeNode* parent) const override;
  FileTreeNode* child(const FileTreeNode* parent, size_t row) const override;

 private:
  void begin(const std::filesystem::path& rootURL, bool remote);
  void setListing(WorkspaceListing listing);
  void adopt(FileTreeNode* folder, std::vector<DirectoryEntry> entries);
  QIcon icon(const FileTreeNode* node) const;

  std::shared_ptr<FileTreeNode> rootNode_;
  std::optional<WorkspaceListing> listing_;
  bool remote_ = false;
  uint64_t generation_ = 0;
  std::unordered_set<const FileTreeNode*> loading_;
  QFileIconProvider iconProvider_;
  mutable std::unordered_map<const FileTreeNode*, QIcon> icons_;
};

}  // namespace quarn
