/*
 * Applies scroll commands to the editor's position and works out the least scrolling that brings a
 * caret into view. The position lives in one of two places: the model's topPosition without soft
 * wrap, the anchor with it, and each command picks by isWrapEnabled. Relative moves with soft wrap
 * need the row counter, since one line can fill several rows. The EditorScrolling functions change
 * no state; they return the new position for the caller to store.
 */
#include "Rendering/EditorScrolling.h"

#include <algorithm>
#include <cmath>
#include <iterator>
#include <vector>

#include "Rendering/EditorGeometry.h"

namespace quarn {

ViewerScrollIntent ViewerScrollIntent::forKey(NavigationKey key, double page) {
  switch (key) {
    case NavigationKey::up: return rows(-1);
    case NavigationKey::down: return rows(1);
    case NavigationKey::left: return columns(-1);
    case NavigationKey::right: return columns(1);
    case NavigationKey::pageUp: return rows(-page);
    case NavigationKey::pageDown: return rows(page);
    case NavigationKey::home: return home();
    case NavigationKey::end: return end();
  }
  // Reached only by a value outside the enumeration, which then scrolls by nothing.
  return rows(0);
}

void EditorScrollState::apply(const ViewerScrollIntent& intent) {
  switch (intent.kind) {
    case ViewerScrollIntent::Kind::rows: scrollRows(intent.amount); break;
    case ViewerScrollIntent::Kind::columns: model.setXOffset(model.xOffset + charWidth * intent.amount); break;
    case ViewerScrollIntent::Kind::home:
      if (isWrapEnabled) {
        anchor = {};
      } else {
        model.setTopPosition(0);
      }
      break;
    case ViewerScrollIntent::Kind::end:
      if (isWrapEnabled) {
        scrollWrapToEnd();
      } else {
        model.setTopPosition(model.maxTopPosition());
      }
      break;
  }
}

// With soft wrap on and no row counter set, the position stays as it is.
void EditorScrollState::scrollRows(double count) {
  if (!isWrapEnabled) {
    model.setTopPosition(model.topPosition + count);
  } else if (rows) {
    anchor.advance(count, *rows);
  }
}

void EditorScrollState::scrollWrapToEnd() {
  if (!rows) return;
  int64_t n = rows->buffer.displayLineCount();
  if (n < 1) return;
  // Puts the very last visual row at the top of the view, not at the bottom.
  anchor = {n - 1, std::max<int64_t>(rows->rowCount(n - 1) - 1, 0), 0};
}

// False tells the caller that nothing was handled because soft wrap is off; with it on, even a
// part that moves nothing returns true.
bool EditorScrollState::wrappedScroller(ScrollerPart part, double value, double page) {
  if (!isWrapEnabled) return false;
  switch (part) {
    case ScrollerPart::decrementPage: scrollRows(-page); break;
    case ScrollerPart::incrementPage: scrollRows(page); break;
    case ScrollerPart::decrementLine: scrollRows(-1); break;
    case ScrollerPart::incrementLine: scrollRows(1); break;
    case ScrollerPart::knob:
    case ScrollerPart::knobSlot: {
      double lines = double(std::max<int64_t>(model.lineCount - 1, 0));
      double v = std::isfinite(value) ? std::clamp(value, 0.0, 1.0) : 0;
      anchor = {std::max<int64_t>(int64_t(std::round(v * lines)), 0), 0, 0};
      break;
    }
    case ScrollerPart::other: break;
  }
  return true;
}

namespace EditorScrolling {

double revealedTop(const VirtualScrollModel& model, int64_t row) {
  double top = model.topPosition;
  double target = top;
  if (top > double(row)) {
    target = std::max<double>(double(row), 0);
  } else {
    // With top 10 and 20.5 visible lines, bottom is 29.5, so row 30 moves the top to 10.5 and just
    // fits.
    double bottom = top + model.visibleLineCount - 1;
    if (double(row) > bottom) target = top + (double(row) - bottom);
  }
  // A row already in view returns the top untouched, without the clamp, so revealing it never
  // shifts the view.
  if (target == top) return top;
  return std::clamp(target, 0.0, model.maxTopPosition());
}

double revealedTop(const VirtualScrollModel& model, int64_t row, const PinnedRows& pinned) {
  const double target = revealedTop(model, row);
  if (!pinned) return target;
  // The count is asked for the new top, because the number of pinned rows may differ from one top
  // to another.
  const int64_t covered = pinned(std::max<int64_t>(EditorGeometry::truncated(target), 0));
  if (double(row) >= target + double(covered)) return target;
  return std::clamp<double>(double(topUncovering(row, pinned)), 0.0, model.maxTopPosition());
}

// With three pinned rows at every top, row 10 ends at top 7, where it is the first row below them.
int64_t topUncovering(int64_t row, const PinnedRows& pinned) {
  // A row a few lines down is below the pinned rows of any top: the walk ends within their count.
  int64_t top = std::max<int64_t>(row, 0);
  while (top > 0 && top + pinned(top) > row) --top;
  return top;
}

double revealedXOffset(const VirtualScrollModel& model, double x, double charWidth) {
  double offset = model.xOffset;
  if (x < offset) {
    offset = x;
  } else if (x > offset + model.viewportWidth - charWidth) {
    // Brings the whole cell in at the right edge: with a viewport of 800 and cells of 8, x at 900
    // gives offset 108.
    offset = x - model.viewportWidth + charWidth;
  } else {
    return offset;
  }
  return std::clamp(offset, 0.0, model.maxXOffset());
}

WrapAnchor revealedAnchor(WrapAnchor anchor, int64_t caretLine, int64_t caretRow, int64_t visibleRows,
                          const WrapRowCounter& rows) {
  bool above = caretLine < anchor.line || (caretLine == anchor.line && caretRow < anchor.subRow);
  // A caret above the view, or far below it, goes straight to the top row, which bounds the number
  // of lines whose rows are counted below.
  if (above || caretLine > anchor.line + visibleRows + kWrappedRevealLines) {
    return {std::max<int64_t>(caretLine, 0), std::max<int64_t>(caretRow, 0), 0};
  }
  int64_t count;
  if (caretLine == anchor.line) {
    count = caretRow - anchor.subRow;
  } else {
    // Counts the rows from the anchor down to the caret. From sub-row 1 of a three-row line, over
    // a two-row line to row 0 of the next, that is 2 + 2 + 0 = 4.
    count = rows.rowCount(anchor.line) - anchor.subRow;
    for (int64_t line = anchor.line + 1; line < caretLine; ++line) count += rows.rowCount(line);
    count += caretRow;
  }
  if (count < visibleRows) return anchor;
  // Moves just far enough to make the caret's row the last visible one: a count of 4 with 4
  // visible rows advances by 1.
  anchor.advance(double(count - (visibleRows - 1)), rows);
  return anchor;
}

// The search needs the hidden ranges sorted and not overlapping. The upper bound is exclusive, so
// the line right after a fold is visible.
bool isHidden(int64_t line, const FoldMap& foldMap) {
  const std::vector<LineRange>& hidden = foldMap.hidden();
  // The last range starting at or before the line is the only one that can hold it.
  auto after = std::upper_bound(hidden.begin(), hidden.end(), line,
                                [](int64_t l, const LineRange& range) { return l < range.lower; });
  return after != hidden.begin() && line < std::prev(after)->upper;
}

double topForLine(int64_t line, const std::optional<FoldMap>& foldMap, int64_t rowCount) {
  int64_t row = foldMap ? foldMap->visibleRow(line) : line;
  // The last row can be at the top at most, and an empty document gives 0.
  return std::clamp<double>(double(row), 0, double(std::max<int64_t>(rowCount - 1, 0)));
}

}  // namespace EditorScrolling

}  // namespace quarn
