/*
 * Shows a symbol tree and reports the byte offset of a clicked row. setOutline moves the forest
 * into the model, which owns it from then on and hands the view indexes that point into it. A
 * click travels back from index to node to onJump. The icon tint comes from the theme and reaches
 * the model through applyTheme, which runs at construction, on the theme notification and on a
 * palette change.
 */
#include "ui/Dock/Panels/OutlineContentViewController.h"

#include <QApplication>
#include <QEvent>
#include <QPixmap>
#include <QTreeView>
#include <array>
#include <optional>

#include "UI/SymbolKindIcon.h"
#include "UI/Theme.h"
#include "ui/Dock/Panels/PanelTreeView.h"
#include "ui/Dock/Panels/ParentLinkedTreeModel.h"
#include "ui/Toolkit/EditorFont.h"
#include "ui/Toolkit/SymbolImages.h"
#include "ui/Toolkit/ThemeColors.h"

namespace quarn {

// The outline's rows: labels in the editor font, kinds as tinted symbol images (none without a kind
// or an image), each image made once per tint.
class OutlineTreeModel final : public ParentLinkedTreeModel<const OutlineNode> {
 public:
  using ParentLinkedTreeModel::ParentLinkedTreeModel;

  void setRoots(OutlineForest roots) {
    beginResetModel();
    // Locations are keyed by node address, and a new node may reuse an old one, for which
    // try_emplace would keep the old place. They are therefore cleared before endResetModel, when
    // views start asking again.
    roots_ = std::move(roots);
    forgetLocations();
    endResetModel();
  }
  const OutlineForest& roots() const { return roots_; }

  void setTint(const QColor& tint, qreal devicePixelRatio) {
    if (tint == tint_ && devicePixelRatio == devicePixelRatio_) return;
    tint_ = tint;
    devicePixelRatio_ = devicePixelRatio;
    icons_ = {};
    // With no roots, index(0, 0) would be invalid, so nothing is announced.
    if (!roots_.empty()) Q_EMIT dataChanged(index(0, 0), index(int(roots_.size()) - 1, 0), {Qt::DecorationRole});
  }

  bool hasChildren(const QModelIndex& parent = {}) const override { return childCount(node(parent)) > 0; }

  QVariant data(const QModelIndex& index, int role) const override {
    const OutlineNode* symbol = index.isValid() ? node(index) : nullptr;
    if (!symbol) return {};
    switch (role) {
      case Qt::DisplayRole: return QString::fromStdString(symbol->label);
      case Qt::FontRole: return EditorFont::font();
      case Qt::DecorationRole: return symbol->kind ? icon(*symbol->kind) : QVariant();
      case Qt::AccessibleDescriptionRole: return symbol->kind ? QString::fromUtf8(toString(*symbol->kind)) : QVariant();
      default: return {};
    }
  }

  Qt::ItemFlags flags(const QModelIndex& index) const override {
    return index.isValid() ? Qt::ItemIsEnabled | Qt::ItemIsSelectable : Qt::NoItemFlags;
  }

 protected:
  // Null stands for the invisible root, so childCount and child read a null parent as roots_. The
  // top-level index of row 2 carries null and resolves to roots_[2].
  const OutlineNode* root() const override { return nullptr; }
  size_t childCount(const OutlineNode* parent) const override {
    return parent ? parent->children.size() : roots_.size();
  }
  const OutlineNode* child(const OutlineNode* parent, size_t row) const override {
    const OutlineForest& children = parent ? parent->children : roots_;
    return row < children.size() ? children[row].get() : nullptr;
  }

 private:
  QVariant icon(SymbolKind kind) const {
    // An unset slot means not yet tried, while a null QIcon means tried without an image, so a
    // failed lookup is not repeated until the tint or pixel ratio changes.
    std::optional<QIcon>& icon = icons_[size_t(kind)];
    if (!icon) {
      const QImage image =
          SymbolImages::image(SymbolKindIcon::symbolName(kind),
                              QSizeF(OutlineContentViewController::kIconSize, OutlineContentViewController::kIconSize),
                              tint_, devicePixelRatio_);
      icon = image.isNull() ? QIcon() : QIcon(QPixmap::fromImage(image));
    }
    return icon->isNull() ? QVariant() : QVariant(*icon);
  }

  OutlineForest roots_;
  QColor tint_;
  qreal devicePixelRatio_ = 1;
  // Indexed by the kind's enum value, so each value must stay below the length of kAllSymbolKinds.
  // Mutable because the const data() fills it on demand.
  mutable std::array<std::optional<QIcon>, std::size(kAllSymbolKinds)> icons_;
};

OutlineContentViewController::OutlineContentViewController(QWidget* parent) : QWidget(parent) {
  model_ = new OutlineTreeModel(this);
  outlineView_ = makePanelTreeView(model_, QSize(kIconSize, kIconSize), Qt::ElideRight, this);
  connect(outlineView_, &QTreeView::clicked, this, &OutlineContentViewController::rowClicked);

  // Needs model_, which receives the tint.
  applyTheme();
  themeChanged_ = NotificationCenter::defaultCenter().addObserver(std::string(kThemeChangedNotification),
                                                                  [this](const Notification&) { applyTheme(); });
}

void OutlineContentViewController::setOutline(OutlineForest roots) {
  // The reset drops the view's expanded rows, so expansion has to follow it.
  model_->setRoots(std::move(roots));
  // One call lays the roots out expanded at once, where one expand per root would lay out each time.
  outlineView_->expandToDepth(0);
}

const OutlineForest& OutlineContentViewController::roots() const { return model_->roots(); }

void OutlineContentViewController::rowClicked(const QModelIndex& index) {
  const OutlineNode* symbol = index.isValid() ? model_->node(index) : nullptr;
  // An empty onJump would throw if called, so clicks without a listener do nothing.
  if (symbol && onJump) onJump(symbol->byteOffset);
}

void OutlineContentViewController::changeEvent(QEvent* event) {
  QWidget::changeEvent(event);
  // May repeat what the theme notification already did; setTint then returns early and keeps the
  // icons.
  if (event->type() == QEvent::PaletteChange) applyTheme();
}

void OutlineContentViewController::applyTheme() {
  model_->setTint(ThemeColors::resolve(ThemeColor::system(SystemColor::secondaryLabel), this),
                  qApp->devicePixelRatio());
}

}  // namespace quarn
