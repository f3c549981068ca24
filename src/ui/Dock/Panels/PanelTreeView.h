#pragma once
// The tree of a panel (the workspace folder, the outline): one column without a header, rows of one
// height so that a folder of 100,000 entries lays out without measuring each, no frame, one row
// selected at a time, and no expansion of its own on a double-click (the panel decides). Its rows
// stand on the theme's background, as it shows in the tree's surroundings now.
#include <QTreeView>

namespace quarn {

// Makes the tree over the model and lays it out to fill the parent.
QTreeView* makePanelTreeView(QAbstractItemModel* model, QSize iconSize, Qt::TextElideMode elide, QWidget* parent);

}  // namespace quarn
