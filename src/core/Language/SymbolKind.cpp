/*
 * Converts symbol kinds to their names and back; toString holds the only list of names, so both
 * directions agree.
 */
#include "Language/SymbolKind.h"

namespace quarn {

std::string_view toString(SymbolKind kind) {
  switch (kind) {
    case SymbolKind::namespace_: return "namespace";
    case SymbolKind::class_: return "class";
    case SymbolKind::struct_: return "struct";
    case SymbolKind::enum_: return "enum";
    case SymbolKind::interface: return "interface";
    case SymbolKind::extension: return "extension";
    case SymbolKind::function: return "function";
    case SymbolKind::method: return "method";
    case SymbolKind::initializer: return "initializer";
    case SymbolKind::property: return "property";
    case SymbolKind::case_: return "case";
    case SymbolKind::typealias: return "typealias";
    case SymbolKind::variable: return "variable";
    case SymbolKind::constant: return "constant";
    case SymbolKind::field: return "field";
  }
  // Reached only by a value that matches no case.
  return "";
}

// Compares exactly, letter case included, against each kind in kAllSymbolKinds; a kind left out of
// that array could be written but not read back.
template <>
std::optional<SymbolKind> fromString<SymbolKind>(std::string_view raw) {
  for (SymbolKind kind : kAllSymbolKinds)
    if (toString(kind) == raw) return kind;
  return std::nullopt;
}

}  // namespace quarn
