#pragma once
// A one-column tree model over nodes that hold their children but not their parent (folders of the
// workspace, symbols of an outline). An index carries its parent node, and the place (parent and
// row) of every node whose children were asked for is remembered, so an index's parent costs one
// lookup and nothing is walked or copied however large a folder or an outline is. Rows never move
// while a tree is shown; a new tree is a model reset, which forgets the places.
#include <QAbstractItemModel>
#include <cstddef>
#include <unordered_map>

namespace quarn {

template <class Node>
class ParentLinkedTreeModel : public QAbstractItemModel {
 public:
  using QAbstractItemModel::QAbstractItemModel;

  // The node of an index; the invisible root for an invalid one.
  Node* node(const QModelIndex& index) const {
    if (!index.isValid()) return root();
    return child(static_cast<Node*>(const_cast<void*>(index.constInternalPointer())), size_t(index.row()));
  }

  // The index of a node whose parent's children were asked for (or the root's children).
  QModelIndex indexOf(const Node* node) const {
    if (node == root()) return {};
    auto found = locations_.find(node);
    return found == locations_.end() ? QModelIndex() : createIndex(found->second.row, 0, found->second.parent);
  }

  QModelIndex index(int row, int column, const QModelIndex& parent = {}) const override {
    if (column != 0 || row < 0 || parent.column() > 0) return {};
    Node* of = node(parent);
    if (size_t(row) >= childCount(of)) return {};
    remember(parent);
    return createIndex(row, 0, of);
  }

  QModelIndex parent(const QModelIndex& child) const override {
    if (!child.isValid()) return {};
    return indexOf(static_cast<const Node*>(child.constInternalPointer()));
  }

  int rowCount(const QModelIndex& parent = {}) const override {
    return parent.column() > 0 ? 0 : int(childCount(node(parent)));
  }
  int columnCount(const QModelIndex& = {}) const override { return 1; }

 protected:
  virtual Node* root() const = 0;
  // The children known now.
  virtual size_t childCount(const Node* parent) const = 0;
  virtual Node* child(const Node* parent, size_t row) const = 0;

  // Keeps where the index's node sits, so that its children find their parent.
  void remember(const QModelIndex& index) const {
    if (!index.isValid()) return;
    locations_.try_emplace(node(index),
                           Location{static_cast<Node*>(const_cast<void*>(index.constInternalPointer())), index.row()});
  }
  void forgetLocations() { locations_.clear(); }

 private:
  struct Location {
    Node* parent;
    int row;
  };
  mutable std::unordered_map<const Node*, Location> locations_;
};

}  // namespace quarn
