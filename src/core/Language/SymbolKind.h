#pragma once
// What kind of symbol an outline entry names. The raw value is the case's name, so a kind written out
// reads back as itself.
#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "Model/RawValue.h"

namespace quarn {

enum class SymbolKind {
  namespace_,
  class_,
  struct_,
  enum_,
  interface,
  extension,
  function,
  method,
  initializer,
  property,
  case_,
  typealias,
  variable,
  constant,
  field,
};

inline constexpr SymbolKind kAllSymbolKinds[] = {
    SymbolKind::namespace_, SymbolKind::class_,    SymbolKind::struct_,  SymbolKind::enum_,       SymbolKind::interface,
    SymbolKind::extension,  SymbolKind::function,  SymbolKind::method,   SymbolKind::initializer, SymbolKind::property,
    SymbolKind::case_,      SymbolKind::typealias, SymbolKind::variable, SymbolKind::constant,    SymbolKind::field,
};

std::string_view toString(SymbolKind kind);

template <>
std::optional<SymbolKind> fromString<SymbolKind>(std::string_view raw);

// Hashes the raw value, as the kind's identity is its name.
struct SymbolKindHash {
  size_t operator()(SymbolKind kind) const { return std::hash<std::string_view>{}(toString(kind)); }
};

}  // namespace quarn
