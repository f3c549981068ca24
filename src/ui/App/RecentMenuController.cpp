/*
 * Fills a submenu from the recent files list and acts on the item chosen. The menu's aboutToShow
 * signal triggers the rebuild, so changes to the list need no notice to the menu. A chosen file
 * goes out through onOpen, while clearing goes to the program's list and then to the desktop's, if
 * there is one.
 */
#include "ui/App/RecentMenuController.h"

#include <QMenu>

#include "App/RecentFiles.h"
#include "ui/App/SystemRecentDocuments.h"

namespace quarn {

RecentMenuController::RecentMenuController(std::shared_ptr<RecentFiles> files,
                                           std::shared_ptr<SystemRecentDocuments> system, QObject* parent)
    : QObject(parent),
      files_(std::move(files)),
      system_(std::move(system)),
      menu_(std::make_unique<QMenu>("Open Recent")) {
  connect(menu_.get(), &QMenu::aboutToShow, this, [this] { menuNeedsUpdate(); });
}

RecentMenuController::~RecentMenuController() = default;

void RecentMenuController::menuNeedsUpdate() {
  menu_->clear();
  std::vector<std::filesystem::path> urls = files_->urls();
  for (const std::filesystem::path& url : urls) {
    QAction* item = menu_->addAction(QString::fromStdString(url.filename().string()));
    item->setToolTip(QString::fromStdString(url.string()));
    // The path is copied, because the local list is gone by the time of the click; onOpen is
    // looked up then too, so it may be set after the menu is filled.
    connect(item, &QAction::triggered, this, [this, url] {
      if (onOpen) onOpen(url);
    });
  }
  if (urls.empty()) menu_->addAction("No Recent Files")->setEnabled(false);
  menu_->addSeparator();
  QAction* clear = menu_->addAction("Clear Menu");
  clear->setEnabled(!urls.empty());
  connect(clear, &QAction::triggered, this, [this] { clearMenu(); });
}

void RecentMenuController::clearMenu() {
  files_->clear();
  if (system_) system_->clearOwnEntriesLater();
}

}  // namespace quarn
