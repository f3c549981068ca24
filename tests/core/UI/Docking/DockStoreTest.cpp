/*
 * Checks how the dock layout is kept as plain values in a defaults store. DockStore builds a key
 * from a panel or side word, writes visibility, side and placement under it, and interprets them
 * again on every question, so text it does not know falls back to a default. The tests start with
 * the words and keys and end with the list of panels a sidebar shows, which combines all three
 * settings.
 */
#include "UI/Docking/DockStore.h"

#include <gtest/gtest.h>

#include "UI/Docking/DockModel.h"
#include "platform/DefaultsStore.h"
#include "support/TestFiles.h"

using namespace quarn;

namespace {

// The members depend on each other in this order: the defaults file lies in the directory, and the
// dock shares the defaults object with the test, which can thus plant raw values behind it.
// Destruction runs in reverse, so the directory goes last.
struct Store {
  test::TempDir dir;
  std::shared_ptr<JSONFileDefaultsStore> defaults = std::make_shared<JSONFileDefaultsStore>(dir / "defaults.json");
  DockStore dock{defaults};
};

}  // namespace

TEST(DockStoreTest, PanelsKnowTheirRawValuesTitlesAndSides) {
  struct Case {
    DockPanel panel;
    const char* raw;
    const char* title;
    std::vector<DockSide> allowed;
    DockSide byDefault;
  };
  const Case cases[] = {
      {DockPanel::navigator, "navigator", "Navigator", {DockSide::left, DockSide::right}, DockSide::left},
      {DockPanel::assistant, "assistant", "Assistant", {DockSide::left, DockSide::right}, DockSide::right},
      {DockPanel::inspector, "inspector", "Inspector", {DockSide::left, DockSide::right}, DockSide::right},
      {DockPanel::perf, "perf", "Performance", {DockSide::left, DockSide::right}, DockSide::right},
      {DockPanel::sql, "sql", "SQL", {DockSide::bottom}, DockSide::bottom},
      {DockPanel::shell, "shell", "Shell", {DockSide::bottom}, DockSide::bottom},
  };
  size_t index = 0;
  for (const Case& c : cases) {
    // Pins the order of kAllDockPanels as well as its contents; sidebars list their panels in this
    // order.
    EXPECT_EQ(kAllDockPanels[index++], c.panel) << c.raw;
    EXPECT_EQ(toString(c.panel), c.raw);
    EXPECT_EQ(fromString<DockPanel>(c.raw), c.panel);
    EXPECT_EQ(title(c.panel), c.title);
    auto allowed = allowedSides(c.panel);
    EXPECT_EQ(std::vector<DockSide>(allowed.begin(), allowed.end()), c.allowed) << c.raw;
    EXPECT_EQ(defaultSide(c.panel), c.byDefault) << c.raw;
  }
  // Matching is exact: titles, other letter cases and surrounding spaces are not accepted as raw
  // values.
  for (const char* unknown : {"Navigator", "SQL", "terminal", "", " sql"})
    EXPECT_EQ(fromString<DockPanel>(unknown), std::nullopt) << unknown;
}

TEST(DockStoreTest, SideWordsAndPlacementsReadOnlyTheirExactText) {
  for (DockSide side : kAllDockSides) EXPECT_EQ(dockSideFromPersisted(persistedWord(side)), side);
  for (const char* word : {"Left", "RIGHT", "top", "", "bottom "})
    EXPECT_EQ(dockSideFromPersisted(word), std::nullopt) << word;

  struct Case {
    std::optional<std::string_view> stored;
    Placement read;
  };
  // Unlike a side, which reads as nullopt when unknown, a placement always has an answer:
  // everything but the exact word "floating" means docked.
  const Case cases[] = {{"floating", Placement::floating}, {"docked", Placement::docked},
                        {"Floating", Placement::docked},   {"floating ", Placement::docked},
                        {"", Placement::docked},           {std::nullopt, Placement::docked}};
  for (const Case& c : cases) EXPECT_EQ(placementFromStored(c.stored), c.read) << c.stored.value_or("<none>");
}

TEST(DockStoreTest, KeysJoinThePanelOrSideWord) {
  // These strings are what existing defaults files contain. Changing one makes the saved setting
  // under the old key go unread.
  EXPECT_EQ(DockStore::visibleKey(DockPanel::perf), "dock.perf.visible");
  EXPECT_EQ(DockStore::placementKey(DockPanel::shell), "dock.shell.placement");
  EXPECT_EQ(DockStore::sideKey(DockPanel::navigator), "dock.navigator.side");
  EXPECT_EQ(DockStore::selectedKey(DockSide::bottom), "dock.side.bottom.selected");
}

TEST(DockStoreTest, AStoredSideCountsOnlyWhenThePanelMayDockThere) {
  struct Case {
    DockPanel panel;
    nlohmann::json stored;
    DockSide resolved;
  };
  // A side must be a known word and also allowed for the panel. "left" is a valid side, yet sql
  // may dock only at the bottom and stays there; "Left" and the number 1 are no side at all.
  const Case cases[] = {
      {DockPanel::sql, "left", DockSide::bottom},           {DockPanel::navigator, "bottom", DockSide::left},
      {DockPanel::navigator, "right", DockSide::right},     {DockPanel::assistant, "left", DockSide::left},
      {DockPanel::inspector, "Left", DockSide::right},      {DockPanel::perf, 1, DockSide::right},
      {DockPanel::shell, "bottom", DockSide::bottom},       {DockPanel::perf, nullptr, DockSide::right},
  };
  for (const Case& c : cases) {
    // A new store for each row, as some panels occur twice and would otherwise see the value of an
    // earlier row.
    Store store;
    // A null row stands for a key that was never written.
    if (!c.stored.is_null()) store.defaults->set(DockStore::sideKey(c.panel), c.stored);
    EXPECT_EQ(store.dock.dockSide(c.panel), c.resolved) << toString(c.panel) << " " << c.stored.dump();
  }
}

TEST(DockStoreTest, ASidebarHoldsTheVisibleDockedPanelsOfItsSideInCaseOrder) {
  Store store;
  // Made visible out of case order on purpose, so the sorted result below cannot come from the
  // order of the calls.
  for (DockPanel panel : {DockPanel::perf, DockPanel::navigator, DockPanel::assistant, DockPanel::inspector,
                          DockPanel::sql})
    store.dock.setVisible(panel, true);
  store.dock.setDockSide(DockPanel::navigator, DockSide::right);
  store.dock.setPlacement(DockPanel::assistant, Placement::floating);
  store.defaults->set(DockStore::visibleKey(DockPanel::shell), "yes");  // not a Boolean: hidden
  store.defaults->set(DockStore::placementKey(DockPanel::perf), "Floating");

  // Navigator was moved here from the left, assistant floats and drops out, and perf stays because
  // "Floating" with a capital reads as docked.
  EXPECT_EQ(store.dock.panelsDockedAt(DockSide::right),
            (std::vector<DockPanel>{DockPanel::navigator, DockPanel::inspector, DockPanel::perf}));
  EXPECT_TRUE(store.dock.panelsDockedAt(DockSide::left).empty());
  EXPECT_EQ(store.dock.panelsDockedAt(DockSide::bottom), std::vector<DockPanel>{DockPanel::sql});

  // What was written is on disk for the next launch.
  JSONFileDefaultsStore reread(store.dir / "defaults.json");
  // The first store is still alive, so the setters must have written through at once and not on
  // destruction.
  EXPECT_EQ(reread.string("dock.navigator.side"), "right");
  EXPECT_EQ(reread.string("dock.assistant.placement"), "floating");
  EXPECT_EQ(reread.boolean("dock.sql.visible"), true);
}
