#pragma once
// The application's own commands and the Help menu's. The settings, About and quit commands are in
// no menu (the File and Help menus have items of their own for them): the palette and the keymap
// reach them. None of them acts on a window; each goes to the application and does nothing once
// it is gone.
#include <memory>

#include "Commands/CommandRegistry.h"
#include "Commands/CommandScope.h"

namespace quarn::AppMenuCommands {

// "app.preferences", "app.about", "app.quit", right after the navigation commands.
void registerAppMenu(CommandRegistry& registry, const CommandScope& scope);
// "help.checkForUpdates", then "help.acknowledgements" and "help.privacy" in a section of their
// own: the last commands registered.
void registerHelp(CommandRegistry& registry, const std::weak_ptr<CommandApplication>& app);

}  // namespace quarn::AppMenuCommands
