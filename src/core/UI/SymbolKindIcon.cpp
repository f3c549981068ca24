/*
 * Maps a symbol kind to an image name with a plain switch and no state; the names are string
 * literals, so the returned views stay valid for the life of the process.
 */
#include "UI/SymbolKindIcon.h"

namespace quarn::SymbolKindIcon {

std::string_view symbolName(SymbolKind kind) {
  switch (kind) {
    case SymbolKind::namespace_: return "n.square";
    case SymbolKind::class_: return "c.square";
    case SymbolKind::struct_: return "s.square";
    case SymbolKind::enum_: return "e.square";
    case SymbolKind::interface: return "p.square";
    case SymbolKind::extension: return "puzzlepiece.extension";
    case SymbolKind::function:
    case SymbolKind::method: return "function";
    case SymbolKind::initializer: return "i.square";
    case SymbolKind::property: return "p.circle";
    case SymbolKind::case_: return "e.circle";
    case SymbolKind::typealias: return "t.square";
    case SymbolKind::variable: return "v.square";
    case SymbolKind::constant: return "c.circle";
    case SymbolKind::field: return "f.square";
  }
  // Reached only by a value that none of the cases names; without it the function would end with
  // no result.
  return "function";
}

}  // namespace quarn::SymbolKindIcon
