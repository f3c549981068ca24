#pragma once
// The menu bar's command menus as Qt menus. Every item is a QAction carrying its command's
// identifier; triggering it runs the command through the registry, which asks the command's
// enabling test once more. When a menu opens, its items are validated: enabled flag, check mark of
// a toggle and dynamic title. When it closes, the items are enabled again, because Qt ignores the
// shortcut of a disabled action and a command may become enabled before the menu opens next.
#include <QObject>
#include <QString>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Commands/CommandRegistry.h"
#include "Commands/Keymap.h"
#include "Commands/MenuBuilder.h"

class QAction;
class QMenu;
class QMenuBar;
class QWidget;

namespace quarn {

// The one object the command items of every menu report to. The application keeps one for its
// lifetime; it holds the registry.
class CommandMenuTarget : public QObject {
 public:
  explicit CommandMenuTarget(std::shared_ptr<const CommandRegistry> registry, QObject* parent = nullptr);

  // An item for the command: its static title, the chord as its shortcut (Linux form), the
  // identifier as its data.
  QAction* makeItem(const CommandMenuItem& item, QObject* parent);
  // The same for a command the caller names (the application's own Edit and Window menus); an
  // identifier that is not registered gets an item titled with the identifier that does nothing.
  QAction* makeItem(const CommandID& id, const Keymap& keymap, QObject* parent);
  // Validates the menu's command items whenever it opens and enables them again when it closes.
  void attach(QMenu* menu);

  // Enabled flag, check mark and dynamic title from the command now; an item of an identifier that
  // is not registered is enabled. Other actions are left alone.
  void validate(QAction& action) const;
  // Runs the item's command when it is registered and enabled.
  void run(const QAction& action) const;

  // The identifier a command item carries.
  static std::optional<CommandID> identifier(const QAction& action);

  const std::shared_ptr<const CommandRegistry>& registry() const { return registry_; }

 private:
  std::shared_ptr<const CommandRegistry> registry_;
};

namespace CommandMenus {

// The top-level order the application passes.
std::vector<std::string> standardOrder();

// One menu per top-level title of the registered commands (MenuBuilder's grouping), made with
// the target's items and validated by it, parented to `parent`.
std::vector<QMenu*> make(const CommandRegistry& registry, const Keymap& keymap, CommandMenuTarget& target,
                         const std::vector<std::string>& order, QWidget* parent);
// The same menus added to the end of the menu bar, in order.
std::vector<QMenu*> addTo(QMenuBar& menuBar, const Keymap& keymap, CommandMenuTarget& target,
                          const std::vector<std::string>& order = standardOrder());

// A title as menu text: no mnemonics, so Alt chords stay the keymap's; a literal "&" stays one.
QString menuText(const std::string& title);

}  // namespace CommandMenus

}  // namespace quarn
