#pragma once
// The editor's context menu, built anew each time it opens: Cut, Copy and Paste (the view's own
// actions), then one separator and those of six fixed commands that are enabled at that moment.
#include <QString>
#include <functional>
#include <memory>
#include <vector>

#include "Commands/CommandRegistry.h"

class QMenu;
class QWidget;

namespace quarn::EditorContextMenu {

// One of the view's own editing actions.
struct EditingAction {
  std::function<void()> perform;
  std::function<bool()> isEnabled;  // none: always enabled
};

struct EditingActions {
  EditingAction cut;
  EditingAction copy;
  EditingAction paste;
};

// The commands after the separator, in order.
const std::vector<CommandID>& commandIDs();

// The menu, parented to `parent` (the view); its command items run through the registry while it
// exists. Three items when none of the commands is enabled (or without a registry).
QMenu* make(const std::weak_ptr<const CommandRegistry>& registry, const EditingActions& editing, QWidget* parent);

}  // namespace quarn::EditorContextMenu
