#include "ui/Dock/DockLayoutController.h"

#include <gtest/gtest.h>

#include <QSplitterHandle>
#include <QTabBar>
#include <QTest>

#include "platform/DefaultsStore.h"
#include "support/TestFiles.h"
#include "ui/DockTestSupport.h"
#include "ui/UITestSupport.h"

using namespace quarn;
using quarn::test::HostWindow;

namespace {

struct Layout {
  explicit Layout(QSize size = {1000, 700}) : host(defaults, size) {}
  DockLayoutController& layout() const { return *host.layout; }
  SidebarContainerView::Panel panel(const std::string& id, int minimumHeight = 0) {
    views.push_back(std::make_unique<QWidget>());
    return {id, id, views.back().get(), minimumHeight};
  }
  void show(DockSide side, std::vector<SidebarContainerView::Panel> panels) {
    layout().showSidebar(side, std::move(panels), std::nullopt);
  }
  int size(DockSide side) const { return layout().regionSize(side).value_or(-1); }
  std::optional<double> stored(DockSide side) const { return defaults->number(DockRegionSizes::key(side)); }
  // Drags the divider before widget `index` by `by` pixels, as the user would.
  static void drag(DockSplitView* split, int index, int by) {
    QSplitterHandle* handle = split->handle(index);
    const bool across = split->orientation() == Qt::Horizontal;
    const QPoint grab(across ? 0 : handle->width() / 2, across ? handle->height() / 2 : 0);
    QTest::mousePress(handle, Qt::LeftButton, {}, grab);
    EXPECT_TRUE(split->isDraggingDivider());
    const QPoint to = grab + (across ? QPoint(by, 0) : QPoint(0, by));
    QTest::mouseMove(handle, to);
    QTest::mouseRelease(handle, Qt::LeftButton, {}, to);
    EXPECT_FALSE(split->isDraggingDivider());
  }

  test::TempDir dir;
  std::shared_ptr<JSONFileDefaultsStore> defaults = std::make_shared<JSONFileDefaultsStore>(dir / "defaults.json");
  std::vector<std::unique_ptr<QWidget>> views;
  HostWindow host;
};

}  // namespace

TEST(DockLayoutControllerTest, RegionsOpenAtTheKeptSizeWithinWhatTheSplitAllows) {
  struct Case {
    const char* name;
    QSize window;
    DockSide side;
    std::optional<double> kept;
    int opened;
  };
  const Case cases[] = {
      {"nothing kept, left", {1000, 700}, DockSide::left, std::nullopt, 280},
      {"nothing kept, right", {1000, 700}, DockSide::right, std::nullopt, 380},
      {"nothing kept, bottom", {1000, 700}, DockSide::bottom, std::nullopt, 120},
      {"kept 30 is too small", {1000, 700}, DockSide::left, 30, 280},
      {"kept size", {1000, 700}, DockSide::right, 300, 300},
      {"a narrow window keeps the centre's 200", {350, 700}, DockSide::left, std::nullopt, 350 - 1 - 200},
      {"a low window keeps the centre's 120", {1000, 300}, DockSide::bottom, 400, 300 - 1 - 120},
  };
  for (const Case& c : cases) {
    test::TempDir dir;
    auto defaults = std::make_shared<JSONFileDefaultsStore>(dir / "defaults.json");
    if (c.kept) defaults->set(DockRegionSizes::key(c.side), *c.kept);
    HostWindow host(defaults, c.window);
    QWidget view;
    host.layout->showSidebar(c.side, {{"a", "A", &view, 0}}, std::nullopt);
    EXPECT_EQ(host.layout->regionSize(c.side), c.opened) << c.name;
    EXPECT_TRUE(host.layout->sidebar(c.side)->isAncestorOf(&view)) << c.name;
    // Opening stores nothing.
    EXPECT_EQ(defaults->number(DockRegionSizes::key(c.side)), c.kept) << c.name;
  }
}

TEST(DockLayoutControllerTest, OnlyTheUsersDragsKeepASizeAndTheCentreTakesEveryResize) {
  Layout l;
  l.show(DockSide::left, {l.panel("navigator")});
  l.show(DockSide::right, {l.panel("inspector")});
  DockSplitView* split = l.layout().editorSplitView();
  ASSERT_EQ(l.size(DockSide::left), 280);

  // A drag of either divider keeps both side regions as they are then.
  Layout::drag(split, 1, 60);
  EXPECT_EQ(l.size(DockSide::left), 340);
  EXPECT_EQ(l.stored(DockSide::left), 340);
  EXPECT_EQ(l.stored(DockSide::right), 380);

  // The window grows and shrinks: the regions stay, nothing is stored.
  l.defaults->remove(DockRegionSizes::key(DockSide::right));
  l.host.window.resize(1300, 700);
  QCoreApplication::processEvents();
  EXPECT_EQ(l.size(DockSide::left), 340);
  EXPECT_EQ(l.size(DockSide::right), 380);
  EXPECT_EQ(l.layout().centerContainer()->width(), 1300 - 340 - 380 - 2);
  l.host.window.resize(1000, 700);
  QCoreApplication::processEvents();
  EXPECT_EQ(l.stored(DockSide::left), 340);
  EXPECT_EQ(l.stored(DockSide::right), std::nullopt);

  // Dragged far left, the right divider stops 200 after the left region; with the divider's pixel
  // that leaves the centre just under 200, so nothing is stored.
  Layout::drag(split, 2, -500);
  EXPECT_EQ(l.size(DockSide::right), 1000 - (340 + 200) - 1);
  EXPECT_EQ(l.layout().centerContainer()->width(), 199);
  EXPECT_EQ(l.stored(DockSide::right), std::nullopt);
  // A drag back keeps its size.
  Layout::drag(split, 2, 100);
  EXPECT_EQ(l.size(DockSide::right), 1000 - (340 + 200) - 1 - 100);
  EXPECT_EQ(l.stored(DockSide::right), l.size(DockSide::right));

  // The left region keeps 120, and the centre its 200 beside the right region too.
  Layout::drag(split, 1, -300);
  EXPECT_EQ(l.size(DockSide::left), 120);
  EXPECT_EQ(l.stored(DockSide::left), 120);
  Layout::drag(split, 1, 900);
  EXPECT_EQ(l.layout().centerContainer()->width(), 199);
  EXPECT_EQ(l.stored(DockSide::left), 120);

  // The bottom region keeps 80; the centre 120.
  l.show(DockSide::bottom, {l.panel("shell")});
  DockSplitView* column = l.layout().centerColumnSplit();
  Layout::drag(column, 1, 200);
  EXPECT_EQ(l.size(DockSide::bottom), 80);
  EXPECT_EQ(l.stored(DockSide::bottom), 80);
  Layout::drag(column, 1, -900);
  EXPECT_EQ(l.layout().centerContainer()->height(), 120);
}

TEST(DockLayoutControllerTest, ABottomPanelThatNeedsMoreRoomGrowsTheRegion) {
  Layout l;
  QWidget* shell = l.panel("shell").view;
  QWidget* sql = nullptr;
  std::vector<SidebarContainerView::Panel> both = {l.panel("sql", 280), {"shell", "Shell", shell, 0}};
  sql = both[0].view;
  std::vector<std::pair<DockSide, std::string>> picked;
  l.layout().onPanelSelected = [&](DockSide side, const std::string& id) { picked.emplace_back(side, id); };
  l.layout().showSidebar(DockSide::bottom, both, "shell");
  SidebarContainerView& bottom = *l.layout().sidebar(DockSide::bottom);
  EXPECT_EQ(l.size(DockSide::bottom), 120);
  EXPECT_TRUE(bottom.isAncestorOf(shell));

  // The user picks the SQL panel: the region grows to its need plus the switcher's row.
  bottom.segmented()->setCurrentIndex(0);
  EXPECT_TRUE(bottom.isAncestorOf(sql));
  EXPECT_EQ(l.layout().minimumBottomHeight(), 280 + bottom.headerHeight());
  EXPECT_EQ(l.size(DockSide::bottom), 280 + bottom.headerHeight());
  EXPECT_EQ(picked, (std::vector<std::pair<DockSide, std::string>>{{DockSide::bottom, "sql"}}));
  EXPECT_EQ(l.stored(DockSide::bottom), std::nullopt);

  // Shown again with other panels, a visible region keeps its size; alone the SQL panel needs
  // no switcher row, and the region is tall enough already.
  const int height = l.size(DockSide::bottom);
  l.layout().showSidebar(DockSide::bottom, {both[0]}, std::nullopt);
  EXPECT_EQ(l.size(DockSide::bottom), height);

  // In a low window the centre keeps its 120.
  l.host.window.resize(1000, 300);
  QCoreApplication::processEvents();
  l.layout().hideSidebar(DockSide::bottom);
  l.layout().showSidebar(DockSide::bottom, both, "sql");
  EXPECT_EQ(l.layout().centerContainer()->height(), 120);
}

TEST(DockLayoutControllerTest, ARegionTooSmallToPlaceIsTriedOnceMore) {
  for (bool grows : {true, false}) {
    Layout l({90, 700});
    l.show(DockSide::left, {l.panel("navigator")});
    EXPECT_NE(l.size(DockSide::left), 280) << grows;
    if (grows) l.host.window.resize(1000, 700);
    QCoreApplication::processEvents();
    QCoreApplication::processEvents();
    if (grows) {
      EXPECT_EQ(l.size(DockSide::left), 280);
    } else {
      // Dropped: the region shows at whatever it has, and a later turn changes nothing.
      const int size = l.size(DockSide::left);
      l.host.window.resize(1000, 700);
      QCoreApplication::processEvents();
      EXPECT_NE(l.size(DockSide::left), 280);
      EXPECT_GE(size, 0);
    }
  }
}

TEST(DockLayoutControllerTest, HidingARegionGivesItsRoomBackToTheCentre) {
  Layout l;
  QWidget* navigator = l.panel("navigator").view;
  l.layout().showSidebar(DockSide::left, {{"navigator", "Navigator", navigator, 0}}, std::nullopt);
  l.layout().hideSidebar(DockSide::left);
  EXPECT_TRUE(l.layout().sidebar(DockSide::left)->isHidden());
  EXPECT_TRUE(l.layout().sidebar(DockSide::left)->panels().empty());
  EXPECT_EQ(navigator->parent(), nullptr);
  EXPECT_EQ(l.layout().centerContainer()->width(), 1000);
  EXPECT_TRUE(l.layout().editorSplitView()->handle(1)->isHidden());
}
