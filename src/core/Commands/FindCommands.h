#pragma once
// The five commands that drive a window's find bar: show it, show or hide its replace row, step to
// the next or previous match and close it. Registered by the document controller right after the
// File commands; none has a menu place of its own (the Edit menu's Find submenu lists four).
#include "Commands/CommandRegistry.h"
#include "Commands/CommandScope.h"

namespace quarn::FindCommands {

// The bar's height with the search row only, and with the replace row under it.
inline constexpr int kSearchRowHeight = 36;
inline constexpr int kWithReplaceHeight = 68;

// "find.show", "replace.toggle", "find.next", "find.previous", "find.close".
void registerCommands(CommandRegistry& registry, const CommandScope& scope);

}  // namespace quarn::FindCommands
