#pragma once
// The "Open Recent" submenu, rebuilt from the recent files each time it is about to open: one
// item per file (its name, the full path as tool tip), "No Recent Files" when there are none, a
// separator and "Clear Menu". Clearing empties the program's list and takes Quarn's entries out of
// the desktop's list. Main thread.
#include <QObject>
#include <filesystem>
#include <functional>
#include <memory>

class QMenu;

namespace quarn {

class RecentFiles;
class SystemRecentDocuments;

class RecentMenuController : public QObject {
 public:
  RecentMenuController(std::shared_ptr<RecentFiles> files, std::shared_ptr<SystemRecentDocuments> system,
                       QObject* parent = nullptr);
  ~RecentMenuController() override;

  QMenu* menu() const { return menu_.get(); }
  // A chosen file; it opens like any other open (a missing file fails there).
  std::function<void(const std::filesystem::path&)> onOpen;

  void menuNeedsUpdate();
  void clearMenu();

 private:
  std::shared_ptr<RecentFiles> files_;
  std::shared_ptr<SystemRecentDocuments> system_;
  std::unique_ptr<QMenu> menu_;
};

}  // namespace quarn
