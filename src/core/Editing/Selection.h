#pragma once
// A selection as two byte offsets of the current document: the anchor stays put while the head
// (the caret) moves. Equal offsets make a caret. Nothing is enforced: offsets may be set freely.
#include <algorithm>
#include <cstdint>

#include "Model/ByteRange.h"

namespace quarn {

struct Selection {
  int64_t anchor = 0;
  int64_t head = 0;

  static constexpr Selection caret(int64_t offset) { return {offset, offset}; }

  constexpr int64_t lower() const { return std::min(anchor, head); }
  constexpr int64_t upper() const { return std::max(anchor, head); }
  constexpr ByteRange range() const { return {lower(), upper()}; }
  constexpr bool isCaret() const { return anchor == head; }
  constexpr bool isForward() const { return head >= anchor; }

  friend bool operator==(const Selection&, const Selection&) = default;
};

}  // namespace quarn
