/*
 * Turns pill presses into menus or direct actions: attach() puts handlers on the bar, each asks
 * the host for its context when pressed, and the connection and type menus are filled by fill()
 * and popped by present().
 */
#include "ui/Chrome/HeaderMenuPresenter.h"

#include <QCursor>
#include <QMenu>

#include "ui/Chrome/HeaderBarView.h"

namespace quarn {

HeaderMenuPresenter::HeaderMenuPresenter(std::vector<EncodingChoice> encodingChoices, HeaderMenuHost& host,
                                         QObject* parent)
    : QObject(parent), encodingChoices_(std::move(encodingChoices)), host_(host) {}

// The menu's parent is the header bar, so it could outlive the presenter if it were not deleted
// here.
HeaderMenuPresenter::~HeaderMenuPresenter() {
  if (shownMenu_) delete shownMenu_.data();
}

void HeaderMenuPresenter::attach(HeaderBarView* bar) {
  headerBar_ = bar;
  QPointer<HeaderMenuPresenter> self(this);
  bar->onConnectionClick = [self] {
    if (self) self->popConnectionMenu();
  };
  bar->onTypeClick = [self] {
    if (self) self->popTypeMenu();
  };
  bar->onStateClick = [self] {
    if (self) HeaderMenus::pressState(self->host_.headerMenuContext());
  };
  bar->onDiskChangeClick = [self] {
    if (self) HeaderMenus::pressDisk(self->host_.headerMenuContext());
  };
}

void HeaderMenuPresenter::popConnectionMenu() {
  if (auto items = HeaderMenus::connectionMenu(host_.headerMenuContext())) present(*items);
}

void HeaderMenuPresenter::popTypeMenu() {
  if (auto items = HeaderMenus::typeMenu(host_.headerMenuContext(), encodingChoices_)) present(*items);
}

void HeaderMenuPresenter::fill(QMenu* menu, const std::vector<HeaderMenuItem>& items) {
  for (const HeaderMenuItem& item : items) {
    const QString title = QString::fromStdString(item.title);
    if (!item.submenu.empty()) {
      // An entry with a submenu recurses, and its own enabled and checked flags are not read.
      fill(menu->addMenu(title), item.submenu);
      continue;
    }
    QAction* action = menu->addAction(title);
    action->setEnabled(item.enabled);
    action->setCheckable(item.checked);
    action->setChecked(item.checked);
    QPointer<HeaderMenuPresenter> self(this);
    // The item is captured by value, since the list it comes from is gone before the user chooses.
    connect(action, &QAction::triggered, this, [self, item] {
      if (self) HeaderMenus::choose(item, self->host_, self->encodingChoices_);
    });
  }
}

void HeaderMenuPresenter::present(const std::vector<HeaderMenuItem>& items) {
  if (shownMenu_) delete shownMenu_.data();
  auto* menu = new QMenu(headerBar_);
  // popup() returns at once, so the menu lives on the heap and deletes itself on closing, which
  // sets shownMenu_ back to null.
  menu->setAttribute(Qt::WA_DeleteOnClose);
  fill(menu, items);
  shownMenu_ = menu;
  menu->popup(QCursor::pos());
}

}  // namespace quarn
