/*
 * Exercises the recent files menu without opening it on screen: emitting aboutToShow makes the
 * controller rebuild the actions from the stored list. Triggering an action then either passes a
 * path to onOpen or clears both the program's list and the desktop's. The desktop file is updated
 * in the background, so it may be read only after waiting for the updates.
 */
#include "ui/App/RecentMenuController.h"

#include <gtest/gtest.h>

#include <QMenu>

#include "App/RecentFiles.h"
#include "support/TestFiles.h"
#include "ui/App/SystemRecentDocuments.h"

using namespace quarn;
using quarn::test::readFile;
using quarn::test::TempDir;

namespace {

// A comparable snapshot of one action, so that a whole menu can be checked in one expectation,
// order included.
struct Item {
  QString text;
  QString toolTip;
  bool enabled;
  bool separator;
  friend bool operator==(const Item&, const Item&) = default;
};

std::vector<Item> itemsOf(QMenu& menu) {
  std::vector<Item> items;
  for (QAction* action : menu.actions())
    items.push_back(
        {action->text(), action->isSeparator() ? "" : action->toolTip(), action->isEnabled(), action->isSeparator()});
  return items;
}

}  // namespace

TEST(RecentMenuControllerTest, RebuiltEachTimeItOpensAndClearedWithTheDesktopList) {
  TempDir dir;
  auto files = std::make_shared<RecentFiles>(std::make_shared<JSONFileDefaultsStore>(dir / "defaults.json"));
  auto system = std::make_shared<SystemRecentDocuments>(dir / "recently-used.xbel");
  RecentMenuController controller(files, system);
  QMenu& menu = *controller.menu();
  EXPECT_EQ(menu.title(), "Open Recent");

  Q_EMIT menu.aboutToShow();
  // The placeholder repeats its text as tool tip because QAction falls back to the text when no
  // tool tip is set. With nothing to clear, the last item is disabled.
  EXPECT_EQ(itemsOf(menu), (std::vector<Item>{{"No Recent Files", "No Recent Files", false, false},
                                              {"", "", true, true},
                                              {"Clear Menu", "Clear Menu", false, false}}));

  // Two files with one name; the second was deleted since and is listed all the same.
  files->add("/one/app.log");
  // Added last, so it is listed first. With equal names, only the tool tip's full path tells the
  // two apart.
  files->add("/two/app.log");
  system->add("/two/app.log");
  Q_EMIT menu.aboutToShow();
  EXPECT_EQ(itemsOf(menu), (std::vector<Item>{{"app.log", "/two/app.log", true, false},
                                              {"app.log", "/one/app.log", true, false},
                                              {"", "", true, true},
                                              {"Clear Menu", "Clear Menu", true, false}}));

  std::vector<std::filesystem::path> opened;
  menu.actions()[1]->trigger();  // no callback yet: nothing
  controller.onOpen = [&](const std::filesystem::path& url) { opened.push_back(url); };
  menu.actions()[1]->trigger();
  EXPECT_EQ(opened, std::vector<std::filesystem::path>{"/one/app.log"});

  // Two files and the separator take positions 0 to 2, which puts Clear Menu at 3.
  menu.actions()[3]->trigger();
  EXPECT_TRUE(files->urls().empty());
  // Without this wait the file could be read before the queued add and clear have reached it.
  system->waitForUpdates();
  EXPECT_EQ(readFile(dir / "recently-used.xbel").find("app.log"), std::string::npos);
  Q_EMIT menu.aboutToShow();
  EXPECT_EQ(itemsOf(menu).front().text, "No Recent Files");
}
