/*
 * Builds menus from registered commands and checks what they show and what they run. A command's
 * menu path and section decide where its item goes, and the keymap supplies the shortcut. Opening
 * a menu refreshes its items from the registry; closing it enables them again, because Qt ignores
 * the shortcut of a disabled action. A triggered item still goes through the registry, which
 * refuses a command that is disabled at that moment.
 */
#include "ui/Commands/CommandMenus.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QTest>
#include <memory>
#include <string>

#include "support/CommandSupport.h"

using namespace quarn;
using quarn::test::CommandCalls;
using quarn::test::countingCommand;

namespace {

// Takes the command by value, so a temporary with designated initialisers can be placed in a menu
// and registered in one expression.
Command inMenu(Command command, std::vector<std::string> path, int64_t section) {
  command.menuPath = std::move(path);
  command.menuSection = section;
  return command;
}

// "Title[item Ctrl+S, |, Sub[item]]" as the menu shows it.
std::string printed(const QMenu& menu) {
  std::string text = menu.title().toStdString() + "[";
  bool first = true;
  for (QAction* action : menu.actions()) {
    if (!first) text += ", ";
    first = false;
    if (action->isSeparator()) {
      text += "|";
    } else if (action->menu()) {
      text += printed(*action->menu());
    } else {
      // The text is raw: a literal ampersand stays doubled, so the title "Wrap & Fold" prints as
      // "Wrap && Fold".
      text += action->text().toStdString();
      if (!action->shortcut().isEmpty()) text += " " + action->shortcut().toString().toStdString();
    }
  }
  return text + "]";
}

// Searches submenus depth first and returns null when no item has the identifier; an action that
// opens a submenu is never returned itself.
QAction* item(const QMenu& menu, const char* id) {
  for (QAction* action : menu.actions()) {
    if (action->menu()) {
      if (QAction* inner = item(*action->menu(), id)) return inner;
    } else if (CommandMenuTarget::identifier(*action) == CommandID(id)) {
      return action;
    }
  }
  return nullptr;
}

// Opens the menu (validating its items) and closes it again.
void openAndClose(QMenu& menu) {
  // popup returns at once, unlike exec, which would wait for the user. Showing and hiding are the
  // two moments at which the items are updated.
  menu.popup(QPoint(0, 0));
  menu.hide();
}

TEST(CommandMenusTest, MenusMirrorTheBuildersGroupsWithTheKeymapsShortcuts) {
  auto registry = std::make_shared<CommandRegistry>();
  registry->registerCommand(
      inMenu({.id = "file.save", .title = "Save", .defaultChord = KeyChord::parse("cmd+s")}, {"File"}, 0));
  // Registered before view.wrap but in section 1, so the submenu comes after it, behind a
  // separator.
  registry->registerCommand(inMenu({.id = "view.bytes", .title = "Bytes"}, {"View", "Show as"}, 1));
  registry->registerCommand(inMenu({.id = "view.wrap", .title = "Wrap & Fold"}, {"View"}, 0));
  registry->registerCommand(
      inMenu({.id = "view.text", .title = "Text", .defaultChord = KeyChord::parse("opt+z")}, {"View", "Show as"}, 1));
  registry->registerCommand(inMenu({.id = "help.docs", .title = "Documentation"}, {"Help"}, 0));
  // Has no menu path, so it appears in none of the three menus.
  registry->registerCommand({.id = "app.quit", .title = "Quit"});
  // The user's binding replaces the default one: Save shows Ctrl+Shift+S and not Ctrl+S.
  const Keymap keymap = Keymap::build(registry->allCommands(), {}, {{"shift+cmd+s", "file.save"}});

  QMainWindow window;
  CommandMenuTarget target(registry);
  const std::vector<QMenu*> menus = CommandMenus::addTo(*window.menuBar(), keymap, target);
  ASSERT_EQ(menus.size(), 3u);
  EXPECT_EQ(printed(*menus[0]), "File[Save Ctrl+Shift+S]");
  // No mnemonics: "&" is shown as written and Alt+Z stays the keymap's.
  EXPECT_EQ(printed(*menus[1]), "View[Wrap && Fold, |, Show as[Bytes, Text Alt+Z]]");
  EXPECT_EQ(printed(*menus[2]), "Help[Documentation]");
  EXPECT_EQ(window.menuBar()->actions().size(), 3);
}

TEST(CommandMenusTest, OpeningAMenuValidatesItsItemsAndClosingItEnablesThemAgain) {
  auto registry = std::make_shared<CommandRegistry>();
  bool wrapOn = false;
  bool saveEnabled = false;
  CommandCalls saveCalls;
  registry->registerCommand(inMenu(countingCommand("file.save", saveCalls, saveEnabled), {"File"}, 0));
  registry->registerCommand(inMenu({.id = "view.wrap",
                                    .title = "Wrap",
                                    .isOn = [&] { return wrapOn; },
                                    .dynamicTitle = [&] { return std::string(wrapOn ? "Unwrap" : "Wrap"); }},
                                   {"View"}, 0));
  registry->registerCommand(inMenu({.id = "view.plain", .title = "Plain"}, {"View"}, 0));
  CommandMenuTarget target(registry);
  const std::vector<QMenu*> menus =
      CommandMenus::make(*registry, Keymap(), target, CommandMenus::standardOrder(), nullptr);
  // The menus were made with a null parent, so the test has to own them.
  std::unique_ptr<QMenu> file(menus[0]);
  std::unique_ptr<QMenu> view(menus[1]);

  QAction* save = item(*file, "file.save");
  file->popup(QPoint(0, 0));
  EXPECT_FALSE(save->isEnabled());
  file->hide();
  EXPECT_TRUE(save->isEnabled());  // so that its shortcut works once the command is enabled

  QAction* wrap = item(*view, "view.wrap");
  QAction* plain = item(*view, "view.plain");
  openAndClose(*view);
  EXPECT_TRUE(wrap->isCheckable());
  EXPECT_FALSE(wrap->isChecked());
  EXPECT_EQ(wrap->text(), "Wrap");
  EXPECT_FALSE(plain->isCheckable());  // not a toggle: no check mark
  // The new state is picked up when the menu opens again, which sets both the check mark and the
  // title.
  wrapOn = true;
  openAndClose(*view);
  EXPECT_TRUE(wrap->isChecked());
  EXPECT_EQ(wrap->text(), "Unwrap");

  // Triggering goes through the registry's own check.
  save->trigger();
  // The item is enabled after closing, so the trigger does reach the registry; the command itself
  // is disabled and does not run.
  EXPECT_EQ(saveCalls.ran, 0);
  saveEnabled = true;
  save->trigger();
  EXPECT_EQ(saveCalls.ran, 1);
}

TEST(CommandMenusTest, AnItemOfAnUnregisteredIdentifierIsEnabledAndDoesNothing) {
  auto registry = std::make_shared<CommandRegistry>();
  CommandMenuTarget target(registry);
  QMenu menu("Edit");
  Keymap keymap;
  keymap.bind(*KeyChord::parse("cmd+d"), "selection.addNextOccurrence");
  QAction* action = target.makeItem(CommandID("selection.addNextOccurrence"), keymap, &menu);
  menu.addAction(action);
  target.attach(&menu);
  // Disabled by hand so that the check below proves the menu enabled it again, and does not merely
  // see the default.
  action->setEnabled(false);
  openAndClose(menu);
  EXPECT_TRUE(action->isEnabled());
  EXPECT_EQ(action->shortcut(), QKeySequence("Ctrl+D"));
  action->trigger();  // nothing to run, nothing happens
}

TEST(CommandMenusTest, AShortcutRunsACommandThatBecameEnabledAfterItsMenuShowedItDisabled) {
  auto registry = std::make_shared<CommandRegistry>();
  CommandCalls calls;
  bool enabled = false;
  registry->registerCommand(inMenu(countingCommand("file.save", calls, enabled, "cmd+s"), {"File"}, 0));
  const Keymap keymap = Keymap::build(registry->allCommands(), {}, {});

  QMainWindow window;
  auto* text = new QPlainTextEdit;
  window.setCentralWidget(text);
  CommandMenuTarget target(registry);
  const std::vector<QMenu*> menus = CommandMenus::addTo(*window.menuBar(), keymap, target);
  window.show();
  QApplication::setActiveWindow(&window);
  ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
  text->setFocus();

  // The menu shows the item disabled and then closes. Were the action left disabled, Qt would
  // ignore Ctrl+S further down, even after the command became enabled.
  openAndClose(*menus[0]);
  QTest::keyClick(text, Qt::Key_S, Qt::ControlModifier);
  EXPECT_EQ(calls.ran, 0);  // disabled: run refuses
  enabled = true;
  QTest::keyClick(text, Qt::Key_S, Qt::ControlModifier);
  EXPECT_EQ(calls.ran, 1);
}

}  // namespace
