#pragma once
// The colour of a decoration as the decorating code names it; the theme turns it into a colour.
#include <cstdint>

#include "Color/SRGBAColor.h"

namespace quarn {

struct DecorationColor {
  enum class Kind { nesting, literal, link, subtle, error, warning, info, ruleFallback };

  Kind kind = Kind::subtle;
  int64_t depth = 0;     // nesting only; any integer, negative included
  SRGBAColor literal{};  // literal only

  static DecorationColor nesting(int64_t depth) { return {Kind::nesting, depth, {}}; }
  static DecorationColor literalColor(SRGBAColor color) { return {Kind::literal, 0, color}; }
  static DecorationColor of(Kind kind) { return {kind, 0, {}}; }

  friend bool operator==(const DecorationColor&, const DecorationColor&) = default;
};

}  // namespace quarn
