/*
 * Shows a folder as a tree over a lazily filled model, and turns double-clicks into opening files
 * or toggling folders. reload() hands the root, the lister and the hidden-names setting to the
 * model, which starts a new tree. A reveal walks down from the root one name at a time; at a
 * folder with no rows yet it leaves its target in pendingReveal_, and the model's onArrival starts
 * the walk again from the top.
 */
#include "ui/Dock/Panels/WorkspaceContentViewController.h"

#include <QTreeView>
#include <algorithm>

#include "ui/Dock/Panels/PanelTreeView.h"
#include "ui/Dock/Panels/WorkspaceTreeModel.h"

namespace quarn {

WorkspaceContentViewController::WorkspaceContentViewController(std::filesystem::path rootURL,
                                                               std::shared_ptr<const DirectoryLister> lister,
                                                               QWidget* parent)
    : QWidget(parent), rootURL(std::move(rootURL)), lister(std::move(lister)) {
  model_ = new WorkspaceTreeModel(this);
  model_->onArrival = [this] {
    if (!pendingReveal_) return;
    // A copy, because reveal() takes its URL by reference and resets pendingReveal_ before using
    // it.
    const std::filesystem::path url = *pendingReveal_;
    reveal(url);
  };

  outlineView_ = makePanelTreeView(model_, QSize(16, 16), Qt::ElideMiddle, this);
  outlineView_->setIndentation(kIndentation);
  connect(outlineView_, &QTreeView::doubleClicked, this, &WorkspaceContentViewController::rowDoubleClicked);
  reload();
}

const std::optional<WorkspaceListing>& WorkspaceContentViewController::listing() const { return model_->listing(); }

const std::shared_ptr<FileTreeNode>& WorkspaceContentViewController::rootNode() const { return model_->rootNode(); }

void WorkspaceContentViewController::reload() {
  // A reveal still waiting belongs to the old tree; kept, it would resume at the new tree's first
  // arrival.
  pendingReveal_.reset();
  model_->show(rootURL, lister, showHidden);
}

void WorkspaceContentViewController::rowDoubleClicked(const QModelIndex& index) {
  // The model takes an invalid index for the root, as its loadChildren({}) shows, so one is turned
  // away before the lookup.
  const FileTreeNode* item = index.isValid() ? model_->node(index) : nullptr;
  if (!item) return;
  if (!item->isDirectory) {
    if (onOpenFile) onOpenFile(item->url);
  } else if (outlineView_->isExpanded(index)) {
    outlineView_->collapse(index);
  } else {
    outlineView_->expand(index);
  }
}

std::optional<std::vector<std::string>> WorkspaceContentViewController::relativeComponents(
    const std::filesystem::path& root, const std::filesystem::path& target) {
  // Root "/a/b/" gives "/", "a", "b", the empty part after the last slash being dropped, so
  // "/a/b/c/d.txt" leaves "c", "d.txt". Whole names are compared: "/a/bc/d" is not below "/a/b".
  auto components = [](const std::filesystem::path& path) {
    std::vector<std::string> parts;
    for (const std::filesystem::path& part : path.lexically_normal()) {
      if (!part.empty() && part != ".") parts.push_back(part.string());
    }
    return parts;
  };
  const std::vector<std::string> base = components(root);
  std::vector<std::string> full = components(target);
  if (full.size() <= base.size() || !std::equal(base.begin(), base.end(), full.begin())) return std::nullopt;
  return std::vector<std::string>(full.begin() + std::ptrdiff_t(base.size()), full.end());
}

void WorkspaceContentViewController::reveal(const std::filesystem::path& url) {
  pendingReveal_.reset();
  const std::optional<std::vector<std::string>> components = relativeComponents(rootURL, url);
  if (!components) return;
  FileTreeNode* current = model_->rootNode().get();
  QModelIndex currentIndex;
  for (const std::string& component : *components) {
    // A local folder has its rows when this returns; a remote one only starts loading, and the
    // check below ends the walk until they arrive.
    model_->loadChildren(currentIndex);
    if (!current->children()) {
      // Not listed yet: the listing or the remote folder is on its way.
      pendingReveal_ = url;
      return;
    }
    const auto& children = *current->children();
    auto found = std::find_if(children.begin(), children.end(),
                              [&](const auto& child) { return child->url.filename().string() == component; });
    if (found == children.end()) return;
    // The root has no row of its own to expand.
    if (current != model_->rootNode().get()) outlineView_->expand(currentIndex);
    const QModelIndex childIndex = model_->index(int(found - children.begin()), 0, currentIndex);
    if ((*found)->isDirectory) outlineView_->expand(childIndex);
    current = found->get();
    currentIndex = childIndex;
  }
  if (!currentIndex.isValid()) return;
  outlineView_->selectionModel()->setCurrentIndex(currentIndex, QItemSelectionModel::ClearAndSelect);
  outlineView_->scrollTo(currentIndex);
}

}  // namespace quarn
