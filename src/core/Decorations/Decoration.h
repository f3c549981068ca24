#pragma once
// A styled byte range painted over the syntax colours: an underline, a colour swatch before the
// range, a short note after it, or a text colour. Producers (highlight rules, bracket nesting,
// recognised values) are combined into one list without overlaps before drawing.
#include <string>
#include <vector>

#include "Color/DecorationColor.h"
#include "Model/ByteRange.h"

namespace quarn {

struct Decoration {
  struct Style {
    enum class Kind { underline, swatch, trailingText, textColor };

    Kind kind = Kind::underline;
    DecorationColor color;  // all but trailingText
    std::string text;       // trailingText only

    static Style underline(DecorationColor color) { return {Kind::underline, color, {}}; }
    static Style swatch(DecorationColor color) { return {Kind::swatch, color, {}}; }
    static Style trailingText(std::string text) { return {Kind::trailingText, {}, std::move(text)}; }
    static Style textColor(DecorationColor color) { return {Kind::textColor, color, {}}; }

    friend bool operator==(const Style&, const Style&) = default;
  };

  ByteRange range;
  Style style;

  friend bool operator==(const Decoration&, const Decoration&) = default;
};

// The decorations sorted by start (equal starts keep their order), each dropped when it overlaps
// the one kept last: of decorations starting at the same byte the earlier listed wins, and a
// decoration hides every later-starting one that begins inside it. An empty range overlaps nothing.
std::vector<Decoration> mergedNonOverlapping(std::vector<Decoration> decorations);

}  // namespace quarn
