#include "ui/Dock/Panels/PanelTreeView.h"

#include <QHeaderView>
#include <QVBoxLayout>

namespace quarn {

QTreeView* makePanelTreeView(QAbstractItemModel* model, QSize iconSize, Qt::TextElideMode elide, QWidget* parent) {
  auto* view = new QTreeView(parent);
  view->setModel(model);
  view->setHeaderHidden(true);
  view->header()->setStretchLastSection(true);
  view->setUniformRowHeights(true);
  view->setIconSize(iconSize);
  view->setTextElideMode(elide);
  view->setExpandsOnDoubleClick(false);
  view->setSelectionMode(QAbstractItemView::SingleSelection);
  view->setFrameShape(QFrame::NoFrame);
  auto* layout = new QVBoxLayout(parent);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(view);
  return view;
}

}  // namespace quarn
