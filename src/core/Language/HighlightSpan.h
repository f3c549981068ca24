#pragma once
// One highlighted stretch: byte offsets of the document, or character offsets once mapped onto a
// line for drawing.
#include "Language/HighlightKind.h"
#include "Model/ByteRange.h"

namespace quarn {

struct HighlightSpan {
  ByteRange range;
  HighlightKind kind = HighlightKind::plain;
  friend bool operator==(const HighlightSpan&, const HighlightSpan&) = default;
};

}  // namespace quarn
