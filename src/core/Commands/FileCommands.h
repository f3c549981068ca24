#pragma once
// The commands of the File menu, registered by the document controller at launch in the menu's
// order. Each command asks its scope for the window when it is evaluated or run, and does nothing
// without one.
#include "Commands/CommandRegistry.h"
#include "Commands/CommandScope.h"

namespace quarn::FileCommands {

// "file.save" (enabled by the window's canSave) and "file.saveAs" (enabled with a document).
void registerSaving(CommandRegistry& registry, const CommandScope& scope);

}  // namespace quarn::FileCommands
