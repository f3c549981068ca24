/*
 * Builds a new context menu on each call: the clipboard items are always there, greyed when
 * unavailable, while listed commands that are unregistered or disabled are left out. Titles and
 * enabled states are read once, during the build.
 */
#include "ui/Commands/EditorContextMenu.h"

#include <QAction>
#include <QMenu>
#include <utility>

#include "ui/Commands/CommandMenus.h"

namespace quarn::EditorContextMenu {

// The order here is the order in the menu.
const std::vector<CommandID>& commandIDs() {
  static const std::vector<CommandID> ids = {
      "selection.addNextOccurrence",
      "transform.filterCommand",
      "lines.sort",
      "lines.dedup",
      "nav.gotoSymbol",
      "nav.gotoByte",
  };
  return ids;
}

QMenu* make(const std::weak_ptr<const CommandRegistry>& registry, const EditingActions& editing, QWidget* parent) {
  auto* menu = new QMenu(parent);
  const std::pair<const char*, const EditingAction*> clipboard[] = {
      {"Cut", &editing.cut}, {"Copy", &editing.copy}, {"Paste", &editing.paste}};
  for (const auto& [title, action] : clipboard) {
    QAction* item = menu->addAction(QString::fromUtf8(title));
    // An action without an isEnabled test counts as enabled.
    item->setEnabled(!action->isEnabled || action->isEnabled());
    // The connection keeps its own copy of perform, so it does not depend on `editing` outliving
    // this call.
    if (action->perform) QObject::connect(item, &QAction::triggered, menu, action->perform);
  }

  const std::shared_ptr<const CommandRegistry> commands = registry.lock();
  if (!commands) return menu;
  bool separated = false;
  for (const CommandID& id : commandIDs()) {
    const std::optional<Command> command = commands->command(id);
    if (!command || !command->isEnabled()) continue;
    // Added just before the first command that qualifies, so a menu with none ends at the
    // clipboard items.
    if (!separated) menu->addSeparator();
    separated = true;
    QAction* item = menu->addAction(CommandMenus::menuText(command->currentTitle()));
    // Captures the weak pointer, not the locked one, so an open menu does not keep the registry
    // alive.
    QObject::connect(item, &QAction::triggered, menu, [registry, id] {
      if (const std::shared_ptr<const CommandRegistry> live = registry.lock()) live->run(id);
    });
  }
  return menu;
}

}  // namespace quarn::EditorContextMenu
