#pragma once
// What the command palette lists for a query, and the category it shows for a command without a
// subtitle. Commands whose name the query begins (or one of its words) come first, then the other
// fuzzy matches; in each group the enabled commands come before the disabled ones, by score.
#include <string>
#include <string_view>
#include <vector>

#include "Commands/Command.h"

namespace quarn::CommandPalette {

// The rows for the query in display order. Asks each command's enabling test and dynamic title,
// so these must stay cheap. A blank query lists every command, the enabled ones first, each part in
// the given (registration) order.
std::vector<Command> results(const std::vector<Command>& commands, std::string_view query);

// The area's name for the identifier's area (its first non-empty dot-separated piece): "find" and
// "replace" show "Find", "command" nothing, an area without an entry of its own capitalized.
std::string category(const CommandID& id);

}  // namespace quarn::CommandPalette
