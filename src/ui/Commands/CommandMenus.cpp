/*
 * Builds Qt menus from MenuBuilder's item trees and keeps their actions in step with the registry.
 * addTo calls make, which fills each top-level menu through addItems; that gets its actions from
 * the target and recurses into submenus. An action stores just its command's identifier, so
 * validate and run look the command up afresh instead of relying on a copy. Submenus are attached
 * to the target like top-level menus, since validation hangs on each menu's own show and hide
 * signals.
 */
#include "ui/Commands/CommandMenus.h"

#include <QAction>
#include <QMenu>
#include <QMenuBar>

#include "ui/Commands/QtKeyChord.h"

namespace quarn {

namespace {

// Where a command item keeps its identifier.
constexpr const char* kIdentifierProperty = "quarnCommand";

void addItems(QMenu& menu, const std::vector<CommandMenuItem>& items, CommandMenuTarget& target) {
  for (const CommandMenuItem& item : items) {
    switch (item.kind) {
      case CommandMenuItem::Kind::separator: menu.addSeparator(); break;
      case CommandMenuItem::Kind::command: menu.addAction(target.makeItem(item, &menu)); break;
      case CommandMenuItem::Kind::submenu: {
        QMenu* submenu = menu.addMenu(CommandMenus::menuText(item.title));
        addItems(*submenu, item.items, target);
        // Validating the parent menu reaches its direct actions only, so a submenu without its own
        // connection would show stale states.
        target.attach(submenu);
        break;
      }
    }
  }
}

}  // namespace

CommandMenuTarget::CommandMenuTarget(std::shared_ptr<const CommandRegistry> registry, QObject* parent)
    : QObject(parent), registry_(std::move(registry)) {}

QAction* CommandMenuTarget::makeItem(const CommandMenuItem& item, QObject* parent) {
  auto* action = new QAction(CommandMenus::menuText(item.title), parent);
  action->setProperty(kIdentifierProperty, QString::fromStdString(item.command.rawValue));
  if (item.chord) action->setShortcut(QtKeyChord::keySequence(*item.chord));
  // Menus show the shortcut; the keymap, not the desktop, decides whether one exists.
  action->setShortcutVisibleInContextMenu(true);
  // With the target as context, Qt drops the connection when the target is destroyed. The captured
  // action is the sender itself, so it exists whenever the slot runs.
  connect(action, &QAction::triggered, this, [this, action] { run(*action); });
  return action;
}

QAction* CommandMenuTarget::makeItem(const CommandID& id, const Keymap& keymap, QObject* parent) {
  // A null registry is treated like an unregistered identifier: the item is built from the
  // identifier alone, still with the keymap's chord.
  std::optional<Command> command = registry_ ? registry_->command(id) : std::nullopt;
  return makeItem(command ? MenuBuilder::item(*command, keymap)
                          : CommandMenuItem{.title = id.rawValue, .command = id, .chord = keymap.chord(id)},
                  parent);
}

void CommandMenuTarget::attach(QMenu* menu) {
  connect(menu, &QMenu::aboutToShow, this, [this, menu] {
    for (QAction* action : menu->actions()) validate(*action);
  });
  connect(menu, &QMenu::aboutToHide, this, [menu] {
    for (QAction* action : menu->actions()) {
      if (identifier(*action)) action->setEnabled(true);
    }
  });
}

void CommandMenuTarget::validate(QAction& action) const {
  const std::optional<CommandID> id = identifier(action);
  if (!id) return;
  const std::optional<Command> command = registry_ ? registry_->command(*id) : std::nullopt;
  if (!command) {
    action.setEnabled(true);
    return;
  }
  // makeItem leaves the item plain, so a toggle becomes checkable at its first validation. Qt
  // flips the mark of a checkable action by itself on each trigger; asking isOn here puts the
  // command's real state back.
  if (command->isOn) {
    action.setCheckable(true);
    action.setChecked(command->isOn());
  }
  if (command->dynamicTitle) action.setText(CommandMenus::menuText(command->dynamicTitle()));
  action.setEnabled(command->isEnabled());
}

void CommandMenuTarget::run(const QAction& action) const {
  if (const std::optional<CommandID> id = identifier(action); id && registry_) registry_->run(*id);
}

std::optional<CommandID> CommandMenuTarget::identifier(const QAction& action) {
  const QVariant value = action.property(kIdentifierProperty);
  // Separators and the actions that open submenus carry no such property. The empty result is how
  // validation and the re-enabling on close pass them over.
  if (!value.isValid()) return std::nullopt;
  return CommandID(value.toString().toStdString());
}

namespace CommandMenus {

std::vector<std::string> standardOrder() { return {"File", "Edit", "View", "Code", "AI", "Help"}; }

std::vector<QMenu*> make(const CommandRegistry& registry, const Keymap& keymap, CommandMenuTarget& target,
                         const std::vector<std::string>& order, QWidget* parent) {
  std::vector<QMenu*> menus;
  for (const CommandMenuItem& top : MenuBuilder::commandMenus(registry.allCommands(), keymap, order)) {
    auto* menu = new QMenu(menuText(top.title), parent);
    addItems(*menu, top.items, target);
    target.attach(menu);
    menus.push_back(menu);
  }
  return menus;
}

std::vector<QMenu*> addTo(QMenuBar& menuBar, const Keymap& keymap, CommandMenuTarget& target,
                          const std::vector<std::string>& order) {
  std::vector<QMenu*> menus;
  if (!target.registry()) return menus;
  // The bar is passed as the parent because QMenuBar::addMenu does not take ownership of a menu
  // made elsewhere.
  menus = make(*target.registry(), keymap, target, order, &menuBar);
  for (QMenu* menu : menus) menuBar.addMenu(menu);
  return menus;
}

// "Find & Replace" becomes "Find && Replace", which Qt shows with a single "&"; left alone, the
// "&" would be taken as a mnemonic marker.
QString menuText(const std::string& title) { return QString::fromStdString(title).replace('&', "&&"); }

}  // namespace CommandMenus

}  // namespace quarn
