/*
 * Moves and repairs a soft-wrap scroll position, asking for the row counts only of the lines it
 * passes or lands on.
 */
#include "Rendering/WrapAnchor.h"

#include <algorithm>
#include <cmath>

#include "Rendering/EditorGeometry.h"

namespace quarn {

void WrapAnchor::advance(double byRows, const WrapRowCounter& rows) {
  int64_t n = rows.buffer.displayLineCount();
  if (n < 1 || !std::isfinite(byRows)) return;
  int64_t last = n - 1;
  line = std::clamp<int64_t>(line, 0, last);
  double start = std::isfinite(fraction) ? fraction : 0;
  // Rows from the top of the anchor's line to the new top.
  double pos = byRows + start + double(std::max<int64_t>(subRow, 0));
  if (pos >= 0) {
    while (line < last) {
      int64_t count = rows.rowCount(line);
      if (pos < double(count)) break;
      pos -= double(count);
      ++line;
    }
    // The last line stops at the top of its last row: with 3 rows, pos is at most 2.
    if (line >= last) pos = std::min(pos, double(std::max<int64_t>(rows.rowCount(last) - 1, 0)));
  } else {
    while (pos < 0) {
      if (line < 1) {
        pos = 0;
        break;
      }
      --line;
      pos += double(rows.rowCount(line));
    }
  }
  subRow = std::max<int64_t>(EditorGeometry::floored(pos), 0);
  fraction = std::clamp(pos - double(subRow), 0.0, std::nextafter(1.0, 0.0));
}

void WrapAnchor::clamp(const WrapRowCounter& rows) {
  int64_t maxLine = std::max<int64_t>(rows.buffer.displayLineCount() - 1, 0);
  // The line is brought into range before its row count is asked for.
  if (line < 0 || subRow < 0 || !std::isfinite(fraction) || fraction < 0) *this = {std::max<int64_t>(line, 0), 0, 0};
  if (line > maxLine) *this = {maxLine, 0, 0};
  int64_t maxSub = std::max<int64_t>(rows.rowCount(line) - 1, 0);
  if (subRow > maxSub) *this = {line, maxSub, 0};
  if (subRow == maxSub && line == maxLine) fraction = 0;
}

}  // namespace quarn
