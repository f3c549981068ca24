/*
 * Keeps a tab bar and a widget stack in step, so that one index means the same document in both.
 * The stack holds the pages and gives the count, while the tab bar decides which one is current.
 * Changes made by code run with quiet_ set, which silences the tab bar's signal; a switch by the
 * user arrives through that signal and is also reported outside. Closing is put to the owner
 * unless closing_ is set.
 */
#include "ui/App/TabGroupWindow.h"

#include <QCloseEvent>
#include <QResizeEvent>
#include <QStackedWidget>
#include <QTabBar>
#include <QVBoxLayout>

#include "ui/App/MainWindowController.h"
#include "ui/App/WindowTab.h"
#include "ui/Toolkit/ScreenPlacement.h"

namespace quarn {

// Both signals are connected last, when the layout stands. The close handler looks the controller
// up by index at the time of the click, since indices shift as tabs come and go.
TabGroupWindow::TabGroupWindow(QWidget* parent)
    : QMainWindow(parent), tabBar_(new QTabBar), stack_(new QStackedWidget) {
  setAttribute(Qt::WA_DeleteOnClose);
  auto* centre = new QWidget;
  auto* layout = new QVBoxLayout(centre);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  tabBar_->setTabsClosable(true);
  tabBar_->setExpanding(false);
  tabBar_->setDocumentMode(true);
  tabBar_->setElideMode(Qt::ElideMiddle);
  // A closed tab gives way to the tab the user came from, else to its neighbour.
  tabBar_->setSelectionBehaviorOnRemove(QTabBar::SelectPreviousTab);
  tabBar_->hide();
  layout->addWidget(tabBar_);
  layout->addWidget(stack_, 1);
  setCentralWidget(centre);
  resize(1000, 700);
  connect(tabBar_, &QTabBar::currentChanged, this, [this](int index) { currentTabChanged(index); });
  connect(tabBar_, &QTabBar::tabCloseRequested, this, [this](int index) {
    if (auto* controller = controllerAt(index); controller && onTabCloseRequested) onTabCloseRequested(controller);
  });
}

TabGroupWindow::~TabGroupWindow() = default;

void TabGroupWindow::insertTab(int index, MainWindowController* controller) {
  index = std::clamp(index, 0, count());
  // The first tab added to an empty bar becomes current and emits currentChanged, which would
  // otherwise be reported as an activation.
  quiet_ = true;
  stack_->insertWidget(index, controller);
  tabBar_->insertTab(index, tabTitle(controller));
  // The stack follows the bar, whose current index may have shifted: with the second of two tabs
  // current, an insertion at 0 moves it from 1 to 2.
  stack_->setCurrentIndex(tabBar_->currentIndex());
  quiet_ = false;
  connect(controller, &QWidget::windowTitleChanged, this, [this] { titleChanged(); });
  connect(controller, &QWidget::windowIconTextChanged, this, [this] { titleChanged(); });
  tabBar_->setVisible(count() >= 2);
  titleChanged();
}

void TabGroupWindow::takeTab(MainWindowController* controller) {
  int index = indexOf(controller);
  if (index < 0) return;
  disconnect(controller, &QWidget::windowTitleChanged, this, nullptr);
  disconnect(controller, &QWidget::windowIconTextChanged, this, nullptr);
  // Between the two removals the bar and the stack disagree on indices, so the signal from
  // removeTab must not be acted on.
  quiet_ = true;
  tabBar_->removeTab(index);
  stack_->removeWidget(controller);
  // The bar picks the successor by its own rule and the stack by another; the bar's choice wins.
  stack_->setCurrentIndex(tabBar_->currentIndex());
  quiet_ = false;
  // QStackedWidget::removeWidget leaves the page parented, so without this the page would be
  // deleted along with the group.
  controller->setParent(nullptr);
  tabBar_->setVisible(count() >= 2);
  titleChanged();
  // The tab that had the keyboard is gone.
  if (auto* shown = current(); shown && !shown->isAncestorOf(focusWidget())) currentTabShown();
  // The page is already unparented here, so closing the empty window cannot take it along.
  if (count() == 0) closeWithoutAsking();
}

int TabGroupWindow::indexOf(const MainWindowController* controller) const {
  return stack_->indexOf(const_cast<MainWindowController*>(controller));
}

int TabGroupWindow::count() const { return stack_->count(); }

MainWindowController* TabGroupWindow::controllerAt(int index) const {
  // The cast holds because insertTab is the only place that adds pages. An index out of range,
  // such as the -1 of an empty bar, gives null.
  return static_cast<MainWindowController*>(stack_->widget(index));
}

MainWindowController* TabGroupWindow::current() const { return controllerAt(tabBar_->currentIndex()); }

void TabGroupWindow::setCurrent(MainWindowController* controller) {
  int index = indexOf(controller);
  if (index < 0) return;
  // Compared before the indices move; afterwards they are equal. Selecting the tab already shown
  // leaves the keyboard where it is.
  const bool switching = index != stack_->currentIndex();
  quiet_ = true;
  tabBar_->setCurrentIndex(index);
  stack_->setCurrentIndex(index);
  quiet_ = false;
  titleChanged();
  if (switching) currentTabShown();
}

TabGroupWindow* TabGroupWindow::of(const MainWindowController* controller) {
  // The stack and the central widget lie between a page and its group, so the whole parent chain
  // is climbed.
  for (QWidget* parent = controller->parentWidget(); parent; parent = parent->parentWidget())
    if (auto* group = dynamic_cast<TabGroupWindow*>(parent)) return group;
  return nullptr;
}

void TabGroupWindow::closeWithoutAsking() {
  // Set before close(), because closeEvent runs inside that call and would otherwise ask the
  // owner.
  closing_ = true;
  close();
}

void TabGroupWindow::changeEvent(QEvent* event) {
  QMainWindow::changeEvent(event);
  if (event->type() == QEvent::ActivationChange && isActiveWindow())
    if (auto* controller = current(); controller && onTabActivated) onTabActivated(controller);
}

void TabGroupWindow::resizeEvent(QResizeEvent* event) {
  QMainWindow::resizeEvent(event);
  // Only a growth to the minimum: a frame the user made or moved stays where it is.
  const QSize now = event->size(), before = event->oldSize();
  const QSize minimum = ScreenPlacement::minimumSize(*this);
  // With a minimum width of 800, going from 640 to 800 counts, while going from 640 to 900 or
  // shrinking from 900 to 800 does not.
  const bool grownToMinimum = (now.width() > before.width() && now.width() == minimum.width()) ||
                              (now.height() > before.height() && now.height() == minimum.height());
  if (!grownToMinimum) return;
  if (const QRect placed = ScreenPlacement::onItsScreen(*this); placed != geometry()) setGeometry(placed);
}

void TabGroupWindow::closeEvent(QCloseEvent* event) {
  // Without a handler nobody could answer the request, so the window simply closes.
  if (closing_ || !onCloseRequested) {
    event->accept();
    return;
  }
  // Whether and how the tabs close is decided outside; the window closes once its last tab is gone.
  event->ignore();
  onCloseRequested(this);
}

void TabGroupWindow::currentTabChanged(int index) {
  if (quiet_) return;
  stack_->setCurrentIndex(index);
  titleChanged();
  currentTabShown();
  if (auto* controller = current(); controller && onTabActivated) onTabActivated(controller);
}

void TabGroupWindow::currentTabShown() {
  // The stack hands the keyboard to whatever the page last focused, or to the first control of a
  // page that never had it; the document shown takes it instead.
  if (auto* controller = current()) controller->tab().becameShownTab();
}

QString TabGroupWindow::tabTitle(const MainWindowController* controller) {
  const QString shortTitle = controller->windowIconText();
  return shortTitle.isEmpty() ? controller->windowTitle() : shortTitle;
}

void TabGroupWindow::titleChanged() {
  // Every label is set again, as the signal handlers don't pass on which page changed.
  for (int i = 0; i < count(); ++i) tabBar_->setTabText(i, tabTitle(controllerAt(i)));
  auto* controller = current();
  setWindowTitle(controller ? controller->windowTitle() : QString());
}

}  // namespace quarn
