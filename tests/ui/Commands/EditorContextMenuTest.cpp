/*
 * Checks the menu EditorContextMenu::make builds: clipboard items first, then a separator and the
 * listed commands that are enabled when the menu is made. The fixture's commands read their
 * enabled state from a map and append their id to a string when run. A test therefore fills the
 * map, builds a menu, compares its printed form and triggers actions by index.
 */
#include "ui/Commands/EditorContextMenu.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QMenu>
#include <QWidget>
#include <map>
#include <memory>
#include <string>

using namespace quarn;

namespace {

// Puts order, separators and enabled state into one string, so a single comparison covers all
// three.
std::string printed(const QMenu& menu) {
  std::string text;
  for (QAction* action : menu.actions()) {
    if (!text.empty()) text += ", ";
    text += action->isSeparator() ? "|" : action->text().toStdString() + (action->isEnabled() ? "" : " (off)");
  }
  return text;
}

struct Fixture {
  Fixture() {
    // The order here differs from the order the menus are expected in, so following registration
    // order would fail the test.
    const char* titles[][2] = {
        {"lines.sort", "Sort Lines"},
        {"nav.gotoByte", "Go to Byte…"},
        {"selection.addNextOccurrence", "Add Next Occurrence"},
        {"nav.gotoSymbol", "Go to Symbol…"},
        {"lines.dedup", "Remove Duplicate Lines"},
        {"transform.filterCommand", "Filter Through Command…"},
        {"file.save", "Save"},
    };
    for (const auto& [id, title] : titles) {
      registry->registerCommand({.id = id,
                                 .title = title,
                                 .isEnabled = [this, id = std::string(id)] { return enabled[id]; },
                                 .run = [this, id = std::string(id)] { ran += id + ";"; }});
    }
  }

  std::shared_ptr<CommandRegistry> registry = std::make_shared<CommandRegistry>();
  std::map<std::string, bool> enabled;
  std::string ran;
  QWidget view;
};

TEST(EditorContextMenuTest, ClipboardItemsThenTheEnabledCommandsInTheirFixedOrder) {
  Fixture f;
  std::string clipboard;
  const EditorContextMenu::EditingActions editing{
      .cut = {.perform = [&] { clipboard += "cut;"; }, .isEnabled = [] { return false; }},
      .copy = {.perform = [&] { clipboard += "copy;"; }, .isEnabled = {}},
      .paste = {.perform = [&] { clipboard += "paste;"; }, .isEnabled = [] { return true; }},
  };

  std::unique_ptr<QMenu> none(EditorContextMenu::make(f.registry, editing, &f.view));
  // Copy has no isEnabled callback and still counts as enabled. With no command to show, there is
  // no trailing separator either.
  EXPECT_EQ(printed(*none), "Cut (off), Copy, Paste");

  // file.save is enabled too, yet the menu is expected to leave it out.
  f.enabled = {
      {"nav.gotoByte", true}, {"selection.addNextOccurrence", true}, {"lines.dedup", true}, {"file.save", true}};
  std::unique_ptr<QMenu> some(EditorContextMenu::make(f.registry, editing, &f.view));
  EXPECT_EQ(printed(*some), "Cut (off), Copy, Paste, |, Add Next Occurrence, Remove Duplicate Lines, Go to Byte…");

  some->actions()[1]->trigger();
  // The separator takes index 3, so index 5 is Remove Duplicate Lines.
  some->actions()[5]->trigger();
  EXPECT_EQ(clipboard, "copy;");
  EXPECT_EQ(f.ran, "lines.dedup;");
}

TEST(EditorContextMenuTest, ARegistryGoneLeavesTheClipboardItemsAndRunsNothing) {
  Fixture f;
  f.enabled["lines.sort"] = true;
  std::unique_ptr<QMenu> menu(EditorContextMenu::make(f.registry, {}, &f.view));
  EXPECT_EQ(printed(*menu), "Cut, Copy, Paste, |, Sort Lines");
  QAction* sort = menu->actions()[4];
  // Expiry after the reset proves that the open menu holds no owning reference to the registry;
  // triggering its action must then do nothing.
  std::weak_ptr<CommandRegistry> weak = f.registry;
  f.registry.reset();
  ASSERT_TRUE(weak.expired());
  sort->trigger();
  EXPECT_EQ(f.ran, "");

  std::unique_ptr<QMenu> without(EditorContextMenu::make({}, {}, &f.view));
  EXPECT_EQ(printed(*without), "Cut, Copy, Paste");
}

}  // namespace
