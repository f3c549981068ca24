#pragma once
// One row of an unwrapped frame as the drawing steps share it: the row's slot in the plan, where
// its line starts and ends in the document, and its cells for the columns in view.
#include <cstdint>

#include "Rendering/MeasuredLine.h"
#include "Rendering/NoWrapRowLayout.h"
#include "Rendering/RowCells.h"

namespace quarn {

struct NoWrapRow {
  const NoWrapRowLayout::RowSlot* slot = nullptr;
  // Document offsets of the line's first byte and of the end of its text (terminator excluded);
  // equal for pending rows, whose text counts as empty.
  int64_t lineStart = 0;
  int64_t lineEnd = 0;
  RowCells cells;
  // The cells in view: [firstDrawn, lastDrawn).
  size_t firstDrawn = 0;
  size_t lastDrawn = 0;

  double y() const { return slot->y; }
  // The column of a byte offset of the line, exact wherever it can be seen (RowCells::column).
  int64_t column(int64_t ofByte) const { return cells.column(ofByte); }
  // Exact anywhere: for what is drawn right of an offset that may lie left of the view.
  int64_t exactColumn(int64_t ofByte) const {
    if (ofByte >= cells.startByte && ofByte <= cells.endByte) return cells.column(ofByte);
    return slot->measure.column(ofByte);
  }
};

}  // namespace quarn
