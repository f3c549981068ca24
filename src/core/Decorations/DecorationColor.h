#pragma once
// The colour a decoration asks for: a nesting depth, an explicit colour or a named role. The theme
// turns it into a concrete colour when the decoration is drawn.
#include <cstdint>

#include "Decorations/SRGBAColor.h"

namespace quarn {

struct DecorationColor {
  enum class Kind { nesting, literal, link, subtle, error, warning, info, ruleFallback };

  Kind kind = Kind::subtle;
  int64_t depth = 0;   // nesting only; any integer, negative included
  SRGBAColor color;    // literal only

  static DecorationColor nesting(int64_t depth) { return {Kind::nesting, depth, {}}; }
  static DecorationColor literal(SRGBAColor color) { return {Kind::literal, 0, color}; }
  static DecorationColor link() { return {Kind::link}; }
  static DecorationColor subtle() { return {Kind::subtle}; }
  static DecorationColor error() { return {Kind::error}; }
  static DecorationColor warning() { return {Kind::warning}; }
  static DecorationColor info() { return {Kind::info}; }
  static DecorationColor ruleFallback() { return {Kind::ruleFallback}; }

  // Only the payload of the case counts.
  friend bool operator==(const DecorationColor& a, const DecorationColor& b) {
    if (a.kind != b.kind) return false;
    if (a.kind == Kind::nesting) return a.depth == b.depth;
    if (a.kind == Kind::literal) return a.color == b.color;
    return true;
  }
};

}  // namespace quarn
