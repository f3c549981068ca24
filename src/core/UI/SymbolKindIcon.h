#pragma once
// The symbol image shown beside an outline entry of each kind. Functions and methods share one.
#include <string_view>

#include "Language/SymbolKind.h"

namespace quarn::SymbolKindIcon {

std::string_view symbolName(SymbolKind kind);

}  // namespace quarn::SymbolKindIcon
