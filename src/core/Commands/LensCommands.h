#pragma once
// The lens commands: one per lens (the View menu's "Show as" submenu), the table lens's filter and
// SQL panel, the log lens's follow mode and filter, and the byte lens's radix, insert mode, grouping
// unit and byte order. Each acts on the window current when it is evaluated or run; without one,
// or in another lens, it is disabled, unchecked and does nothing.
#include "Commands/CommandRegistry.h"
#include "Commands/CommandScope.h"

namespace quarn::LensCommands {

// "view.showAsText", "view.markdownReading", "view.showAsBytes", "view.showAsTable",
// "view.showAsLog".
void registerViewModes(CommandRegistry& registry, const CommandScope& scope);
// "table.filter", "table.query".
void registerTableCommands(CommandRegistry& registry, const CommandScope& scope);
// "log.toggleFollow", "log.setFilter", "log.clearFilter".
void registerLogCommands(CommandRegistry& registry, const CommandScope& scope);
// "view.radix.<radix>", "bytes.toggleInsertMode", "view.byteUnit.<bytes>", "view.byteEndian.<order>".
void registerByteOptions(CommandRegistry& registry, const CommandScope& scope);

}  // namespace quarn::LensCommands
