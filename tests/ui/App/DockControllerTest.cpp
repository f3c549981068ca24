/*
 * Drives a DockController over a JSON defaults store in a temporary folder and checks where its
 * panels end up: in a window's sidebars, in floating windows or nowhere. The controller is told
 * which window is active and is then asked to show, hide, move, float or reset panels. What it did
 * is read back from the stored keys, the sidebars, the counters of the panel descriptors and the
 * count of visibility notifications. The store is the shared state, so a key written before a
 * window becomes active acts like one left by an earlier run. Closed floating windows need a turn
 * of deferred deletion before the next step looks at them.
 */
#include "ui/App/DockController.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QScreen>
#include <QTabBar>
#include <QTest>
#include <QToolButton>
#include <QToolTip>

#include "UI/Theme.h"
#include "platform/DefaultsStore.h"
#include "platform/NotificationCenter.h"
#include "support/TestFiles.h"
#include "ui/Dock/DockLayoutController.h"
#include "ui/DockTestSupport.h"
#include "ui/UITestSupport.h"

using namespace quarn;
using quarn::test::CountingPanelDescriptor;
using quarn::test::HostWindow;

namespace {

// A dock with its store, its counting panels and a tally of notifications. Members are built from
// top to bottom and destroyed from bottom to top, so the folder outlives the store on its file,
// and the store is there before the controller that takes it.
struct Dock {
  Dock() {
    // The observer keeps `this`, so the fixture must stay where it was built. It filters by name
    // alone, so the tally is not tied to this fixture's controller.
    token = NotificationCenter::defaultCenter().addObserver(std::string(kDockVisibilityChangedNotification),
                                                            [this](const Notification&) { ++notifications; });
  }
  // Looks the descriptor up by the enum's numeric value, so the registered list must be in the
  // order of the enum.
  CountingPanelDescriptor& panel(DockPanel panel) const { return *panels[size_t(panel)]; }
  // The tests use this pointer at once, so they ask for it only after the panel was shown or a
  // window became active with the panel's key set.
  QWidget* content(DockPanel panel) const { return this->panel(panel).content.existing(); }
  // An empty optional means the key holds no string, which lets a test tell a setting left alone
  // from one written with its default.
  std::optional<std::string> stored(const std::string& key) const { return defaults->string(key); }
  // Floating windows closed by the dock go once the event loop turns.
  static void settle() { QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete); }

  test::TempDir dir;
  std::shared_ptr<JSONFileDefaultsStore> defaults = std::make_shared<JSONFileDefaultsStore>(dir / "defaults.json");
  DockController dock{defaults};
  // Registered while the members are built, before the constructor's body adds the observer, so
  // nothing posted by registration is in the tally.
  std::vector<std::shared_ptr<CountingPanelDescriptor>> panels = test::registerCountingPanels(dock);
  int notifications = 0;
  // Declared last and so destroyed first, before the counter that the callback increments.
  NotificationCenter::Token token;
};

}  // namespace

TEST(DockControllerTest, ShowingAndHidingFillsTheSidebarsAndTellsTheWindows) {
  Dock d;
  HostWindow host(d.defaults);
  d.dock.activeWindowChanged(host.layout);

  d.dock.show(DockPanel::navigator);
  EXPECT_EQ(d.defaults->boolean("dock.navigator.visible"), true);
  EXPECT_EQ(d.panel(DockPanel::navigator).willShowCount, 1);
  // Showing a panel also stores it as the selected one of its side, apart from its own visible
  // key.
  EXPECT_EQ(d.stored("dock.side.left.selected"), "navigator");
  EXPECT_EQ(host.shown(DockSide::left), std::vector<std::string>{"navigator"});
  EXPECT_TRUE(d.content(DockPanel::navigator)->isVisible());

  d.dock.show(DockPanel::assistant);
  d.dock.show(DockPanel::inspector);
  EXPECT_EQ(host.shown(DockSide::right), (std::vector<std::string>{"assistant", "inspector"}));
  EXPECT_EQ(host.sidebar(DockSide::right).selectedID(), "inspector");
  // Showing it again brings it back to the front of its region.
  host.sidebar(DockSide::right).segmented()->setCurrentIndex(0);
  // Choosing a segment by hand changes the selection while both panels stay visible, which sets up
  // the repeated show: it has nothing to add and must still select.
  EXPECT_EQ(host.sidebar(DockSide::right).selectedID(), "assistant");
  d.dock.show(DockPanel::inspector);
  EXPECT_EQ(host.sidebar(DockSide::right).selectedID(), "inspector");

  // Hiding the shown panel shows the first that is left; hiding the last closes the region.
  d.dock.hide(DockPanel::inspector);
  EXPECT_EQ(d.panel(DockPanel::inspector).didHideCount, 1);
  EXPECT_EQ(host.shown(DockSide::right), std::vector<std::string>{"assistant"});
  EXPECT_EQ(host.sidebar(DockSide::right).selectedID(), "assistant");
  // A hidden panel's content is taken out of the sidebar but still exists; throwing it away is
  // left to reset.
  EXPECT_EQ(d.content(DockPanel::inspector)->parent(), nullptr);
  d.dock.hide(DockPanel::assistant);
  EXPECT_TRUE(host.sidebar(DockSide::right).isHidden());
  EXPECT_EQ(d.defaults->boolean("dock.assistant.visible"), false);
  // Four shows, counting the repeated one of the inspector, and two hides make six. Choosing a
  // segment by hand has no place in that sum.
  EXPECT_EQ(d.notifications, 6);

  // The bottom panels share their region.
  d.dock.show(DockPanel::sql);
  d.dock.show(DockPanel::shell);
  EXPECT_EQ(host.shown(DockSide::bottom), (std::vector<std::string>{"sql", "shell"}));
  EXPECT_EQ(d.stored("dock.side.bottom.selected"), "shell");
}

// This dock is built without the fixture because the fixture registers a descriptor for its
// panels. With none registered, show, refresh and reset must leave both the store and the
// observers untouched.
TEST(DockControllerTest, APanelWithoutADescriptorIsOnlyEverHidden) {
  test::TempDir dir;
  auto defaults = std::make_shared<JSONFileDefaultsStore>(dir / "defaults.json");
  DockController dock(defaults);
  HostWindow host(defaults);
  dock.activeWindowChanged(host.layout);
  int notifications = 0;
  auto token = NotificationCenter::defaultCenter().addObserver(std::string(kDockVisibilityChangedNotification),
                                                               [&](const Notification&) { ++notifications; });
  dock.show(DockPanel::perf);
  dock.refresh(DockPanel::perf);
  dock.reset(DockPanel::perf);
  EXPECT_EQ(defaults->value("dock.perf.visible"), std::nullopt);
  EXPECT_EQ(notifications, 0);
  // Plays a visible key left in the store for a panel that cannot be shown. Toggling its placement
  // must open no window, and hide must still be able to clear the key.
  defaults->set("dock.perf.visible", true);
  dock.toggleDocked(DockPanel::perf);
  EXPECT_EQ(dock.floatingHost(DockPanel::perf), nullptr);
  dock.hide(DockPanel::perf);
  EXPECT_EQ(defaults->boolean("dock.perf.visible"), false);
  // The one notification has to cover both the toggle and the hide, so only one of the two calls
  // may post.
  EXPECT_EQ(notifications, 1);
  EXPECT_TRUE(host.sidebar(DockSide::right).isHidden());
}

TEST(DockControllerTest, SidesAndPlacementsChangeOnlyWhereThePanelMayGo) {
  // One action and the keys expected after it. An expected value of nullopt says that the action
  // was refused or changed nothing, so the key was never written.
  struct Case {
    const char* name;
    std::function<void(DockController&)> act;
    std::map<std::string, std::optional<std::string>> stored;
  };
  const Case cases[] = {
      {"the SQL panel never docks left", [](DockController& dock) { dock.setDockSide(DockPanel::sql, DockSide::left); },
       {{"dock.sql.side", std::nullopt}}},
      {"the shell has one side", [](DockController& dock) { dock.toggleSide(DockPanel::shell); },
       {{"dock.shell.side", std::nullopt}}},
      {"the navigator goes right", [](DockController& dock) { dock.toggleSide(DockPanel::navigator); },
       {{"dock.navigator.side", "right"}}},
      {"the assistant comes left", [](DockController& dock) { dock.toggleSide(DockPanel::assistant); },
       {{"dock.assistant.side", "left"}}},
      {"the side it has already", [](DockController& dock) { dock.setDockSide(DockPanel::perf, DockSide::right); },
       {{"dock.perf.side", std::nullopt}}},
      {"nothing stored floats", [](DockController& dock) { dock.toggleDocked(DockPanel::inspector); },
       {{"dock.inspector.placement", "floating"}}},
      {"floating docks", [](DockController& dock) {
         // Floated first because an unset placement counts as docked: a single toggle from there
         // would store "floating", as the inspector's case shows.
         dock.setPlacement(DockPanel::perf, Placement::floating);
         dock.toggleDocked(DockPanel::perf);
       },
       {{"dock.perf.placement", "docked"}}},
  };
  for (const Case& c : cases) {
    // A new fixture, and so an empty store, for each case: keys written by one action cannot
    // satisfy or spoil the next.
    Dock d;
    c.act(d.dock);
    for (const auto& [key, value] : c.stored) EXPECT_EQ(d.stored(key), value) << c.name << ": " << key;
    // Nothing was visible: nothing showed and nothing was said.
    EXPECT_EQ(d.notifications, 0) << c.name;
    // A stored "floating" placement alone opens no window; the panel must be visible too.
    for (DockPanel panel : kAllDockPanels) EXPECT_EQ(d.dock.floatingHost(panel), nullptr) << c.name;
  }
}

TEST(DockControllerTest, AVisiblePanelMovesWithItsSideAndFloatsAndComesBack) {
  Dock d;
  HostWindow host(d.defaults);
  d.dock.activeWindowChanged(host.layout);
  d.dock.show(DockPanel::navigator);
  d.dock.show(DockPanel::perf);
  // Kept to show that the same widget travels through every move below, rather than a new one
  // being made at each place.
  QWidget* navigator = d.content(DockPanel::navigator);

  d.dock.toggleSide(DockPanel::navigator);
  EXPECT_TRUE(host.sidebar(DockSide::left).isHidden());
  EXPECT_EQ(host.shown(DockSide::right), (std::vector<std::string>{"navigator", "perf"}));
  // The panel that moved is selected on its new side, although perf was shown there before it.
  EXPECT_EQ(host.sidebar(DockSide::right).selectedID(), "navigator");
  EXPECT_TRUE(host.sidebar(DockSide::right).isAncestorOf(navigator));

  d.dock.toggleDocked(DockPanel::navigator);
  FloatingPanelWindowController* floating = d.dock.floatingHost(DockPanel::navigator);
  ASSERT_NE(floating, nullptr);
  EXPECT_TRUE(floating->window()->isVisible());
  EXPECT_TRUE(floating->window()->isAncestorOf(navigator));
  EXPECT_EQ(host.shown(DockSide::right), std::vector<std::string>{"perf"});

  // A floating panel keeps its window when its side changes; it docks there later.
  d.dock.toggleSide(DockPanel::navigator);
  EXPECT_EQ(d.stored("dock.navigator.side"), "left");
  EXPECT_EQ(d.dock.floatingHost(DockPanel::navigator), floating);
  EXPECT_TRUE(host.sidebar(DockSide::left).isHidden());

  // The redock button: back into its side, shown there, still visible.
  const int hides = d.panel(DockPanel::navigator).didHideCount;
  floating->redockTapped();
  // The closed window is destroyed here, so `floating` must not be used below this line.
  Dock::settle();
  EXPECT_EQ(d.dock.floatingHost(DockPanel::navigator), nullptr);
  EXPECT_EQ(d.stored("dock.navigator.placement"), "docked");
  EXPECT_EQ(d.defaults->boolean("dock.navigator.visible"), true);
  EXPECT_EQ(d.panel(DockPanel::navigator).didHideCount, hides);
  EXPECT_EQ(host.shown(DockSide::left), std::vector<std::string>{"navigator"});
  EXPECT_EQ(d.stored("dock.side.left.selected"), "navigator");
  EXPECT_TRUE(host.sidebar(DockSide::left).isAncestorOf(navigator));
  EXPECT_TRUE(navigator->isVisible());

  // The float button of a sidebar asks the window, which floats the panel.
  host.layout->onFloatOut = [&](const std::string& id) {
    // The sidebar hands over the panel's id as text. The optional is dereferenced unchecked, so
    // the id has to be the name of a panel.
    d.dock.setPlacement(*fromString<DockPanel>(id), Placement::floating);
  };
  host.sidebar(DockSide::left).floatButton()->click();
  ASSERT_NE(d.dock.floatingHost(DockPanel::navigator), nullptr);
  EXPECT_TRUE(host.sidebar(DockSide::left).isHidden());
}

TEST(DockControllerTest, ResettingAPanelThrowsItsContentAway) {
  Dock d;
  HostWindow host(d.defaults);
  d.dock.activeWindowChanged(host.layout);
  d.dock.show(DockPanel::inspector);
  // A QPointer turns null when its widget is destroyed, which a plain pointer could not show.
  QPointer<QWidget> first = d.content(DockPanel::inspector);
  d.dock.reset(DockPanel::inspector);
  EXPECT_EQ(d.defaults->boolean("dock.inspector.visible"), false);
  // No hide was asked for before, so both counts come from the reset itself; a plain hide adds
  // one.
  EXPECT_EQ(d.panel(DockPanel::inspector).didHideCount, 2);
  // Nothing turns the event loop in between, so the content must be gone by the time reset
  // returns, not merely queued for deletion.
  EXPECT_TRUE(first.isNull());
  d.dock.show(DockPanel::inspector);
  EXPECT_EQ(d.panel(DockPanel::inspector).madeCount, 2);
  EXPECT_TRUE(host.sidebar(DockSide::right).isAncestorOf(d.content(DockPanel::inspector)));
}

TEST(DockControllerTest, SwitchingWindowsMovesTheSamePanelsAndClosesTheOldSidebars) {
  Dock d;
  HostWindow first(d.defaults), second(d.defaults);
  // Set straight in the store, without show, so that the panels appear only because a window
  // becomes active.
  for (DockPanel panel : {DockPanel::navigator, DockPanel::inspector, DockPanel::shell})
    d.defaults->set(DockController::visibleKey(panel), true);
  d.dock.activeWindowChanged(first.layout);
  QWidget* navigator = d.content(DockPanel::navigator);
  QWidget* shell = d.content(DockPanel::shell);
  ASSERT_TRUE(first.sidebar(DockSide::left).isAncestorOf(navigator));
  // Refreshed: the panels that always are, and the visible ones.
  EXPECT_EQ(d.panel(DockPanel::navigator).refreshCount, 1);
  EXPECT_EQ(d.panel(DockPanel::assistant).refreshCount, 1);
  EXPECT_EQ(d.panel(DockPanel::inspector).refreshCount, 1);
  // The assistant was refreshed though its key is unset, while perf, just as hidden, was not:
  // being visible is one reason for a refresh, not the only one.
  EXPECT_EQ(d.panel(DockPanel::perf).refreshCount, 0);

  d.dock.activeWindowChanged(second.layout);
  EXPECT_EQ(d.content(DockPanel::navigator), navigator);
  EXPECT_TRUE(second.sidebar(DockSide::left).isAncestorOf(navigator));
  EXPECT_TRUE(second.sidebar(DockSide::bottom).isAncestorOf(shell));
  EXPECT_TRUE(second.sidebar(DockSide::right).isAncestorOf(d.content(DockPanel::inspector)));
  for (DockSide side : kAllDockSides) {
    EXPECT_TRUE(first.sidebar(side).isHidden());
    EXPECT_TRUE(first.sidebar(side).panels().empty());
  }
  // Made once for two windows: the content is moved from one to the other, so what a panel holds
  // survives the switch.
  EXPECT_EQ(d.panel(DockPanel::navigator).madeCount, 1);

  // The same window again changes nothing; no window shows the panels nowhere, keys kept.
  d.dock.activeWindowChanged(second.layout);
  // Two refreshes, one for each window that became active; repeating the second window adds none.
  EXPECT_EQ(d.panel(DockPanel::navigator).refreshCount, 2);
  d.dock.activeWindowChanged(nullptr);
  EXPECT_TRUE(second.sidebar(DockSide::left).isHidden());
  // With no active window the content has no parent but lives on, and its visible key stays true
  // for the next window.
  EXPECT_EQ(navigator->parent(), nullptr);
  EXPECT_EQ(d.defaults->boolean("dock.navigator.visible"), true);
}

TEST(DockControllerTest, AWindowThatGoesGivesThePanelsBack) {
  Dock d;
  d.defaults->set(DockController::visibleKey(DockPanel::navigator), true);
  auto first = std::make_unique<HostWindow>(d.defaults);
  d.dock.activeWindowChanged(first->layout);
  QPointer<QWidget> navigator = d.content(DockPanel::navigator);
  // The window goes without the dock being told first. Qt deletes a widget's children with it, so
  // the content has to be taken out of the sidebar before that happens.
  first.reset();
  ASSERT_FALSE(navigator.isNull());
  HostWindow second(d.defaults);
  d.dock.activeWindowChanged(second.layout);
  EXPECT_TRUE(second.sidebar(DockSide::left).isAncestorOf(navigator));
}

TEST(DockControllerTest, LaunchRestoresFloatingPanelsQuietlyButNeverTheInspector) {
  Dock d;
  for (DockPanel panel : {DockPanel::assistant, DockPanel::inspector, DockPanel::shell})
    d.defaults->set(DockController::visibleKey(panel), true);
  d.defaults->set("dock.assistant.placement", "floating");
  d.defaults->set("dock.inspector.placement", "floating");

  // Comes before any window is active and before the restore, so the inspector's key is already
  // false when either one looks for visible panels.
  d.dock.clearPanelsThatDoNotRestore();
  EXPECT_EQ(d.defaults->boolean("dock.inspector.visible"), false);
  EXPECT_EQ(d.notifications, 1);
  d.dock.clearPanelsThatDoNotRestore();
  // The second call finds nothing visible to clear, so it posts nothing.
  EXPECT_EQ(d.notifications, 1);

  HostWindow host(d.defaults);
  host.window.activateWindow();
  d.dock.activeWindowChanged(host.layout);
  d.dock.restorePersistedPanels();
  EXPECT_TRUE(d.dock.didRestorePanels());
  FloatingPanelWindowController* assistant = d.dock.floatingHost(DockPanel::assistant);
  ASSERT_NE(assistant, nullptr);
  EXPECT_TRUE(assistant->window()->isVisible());
  // The restored window must not take the keyboard from the main window, which was activated just
  // above.
  EXPECT_TRUE(assistant->window()->testAttribute(Qt::WA_ShowWithoutActivating));
  EXPECT_EQ(d.dock.floatingHost(DockPanel::inspector), nullptr);
  EXPECT_EQ(d.panel(DockPanel::inspector).willShowCount, 0);
  EXPECT_EQ(d.panel(DockPanel::assistant).willShowCount, 1);
  // A docked panel needs no step: it is in the window already.
  EXPECT_EQ(d.panel(DockPanel::shell).willShowCount, 1);
  EXPECT_EQ(host.shown(DockSide::bottom), std::vector<std::string>{"shell"});

  // Restoring happens once: a repeated call must not show the assistant again.
  d.dock.restorePersistedPanels();
  EXPECT_EQ(d.panel(DockPanel::assistant).willShowCount, 1);
}

TEST(DockControllerTest, FloatingWindowsKeepTheirFramesAndMinimumSizes) {
  struct Case {
    DockPanel panel;
    QSize minimum;
    const char* title;
  };
  const Case cases[] = {{DockPanel::shell, {260, 200}, "Shell"},
                        {DockPanel::sql, {260, 220}, "SQL"},
                        {DockPanel::perf, {260, 220}, "Performance"}};
  for (const Case& c : cases) {
    Dock d;
    // Placed before it is shown, so the panel opens straight in its own window. No main window
    // exists here, and floating needs none.
    d.dock.setPlacement(c.panel, Placement::floating);
    d.dock.show(c.panel);
    FloatingPanelWindowController* floating = d.dock.floatingHost(c.panel);
    ASSERT_NE(floating, nullptr) << c.title;
    EXPECT_EQ(floating->contentArea()->minimumSize(), c.minimum) << c.title;
    EXPECT_EQ(floating->window()->windowTitle().toStdString(), c.title);
    EXPECT_EQ(floating->titleLabel()->text().toStdString(), c.title);
    // Nothing kept: the content opens at the panel's floating size.
    EXPECT_EQ(floating->contentArea()->size(), d.panel(c.panel).floatingSize()) << c.title;
  }

  Dock d;
  const QRect kept(40, 50, 500, 300);
  d.defaults->set("QuarnDock.sql", {{"x", kept.x()}, {"y", kept.y()}, {"width", 500}, {"height", 300}});
  // Lies far beyond any screen, so its position and its size of 500 by 300 are both dropped in
  // favour of the panel's 640 by 200.
  d.defaults->set("QuarnDock.shell", {{"x", 90000}, {"y", 90000}, {"width", 500}, {"height", 300}});
  d.dock.setPlacement(DockPanel::sql, Placement::floating);
  d.dock.setPlacement(DockPanel::shell, Placement::floating);
  d.dock.show(DockPanel::sql);
  d.dock.show(DockPanel::shell);
  EXPECT_EQ(d.dock.floatingHost(DockPanel::sql)->window()->geometry(), kept);
  // A frame on no screen: the floating size on the screen.
  QWidget* shell = d.dock.floatingHost(DockPanel::shell)->window();
  EXPECT_EQ(d.dock.floatingHost(DockPanel::shell)->contentArea()->size(), QSize(640, 200));
  EXPECT_TRUE(shell->screen()->availableGeometry().contains(shell->geometry().center()));

  // Moved and closed by the user: hidden, still floating, the frame kept for the next time.
  FloatingPanelWindowController* sql = d.dock.floatingHost(DockPanel::sql);
  sql->window()->setGeometry(60, 70, 520, 320);
  const int notifications = d.notifications;
  // Closing by the window itself takes the same path as the user's close button, unlike a call to
  // hide.
  sql->window()->close();
  Dock::settle();
  EXPECT_EQ(d.dock.floatingHost(DockPanel::sql), nullptr);
  EXPECT_EQ(d.defaults->boolean("dock.sql.visible"), false);
  EXPECT_EQ(d.stored("dock.sql.placement"), "floating");
  EXPECT_EQ(d.panel(DockPanel::sql).didHideCount, 1);
  EXPECT_EQ(d.notifications, notifications + 1);
  EXPECT_EQ(d.content(DockPanel::sql)->parent(), nullptr);
  // Read through a second store on the same file, which shows that the frame reached the disk and
  // not just the first store's memory.
  EXPECT_EQ(JSONFileDefaultsStore(d.dir / "defaults.json").value("QuarnDock.sql"),
            nlohmann::json({{"x", 60}, {"y", 70}, {"width", 520}, {"height", 320}}));

  d.dock.show(DockPanel::sql);
  ASSERT_NE(d.dock.floatingHost(DockPanel::sql), nullptr);
  EXPECT_EQ(d.dock.floatingHost(DockPanel::sql)->window()->geometry(), QRect(60, 70, 520, 320));
  EXPECT_TRUE(d.dock.floatingHost(DockPanel::sql)->window()->isAncestorOf(d.content(DockPanel::sql)));

  // Becoming the active window tells the panel; hiding closes the window without a second hide.
  QEvent activate(QEvent::WindowActivate);
  // Sent directly to the window, so the result does not depend on the desktop really activating
  // it.
  QApplication::sendEvent(d.dock.floatingHost(DockPanel::sql)->window(), &activate);
  EXPECT_EQ(d.panel(DockPanel::sql).didBecomeKeyCount, 1);
  d.dock.hide(DockPanel::sql);
  Dock::settle();
  // One hide from the user's close earlier and one from this call. A third would mean that the
  // closing window had reported itself as well.
  EXPECT_EQ(d.panel(DockPanel::sql).didHideCount, 2);
  EXPECT_EQ(d.dock.floatingHost(DockPanel::sql), nullptr);
}

TEST(DockControllerTest, PanelsFloatedOneAfterAnotherOpenAStepApartOnTheScreen) {
  // Nothing kept: each opens a step down and to the right of the one before, however large.
  Dock d;
  std::vector<QRect> frames;
  for (DockPanel panel : {DockPanel::inspector, DockPanel::perf, DockPanel::shell}) {
    d.dock.setPlacement(panel, Placement::floating);
    d.dock.show(panel);
    QWidget* window = d.dock.floatingHost(panel)->window();
    frames.push_back(window->geometry());
    EXPECT_TRUE(window->screen()->availableGeometry().contains(frames.back())) << toString(panel);
  }
  // Centres are compared, not corners, because the panels differ in size. The third centre is thus
  // 56 right of and 56 below the first.
  EXPECT_EQ(frames[1].center(), frames[0].center() + QPoint(28, 28));
  EXPECT_EQ(frames[2].center(), frames[1].center() + QPoint(28, 28));

  // Frames kept on one spot, as they were kept before: the second comes back a step past the first,
  // and a frame kept half off the screen comes back on it.
  Dock kept;
  // Both get the same frame at (100, 40). The inspector is shown first and keeps it; perf finds
  // the spot taken and moves by 28 each way, to (128, 68).
  for (const char* name : {"QuarnDock.inspector", "QuarnDock.perf"})
    kept.defaults->set(name, {{"x", 100}, {"y", 40}, {"width", 300}, {"height", 400}});
  kept.defaults->set("QuarnDock.shell", {{"x", -200}, {"y", 300}, {"width", 640}, {"height", 224}});
  for (DockPanel panel : {DockPanel::inspector, DockPanel::perf, DockPanel::shell}) {
    kept.dock.setPlacement(panel, Placement::floating);
    kept.dock.show(panel);
  }
  EXPECT_EQ(kept.dock.floatingHost(DockPanel::inspector)->window()->geometry(), QRect(100, 40, 300, 400));
  EXPECT_EQ(kept.dock.floatingHost(DockPanel::perf)->window()->geometry(), QRect(128, 68, 300, 400));
  QWidget* shell = kept.dock.floatingHost(DockPanel::shell)->window();
  EXPECT_TRUE(shell->screen()->availableGeometry().contains(shell->geometry()));
  // Bringing the frame back onto the screen moves it and leaves its size alone.
  EXPECT_EQ(shell->geometry().size(), QSize(640, 224));
}

// A floating window never shows smaller than its minimum, so it is placed at the size it takes: a
// navigator kept far smaller than that in the screen's corner opens wholly on the screen.
TEST(DockControllerTest, AFloatingWindowKeptSmallerThanItsMinimumOpensWhollyOnTheScreen) {
  const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
  Dock d;
  // The kept frame itself fits, but at 260 by 244 from the same corner it would reach 249 pixels
  // past the screen's right edge and 233 past its bottom. Placing it by its kept size would
  // therefore leave most of it off the screen.
  d.defaults->set("QuarnDock.navigator",
                  {{"x", screen.right() - 10}, {"y", screen.bottom() - 10}, {"width", 10}, {"height", 10}});
  d.dock.setPlacement(DockPanel::navigator, Placement::floating);
  d.dock.show(DockPanel::navigator);
  QWidget* window = d.dock.floatingHost(DockPanel::navigator)->window();
  // The geometry is read only once the window is really up, when the size it takes is settled.
  ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
  const QRect frame = window->geometry();
  EXPECT_TRUE(screen.contains(frame)) << frame.x() << "," << frame.y() << " " << frame.width() << "x" << frame.height();
  EXPECT_EQ(frame.size(), QSize(260, 244));
}

TEST(DockControllerTest, ARedockedPanelsWindowGivesTheKeyboardBackSoTheDockedButtonsShowTheirTips) {
  Dock d;
  HostWindow host(d.defaults);
  d.dock.activeWindowChanged(host.layout);
  d.dock.setPlacement(DockPanel::inspector, Placement::floating);
  d.dock.show(DockPanel::inspector);
  QWidget* floating = d.dock.floatingHost(DockPanel::inspector)->window();
  // The floating window must hold the keyboard first, or finding the main window active later
  // would prove nothing.
  ASSERT_TRUE(QTest::qWaitForWindowActive(floating));

  QTest::mouseClick(d.dock.floatingHost(DockPanel::inspector)->redockButton(), Qt::LeftButton);
  Dock::settle();
  ASSERT_EQ(host.shown(DockSide::right), std::vector<std::string>{"inspector"});
  // Qt by default shows tooltips only in an active window, so the tip below depends on this.
  EXPECT_TRUE(QTest::qWaitForWindowActive(&host.window));
  QToolButton* pop = host.sidebar(DockSide::right).floatButton();
  QTest::mouseMove(pop, pop->rect().center());
  // A tip appears some time after the pointer comes to rest, so the event loop is run until its
  // text is there.
  EXPECT_TRUE(test::pumpUntil([] { return QToolTip::text() == "Pop this panel out to a floating window"; }));
  // The tooltip is shared by the whole program, so it is taken down before another test runs.
  QToolTip::hideText();
}
