/*
 * Feeds a sidebar view successive lists of panels and checks which content widget it shows, what
 * its switcher and float button look like, and what it reports back. The Sidebar fixture owns the
 * widgets and the view, and its two callbacks append ids to vectors, so a test can tell a reported
 * pick from a silent refill. Panels with the same id share one widget from call to call, which
 * lets the tests follow a widget as it is attached, kept or detached.
 */
#include "ui/Dock/SidebarContainerView.h"

#include <gtest/gtest.h>

#include <QTabBar>
#include <QToolButton>

#include "UI/Docking/DockLayoutGeometry.h"
#include "UI/Theme.h"
#include "ui/TextRecorder.h"
#include "ui/Toolkit/ThemeColors.h"
#include "ui/UITestSupport.h"

using namespace quarn;

namespace {

// Counts how often a view is taken out of one parent and put into another.
struct ParentChanges : QObject {
  // Counting starts here, so moves made before the filter is installed do not show up in the
  // total.
  explicit ParentChanges(QWidget* view) { view->installEventFilter(this); }
  bool eventFilter(QObject*, QEvent* event) override {
    if (event->type() == QEvent::ParentChange) ++count;
    // False lets the event go on to the view.
    return false;
  }
  int count = 0;
};

struct Sidebar {
  Sidebar() {
    view.resize(300, 400);
    view.show();
    view.onFloatOut = [this](const std::string& id) { floated.push_back(id); };
    view.onSelectionChanged = [this](const std::string& id) { selected.push_back(id); };
  }
  SidebarContainerView::Panel panel(const std::string& id) { return {id, "Title " + id, &widgets[id], 0}; }
  bool showing(const std::string& id) { return widgets[id].parentWidget() == view.contentArea() && widgets[id].isVisible(); }

  // Map nodes stay put when ids are added, so the pointers given out by panel() remain valid.
  std::map<std::string, QWidget> widgets;
  SidebarContainerView view;
  std::vector<std::string> floated, selected;
};

}  // namespace

TEST(SidebarContainerViewTest, TheSwitcherShowsOnlyForSeveralPanels) {
  Sidebar s;
  EXPECT_EQ(s.view.segmented()->toolTip().toStdString(), "Switch which panel this sidebar shows");
  EXPECT_EQ(s.view.floatButton()->text().toStdString(), "\u2922");
  EXPECT_EQ(s.view.floatButton()->toolTip().toStdString(), "Pop this panel out to a floating window");
  EXPECT_TRUE(s.view.floatButton()->isHidden());

  s.view.setPanels({s.panel("a")}, std::nullopt);
  EXPECT_TRUE(s.view.segmented()->isHidden());
  EXPECT_FALSE(s.view.floatButton()->isHidden());
  // One panel starts at the top, under the float button in its top-right corner.
  EXPECT_EQ(s.view.contentArea()->geometry(), s.view.rect());
  // QRect::right() is the last column inside, hence the extra 1: an 18 pixel margin in a width of
  // 300 puts it at 281.
  EXPECT_EQ(s.view.floatButton()->geometry().right(), 300 - 18 - 1);
  EXPECT_TRUE(s.showing("a"));

  s.view.setPanels({s.panel("a"), s.panel("b"), s.panel("c")}, "b");
  EXPECT_FALSE(s.view.segmented()->isHidden());
  EXPECT_EQ(s.view.segmented()->count(), 3);
  EXPECT_EQ(s.view.segmented()->tabText(2).toStdString(), "Title c");
  EXPECT_EQ(s.view.segmented()->currentIndex(), 1);
  // bottom() is the last row inside the button, so 1 reaches the row below it and 4 is the gap.
  EXPECT_EQ(s.view.contentArea()->y(), s.view.floatButton()->geometry().bottom() + 1 + 4);
  EXPECT_TRUE(s.showing("b"));
  EXPECT_EQ(s.widgets["a"].parent(), nullptr);
  // Filling the switcher is not the user's pick.
  EXPECT_TRUE(s.selected.empty());

  s.view.setPanels({}, std::nullopt);
  EXPECT_TRUE(s.view.floatButton()->isHidden());
  EXPECT_EQ(s.view.selectedID(), std::nullopt);
  EXPECT_EQ(s.widgets["b"].parent(), nullptr);
}

TEST(SidebarContainerViewTest, TheSelectionFallsBackToTheShownPanelThenTheFirst) {
  struct Case {
    const char* name;
    std::vector<std::string> before;
    std::optional<std::string> shownBefore;
    std::vector<std::string> after;
    std::optional<std::string> asked;
    std::string shown;
  };
  // The second case asks for a missing id while b is shown and gets a, so a failed request goes to
  // the first panel, not the shown one. In the third, c is kept although it moves from index 2 to
  // 1.
  const Case cases[] = {
      {"asked for", {"a", "b"}, "a", {"a", "b"}, "b", "b"},
      {"asked for one not in the list", {"a", "b"}, "b", {"a", "b"}, "zzz", "a"},
      {"nothing asked keeps the shown one", {"a", "b", "c"}, "c", {"a", "c"}, std::nullopt, "c"},
      {"the shown one left", {"a", "b", "c"}, "c", {"a", "b"}, std::nullopt, "a"},
  };
  for (const Case& c : cases) {
    Sidebar s;
    std::vector<SidebarContainerView::Panel> before, after;
    for (const auto& id : c.before) before.push_back(s.panel(id));
    for (const auto& id : c.after) after.push_back(s.panel(id));
    s.view.setPanels(before, c.shownBefore);
    s.view.setPanels(after, c.asked);
    EXPECT_EQ(s.view.selectedID(), c.shown) << c.name;
    EXPECT_TRUE(s.showing(c.shown)) << c.name;
  }
}

TEST(SidebarContainerViewTest, AViewThatStaysIsNeverTakenOutAndPutBack) {
  Sidebar s;
  s.view.setPanels({s.panel("a"), s.panel("b")}, "a");
  ParentChanges changes(&s.widgets["a"]);
  // Here a moves from first to second and stays selected; detaching and reattaching it would add 2
  // to the count.
  s.view.setPanels({s.panel("c"), s.panel("a")}, std::nullopt);
  s.view.setPanels({s.panel("a")}, "a");
  EXPECT_EQ(changes.count, 0);
  EXPECT_TRUE(s.showing("a"));
}

TEST(SidebarContainerViewTest, PickingAndFloatingAreReported) {
  Sidebar s;
  s.view.setPanels({s.panel("a"), s.panel("b")}, "a");
  s.view.segmented()->setCurrentIndex(1);
  EXPECT_EQ(s.selected, std::vector<std::string>{"b"});
  EXPECT_TRUE(s.showing("b"));
  EXPECT_EQ(s.widgets["a"].parent(), nullptr);
  s.view.floatButton()->click();
  EXPECT_EQ(s.floated, std::vector<std::string>{"b"});

  // An index outside the panels changes nothing.
  s.view.setPanels({s.panel("a")}, std::nullopt);
  // Called directly rather than through the switcher; the one entry is the earlier pick of b.
  s.view.segmentChanged();
  EXPECT_EQ(s.selected.size(), 1u);
  s.view.setPanels({}, std::nullopt);
  // With no panels there is no id to report, so the earlier b stays the only entry.
  s.view.floatOutTapped();
  EXPECT_EQ(s.floated.size(), 1u);
}

TEST(SidebarContainerViewTest, TheBackgroundFollowsTheTheme) {
  test::ThemeSources theme;
  Sidebar s;
  theme.use(ThemePreset::solarized);
  EXPECT_EQ(s.view.backgroundColor(), ThemeColors::resolve(Theme::palette().gutterBackgroundColor, &s.view));
  const QColor solarized = s.view.backgroundColor();
  theme.use(ThemePreset::dracula);
  // Without this check a colour that is the same in both themes would let the test pass with a
  // stale value.
  EXPECT_NE(s.view.backgroundColor(), solarized);
  EXPECT_EQ(s.view.backgroundColor(), ThemeColors::resolve(Theme::palette().gutterBackgroundColor, &s.view));
}

TEST(SidebarContainerViewTest, FourPanelsTitlesFitTheSwitcherOfARegionAtItsDefaultWidth) {
  Sidebar s;
  s.view.resize(int(DockRegionSizes::defaultSize(DockSide::right)), 400);
  std::vector<SidebarContainerView::Panel> panels;
  for (DockPanel panel : {DockPanel::navigator, DockPanel::assistant, DockPanel::inspector, DockPanel::perf})
    panels.push_back(
        {std::string(toString(panel)), std::string(title(panel)), &s.widgets[std::string(toString(panel))]});
  s.view.setPanels(panels, "perf");
  ASSERT_EQ(s.view.segmented()->count(), 4);
  test::TextRecorder recorder(s.view.segmented()->size());
  s.view.segmented()->render(&recorder);
  // The separator keeps neighbouring strings from joining into a title that was never drawn whole.
  const QString drawn = recorder.texts().join('|');
  for (const SidebarContainerView::Panel& panel : panels)
    EXPECT_TRUE(drawn.contains(QString::fromStdString(panel.title))) << drawn.toStdString();
  // U+2026 is the ellipsis Qt puts in where it shortens a tab's text.
  EXPECT_FALSE(drawn.contains(QChar(0x2026))) << drawn.toStdString();
}
