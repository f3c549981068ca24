#include "ui/Dock/Panels/WorkspaceTreeModel.h"

#include <QFileInfo>
#include <QPointer>

#include "Remote/RemoteURL.h"
#include "platform/Dispatch.h"

namespace quarn {

WorkspaceTreeModel::WorkspaceTreeModel(QObject* parent) : ParentLinkedTreeModel<FileTreeNode>(parent) {
  begin({}, false);
}

void WorkspaceTreeModel::begin(const std::filesystem::path& rootURL, bool remote) {
  beginResetModel();
  ++generation_;
  rootNode_ = std::make_shared<FileTreeNode>(rootURL, true);
  listing_.reset();
  remote_ = remote;
  loading_.clear();
  icons_.clear();
  forgetLocations();
  endResetModel();
}

void WorkspaceTreeModel::show(const std::filesystem::path& rootURL, std::shared_ptr<const DirectoryLister> lister,
                              bool showHidden) {
  if (lister) {
    WorkspaceListing listing;
    listing.lister = std::move(lister);
    listing.visibility.showsHidden = showHidden;
    show(rootURL, std::move(listing), true);
    return;
  }
  // A host's folder without its agent's lister cannot be listed: its URL is never a local path.
  if (RemoteURL::components(rootURL)) {
    begin(rootURL, true);
    return;
  }
  begin(rootURL, false);
  QPointer<WorkspaceTreeModel> model(this);
  const uint64_t generation = generation_;
  GlobalQueue::async([model, generation, rootURL, showHidden] {
    WorkspaceListing listing = WorkspaceListing::local(rootURL);
    listing.visibility.showsHidden = showHidden;
    MainQueue::async([model, generation, listing = std::move(listing)] {
      if (!model || model->generation_ != generation) return;
      model->setListing(listing);
      if (model->onArrival) model->onArrival();
    });
  });
}

void WorkspaceTreeModel::show(const std::filesystem::path& rootURL, WorkspaceListing listing, bool remote) {
  begin(rootURL, remote);
  setListing(std::move(listing));
}

void WorkspaceTreeModel::setListing(WorkspaceListing listing) {
  listing_ = std::move(listing);
  loadChildren({});
}

void WorkspaceTreeModel::loadChildren(const QModelIndex& folder) {
  FileTreeNode* node = this->node(folder);
  if (!listing_ || !node || !node->isDirectory || node->children() || loading_.contains(node)) return;
  remember(folder);
  if (!remote_) {
    adopt(node, listing_->children(node->url));
    return;
  }
  loading_.insert(node);
  QPointer<WorkspaceTreeModel> model(this);
  GlobalQueue::async([model, generation = generation_, listing = *listing_, node, url = node->url] {
    std::vector<DirectoryEntry> entries = listing.children(url);
    MainQueue::async([model, generation, node, entries = std::move(entries)]() mutable {
      // The node belongs to the tree of its generation, which is still shown.
      if (!model || model->generation_ != generation) return;
      model->loading_.erase(node);
      model->adopt(node, std::move(entries));
      if (model->onArrival) model->onArrival();
    });
  });
}

void WorkspaceTreeModel::adopt(FileTreeNode* folder, std::vector<DirectoryEntry> entries) {
  if (entries.empty()) {
    folder->adoptChildren({});
    return;
  }
  beginInsertRows(indexOf(folder), 0, int(entries.size()) - 1);
  folder->adoptChildren(std::move(entries));
  endInsertRows();
}

bool WorkspaceTreeModel::hasChildren(const QModelIndex& parent) const {
  // A folder shows its triangle before it is listed, and when it turns out empty.
  const FileTreeNode* of = node(parent);
  return of && of->isDirectory;
}

bool WorkspaceTreeModel::canFetchMore(const QModelIndex& parent) const {
  const FileTreeNode* of = node(parent);
  return listing_ && of && of->isDirectory && !of->children() && !loading_.contains(of);
}

void WorkspaceTreeModel::fetchMore(const QModelIndex& parent) { loadChildren(parent); }

size_t WorkspaceTreeModel::childCount(const FileTreeNode* parent) const {
  return parent && parent->children() ? parent->children()->size() : 0;
}

FileTreeNode* WorkspaceTreeModel::child(const FileTreeNode* parent, size_t row) const {
  if (!parent || !parent->children() || row >= parent->children()->size()) return nullptr;
  return (*parent->children())[row].get();
}

QVariant WorkspaceTreeModel::data(const QModelIndex& index, int role) const {
  const FileTreeNode* item = index.isValid() ? node(index) : nullptr;
  if (!item) return {};
  switch (role) {
    case Qt::DisplayRole: {
      // An entry on a host is an ssh URL: its name shows as the host names it, not percent-encoded.
      std::string name = item->url.filename().string();
      if (remote_) name = RemoteURL::decodedPath(name).value_or(std::move(name));
      return QString::fromStdString(name);
    }
    case Qt::DecorationRole: return icon(item);
    default: return {};
  }
}

Qt::ItemFlags WorkspaceTreeModel::flags(const QModelIndex& index) const {
  return index.isValid() ? Qt::ItemIsEnabled | Qt::ItemIsSelectable : Qt::NoItemFlags;
}

QIcon WorkspaceTreeModel::icon(const FileTreeNode* node) const {
  // A remote path means nothing here: looking it up on this machine would be wrong and may block.
  if (remote_) {
    return iconProvider_.icon(node->isDirectory ? QAbstractFileIconProvider::Folder : QAbstractFileIconProvider::File);
  }
  auto found = icons_.find(node);
  if (found != icons_.end()) return found->second;
  // Looked up once per row: the provider may read the start of the file to know its type.
  QIcon icon = iconProvider_.icon(QFileInfo(QString::fromStdString(node->url.string())));
  icons_.emplace(node, icon);
  return icon;
}

}  // namespace quarn
