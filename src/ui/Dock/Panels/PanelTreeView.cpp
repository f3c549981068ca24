#include "ui/Dock/Panels/PanelTreeView.h"

#include <QEvent>
#include <QHeaderView>
#include <QVBoxLayout>

#include "UI/Theme.h"
#include "platform/NotificationCenter.h"
#include "ui/Toolkit/ThemedLayerBackground.h"

namespace quarn {

namespace {

// Sets its background on every theme change and whenever its own palette changes. The
// application's palette reaches the tree after the theme's notification, and after the panel
// around it has heard of the change, so only the tree's own change shows it as it now is.
class PanelTree final : public QTreeView {
 public:
  explicit PanelTree(QWidget* parent) : QTreeView(parent) {
    applyBackground();
    themeChanged_ = NotificationCenter::defaultCenter().addObserver(std::string(kThemeChangedNotification),
                                                                    [this](const Notification&) { applyBackground(); });
  }

 protected:
  void changeEvent(QEvent* event) override {
    QTreeView::changeEvent(event);
    if (event->type() == QEvent::PaletteChange) applyBackground();
  }

 private:
  void applyBackground() { setThemedLayerBackground(viewport(), Theme::palette().backgroundColor); }

  NotificationCenter::Token themeChanged_;
};

}  // namespace

QTreeView* makePanelTreeView(QAbstractItemModel* model, QSize iconSize, Qt::TextElideMode elide, QWidget* parent) {
  auto* view = new PanelTree(parent);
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
