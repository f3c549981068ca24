#pragma once
// The commands of the File menu and the tab commands of the Window menu, registered by the
// document controller at launch, first of all, in this order. Window commands ask their scope for
// the window when they are evaluated or run and are disabled or do nothing without one;
// application commands (new tabs, terminals, folders, hosts) act through the scope's application.
#include "Commands/CommandRegistry.h"
#include "Commands/CommandScope.h"

namespace quarn::FileCommands {

// "file.new", "window.newTab", "terminal.new", "file.open", "workspace.openFolder",
// "remote.connect", "remote.disconnect".
void registerOpening(CommandRegistry& registry, const CommandScope& scope);
// "file.save", "file.saveAs", "file.toggleLock", "file.saveInPlace", "file.reloadFromDisk",
// "file.revert", "file.print", "file.exportSelection".
void registerSaving(CommandRegistry& registry, const CommandScope& scope);
// "window.close", "window.nextTab", "window.previousTab", "window.mergeAll".
void registerWindows(CommandRegistry& registry, const CommandScope& scope);

}  // namespace quarn::FileCommands
