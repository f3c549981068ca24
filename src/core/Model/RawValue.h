#pragma once
// Enumerations that settings store by a text raw value: each declares toString and specialises
// fromString beside its own type, so every such type answers to the same call.
#include <optional>
#include <string_view>

namespace quarn {

// The case whose raw value is exactly `raw`, or nothing.
template <class E>
std::optional<E> fromString(std::string_view raw);

}  // namespace quarn
