#pragma once
// The scroll position with soft wrap on: the logical line at the top of the view, the visual row of
// it at the top, and the part of that row scrolled out above. Moves walk rows one line at a time
// from the anchor, so no row count of the whole document is ever needed.
#include <cstdint>

#include "Rendering/WrapRowCounter.h"

namespace quarn {

struct WrapAnchor {
  int64_t line = 0;
  int64_t subRow = 0;
  double fraction = 0;  // 0 ≤ fraction < 1

  // Moves by a signed number of visual rows (fractional for smooth scrolling), carrying over into
  // neighbouring lines; stops at the top of the document and at the top of its last visual row.
  // Nothing changes in an empty document or for a delta that is not finite.
  void advance(double byRows, const WrapRowCounter& rows);
  // Pulls an anchor past the end of the document, or past the last row of its line, back in.
  void clamp(const WrapRowCounter& rows);

  friend bool operator==(const WrapAnchor&, const WrapAnchor&) = default;
};

}  // namespace quarn
