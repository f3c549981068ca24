/*
 * Hosts a set of panel views and shows one at a time, with a tab bar to switch between them and a
 * button to float the shown one out. setPanels() settles the selection, refills the tabs and then
 * parents the selected view into contentArea_, while a tab change goes through segmentChanged() to
 * the same showSelectedPanel(). Tabs are added in the order of panels_, so a tab's index is also
 * its panel's. The frames are computed in layOut() rather than by a layout.
 */
#include "ui/Dock/SidebarContainerView.h"

#include <QProxyStyle>
#include <QTabBar>
#include <QToolButton>
#include <QVBoxLayout>
#include <algorithm>

#include "UI/Theme.h"

namespace quarn {

namespace {

// The switcher's segments are little wider than their titles, as a segmented control's are: the
// desktop's tabs leave twice that room around each title, which cut four panels' titles in a
// sidebar short while they fit.
class SwitcherStyle final : public QProxyStyle {
 public:
  // Halves only the horizontal room in a tab: a base value of 24 becomes 12.
  int pixelMetric(PixelMetric metric, const QStyleOption* option, const QWidget* widget) const override {
    const int value = QProxyStyle::pixelMetric(metric, option, widget);
    return metric == PM_TabBarTabHSpace ? value / 2 : value;
  }
};

}  // namespace

SidebarContainerView::SidebarContainerView(QWidget* parent)
    : ThemedLayerBackgroundView([] { return Theme::palette().gutterBackgroundColor; }, parent),
      contentArea_(new QWidget(this)),
      segmented_(new QTabBar(this)),
      floatButton_(new QToolButton(this)) {
  contentArea_->setObjectName(QStringLiteral("sidebarContent"));
  auto* pins = new QVBoxLayout(contentArea_);
  pins->setContentsMargins(0, 0, 0, 0);
  pins->setSpacing(0);

  segmented_->setObjectName(QStringLiteral("sidebarSwitcher"));
  auto* switcherStyle = new SwitcherStyle;
  // QWidget::setStyle() does not take ownership, so the tab bar is made the style's parent and
  // deletes it.
  switcherStyle->setParent(segmented_);
  segmented_->setStyle(switcherStyle);
  segmented_->setToolTip(QStringLiteral("Switch which panel this sidebar shows"));
  segmented_->setExpanding(false);
  segmented_->setDrawBase(false);
  segmented_->setUsesScrollButtons(true);
  segmented_->setElideMode(Qt::ElideRight);
  connect(segmented_, &QTabBar::currentChanged, this, [this] { segmentChanged(); });

  floatButton_->setObjectName(QStringLiteral("sidebarFloat"));
  floatButton_->setText(QStringLiteral("\u2922"));
  floatButton_->setToolTip(QStringLiteral("Pop this panel out to a floating window"));
  floatButton_->setAutoRaise(true);
  QFont font = floatButton_->font();
  font.setPixelSize(11);
  floatButton_->setFont(font);
  floatButton_->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
  connect(floatButton_, &QToolButton::clicked, this, [this] { floatOutTapped(); });

  segmented_->hide();
  floatButton_->hide();
  layOut();
}

// Has to happen here, before QWidget's destructor deletes contentArea_ and whatever is still
// inside it. A view that has moved to another parent is left alone.
SidebarContainerView::~SidebarContainerView() {
  // The views belong to their panels, which outlive any window.
  for (const Panel& panel : panels_)
    if (panel.view && panel.view->parentWidget() == contentArea_) panel.view->setParent(nullptr);
}

void SidebarContainerView::setPanels(std::vector<Panel> panels, std::optional<std::string> selected) {
  for (const Panel& old : panels_) {
    // Matched by view, not by id, so a view that is handed in again keeps its place without being
    // detached.
    const bool stays = std::any_of(panels.begin(), panels.end(), [&](const Panel& p) { return p.view == old.view; });
    if (!stays && old.view && old.view->parentWidget() == contentArea_) old.view->setParent(nullptr);
  }
  panels_ = std::move(panels);

  // The caller's choice comes first, then the current selection; if the one taken is not among the
  // new panels, the first panel is selected. With "b" current and panels "a" and "c" given, "a" is
  // shown.
  std::optional<std::string> wanted = selected ? selected : selectedID_;
  const bool present = wanted && std::any_of(panels_.begin(), panels_.end(),
                                             [&](const Panel& p) { return p.id == *wanted; });
  selectedID_ = present ? wanted : panels_.empty() ? std::nullopt : std::optional(panels_.front().id);

  segmented_->setVisible(panels_.size() >= 2);
  floatButton_->setVisible(!panels_.empty());
  {
    // Filling the switcher is not the user picking a panel.
    const QSignalBlocker quiet(segmented_);
    while (segmented_->count() > 0) segmented_->removeTab(0);
    if (panels_.size() >= 2) {
      for (const Panel& panel : panels_) {
        segmented_->addTab(QString::fromStdString(panel.title));
        // QTabBar makes the first tab added current by itself, so the selected one is set
        // explicitly. Unblocked, these changes would reach segmentChanged() and overwrite
        // selectedID_.
        if (panel.id == selectedID_) segmented_->setCurrentIndex(segmented_->count() - 1);
      }
    }
  }
  // The tab bar's size hint depends on its tabs, so the frames are computed after the refill.
  layOut();
  showSelectedPanel();
}

const SidebarContainerView::Panel* SidebarContainerView::selectedPanel() const {
  for (const Panel& panel : panels_)
    if (panel.id == selectedID_) return &panel;
  return nullptr;
}

void SidebarContainerView::showSelectedPanel() {
  for (const Panel& panel : panels_) {
    if (!panel.view) continue;
    const bool inside = panel.view->parentWidget() == contentArea_;
    if (panel.id == selectedID_) {
      if (!inside) {
        panel.view->setParent(contentArea_);
        contentArea_->layout()->addWidget(panel.view);
      }
      // Changing a widget's parent hides it, so a view that was just moved in needs an explicit
      // show.
      panel.view->show();
    } else if (inside) {
      // Leaving contentArea_ also takes the view out of its layout. Only views found inside are
      // detached, so one that sits in another window stays there.
      panel.view->setParent(nullptr);
    }
  }
}

void SidebarContainerView::segmentChanged() {
  const int index = segmented_->currentIndex();
  // The index is -1 when the bar has no current tab.
  if (index < 0 || size_t(index) >= panels_.size()) return;
  selectedID_ = panels_[size_t(index)].id;
  showSelectedPanel();
  if (onSelectionChanged) onSelectionChanged(*selectedID_);
}

void SidebarContainerView::floatOutTapped() {
  if (selectedID_ && onFloatOut) onFloatOut(*selectedID_);
}

int SidebarContainerView::headerHeight() const {
  // The 8 is the 4 above and the 4 below the button in layOut().
  return std::max(floatButton_->sizeHint().height(), segmented_->sizeHint().height()) + 8;
}

void SidebarContainerView::resizeEvent(QResizeEvent* event) {
  ThemedLayerBackgroundView::resizeEvent(event);
  layOut();
}

void SidebarContainerView::layOut() {
  const QSize button = floatButton_->sizeHint();
  const QRect buttonFrame(width() - 18 - button.width(), 4, button.width(), button.height());
  floatButton_->setGeometry(buttonFrame);
  const int switcherHeight = segmented_->sizeHint().height();
  // The switcher starts at 6 and ends at least 6 before the button. At width 240 with a 20-wide
  // button, the button's left is 202 and the switcher gets at most 190; in a very narrow sidebar
  // it shrinks to 0, not below.
  const int switcherWidth = std::max(0, std::min(segmented_->sizeHint().width(), buttonFrame.left() - 6 - 6));
  segmented_->setGeometry(6, buttonFrame.center().y() - switcherHeight / 2, switcherWidth, switcherHeight);
  // QRect::bottom() is the last row inside, hence the 1: a 20-high button at 4 has its bottom at
  // 23, and the content starts at 28. Otherwise the content takes the full height and runs under
  // the button.
  const int top = contentStartsBelowHeader() ? buttonFrame.bottom() + 1 + 4 : 0;
  contentArea_->setGeometry(0, top, width(), std::max(0, height() - top));
  // Keeps the button above the content where the two overlap.
  floatButton_->raise();
}

}  // namespace quarn
