#pragma once
// The workspace folder as a tree: folders expand in place (listed the first time), a double-click
// opens a file or toggles a folder, and a file inside the folder can be revealed. A local folder
// hides what its root ".gitignore" names; a remote one (a lister given) has no ignore rules. Names
// beginning with "." show only with showHidden. Main thread only.
#include <QWidget>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Project/FileTreeNode.h"
#include "Project/WorkspaceListing.h"

class QTreeView;

namespace quarn {

class WorkspaceTreeModel;

class WorkspaceContentViewController final : public QWidget {
  Q_OBJECT

 public:
  static constexpr int kIndentation = 14;

  // No lister: a folder on this machine.
  WorkspaceContentViewController(std::filesystem::path rootURL, std::shared_ptr<const DirectoryLister> lister = nullptr,
                                 QWidget* parent = nullptr);

  // What reload() shows; set them, then call reload().
  std::filesystem::path rootURL;
  std::shared_ptr<const DirectoryLister> lister;
  bool showHidden = false;

  std::function<void(const std::filesystem::path&)> onOpenFile;

  // A new tree over rootURL: every listed folder and expansion is dropped, the ignore file read
  // again.
  void reload();
  // Expands the folders down to the URL, selects its row alone and scrolls to it. Nothing for a URL
  // outside the folder, the folder itself, or a name the listing does not show. Over a remote
  // folder (or before a local root's ignore file is read) it goes on as the folders arrive.
  void reveal(const std::filesystem::path& url);
  // The double-click: a file opens, a folder toggles.
  void rowDoubleClicked(const QModelIndex& index);

  // The URL's path components below the root; none for the root itself or outside it.
  static std::optional<std::vector<std::string>> relativeComponents(const std::filesystem::path& root,
                                                                    const std::filesystem::path& target);

  // None until a local root's ignore file has been read.
  const std::optional<WorkspaceListing>& listing() const;
  const std::shared_ptr<FileTreeNode>& rootNode() const;
  QTreeView* outlineView() const { return outlineView_; }
  WorkspaceTreeModel* model() const { return model_; }

 private:
  QTreeView* outlineView_ = nullptr;
  WorkspaceTreeModel* model_ = nullptr;
  std::optional<std::filesystem::path> pendingReveal_;
};

}  // namespace quarn
