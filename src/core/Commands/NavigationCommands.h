#pragma once
// The commands that move around a document and the workspace: go to a line, offset or row, go to a
// byte offset, quick open, go to symbol, the three caret commands, revealing the file in the folder
// tree and the command palette. Registered by the document controller right after the find
// commands, in this order.
#include "Commands/CommandRegistry.h"
#include "Commands/CommandScope.h"

namespace quarn::NavigationCommands {

// "view.goToLine", "nav.gotoByte", "nav.quickOpen", "nav.gotoSymbol".
void registerGoTo(CommandRegistry& registry, const CommandScope& scope);
// "selection.addNextOccurrence", "selection.addCaretAbove", "selection.addCaretBelow".
void registerMultiCursor(CommandRegistry& registry, const CommandScope& scope);
// "workspace.revealInTree", "command.palette".
void registerReveal(CommandRegistry& registry, const CommandScope& scope);

}  // namespace quarn::NavigationCommands
