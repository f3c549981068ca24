#pragma once
// The symbols of the current document as a tree: each row a symbol's label in the editor font with
// the image of its kind; a click jumps to where the symbol starts. A new outline shows its roots
// expanded one level. Main thread only.
#include <QWidget>
#include <cstdint>
#include <functional>

#include "Language/StructureProvider.h"
#include "platform/NotificationCenter.h"

class QTreeView;

namespace quarn {

class OutlineTreeModel;

class OutlineContentViewController final : public QWidget {
  Q_OBJECT

 public:
  static constexpr int kIconSize = 14;

  explicit OutlineContentViewController(QWidget* parent = nullptr);

  // Called with the clicked symbol's byte offset.
  std::function<void(int64_t)> onJump;

  void setOutline(OutlineForest roots);
  const OutlineForest& roots() const;
  void rowClicked(const QModelIndex& index);

  QTreeView* outlineView() const { return outlineView_; }
  OutlineTreeModel* model() const { return model_; }

 protected:
  void changeEvent(QEvent* event) override;

 private:
  void applyTheme();

  QTreeView* outlineView_ = nullptr;
  OutlineTreeModel* model_ = nullptr;
  NotificationCenter::Token themeChanged_;
};

}  // namespace quarn
