/*
 * Works out indentation without changing the buffer: one method plans the edits that indent or
 * outdent, the other looks upward for the header a line falls under. Both judge a line by handing
 * its count of leading spaces and the unit to the outline model. The caller has to apply the
 * resulting plan.
 */
#include "Editing/OutlineEditGestures.h"

#include <algorithm>

#include "Outline/OutlineModel.h"

namespace quarn {

using OutlineModel::LineKind;

OutlineEditGestures::IndentPlan OutlineEditGestures::indentPlan(int64_t caretLine, int64_t direction,
                                                                int64_t unit) const {
  const int64_t d = direction < 0 ? -1 : 1;
  const std::string caretText = buffer->lineText(caretLine);
  const bool isHeader =
      OutlineModel::classify(OutlineModel::leadingSpaces(caretText), unit).kind == LineKind::Kind::header;
  const int64_t step = isHeader ? d * unit : d * (unit / 2);
  const OutlineModel::LineExtent lines = isHeader ? OutlineModel::subtreeLineExtent(caretLine, *buffer, unit)
                                                  : OutlineModel::LineExtent{caretLine, caretLine};

  const int64_t whole = std::max<int64_t>(unit, 2);
  IndentPlan plan;
  plan.caretShift = step;
  for (int64_t k = lines.first; k <= lines.last; ++k) {
    const std::string text = k == caretLine ? caretText : buffer->lineText(k);
    // Empty lines within a subtree stay empty instead of gaining trailing spaces, but an empty
    // caret line can still be indented.
    if (text.empty() && k != caretLine) continue;
    const int64_t n = OutlineModel::leadingSpaces(text);
    // A body line of a moved subtree keeps at least half a step, so it stays body text.
    const int64_t floor = isHeader && n % whole == whole / 2 && whole / 2 != 0 ? unit / 2 : 0;
    // With unit 4 an outdent has step -4: a body line at 6 spaces goes to 2, one at 2 is held
    // there by the floor, and a header at 0 stays at 0 and needs no edit.
    const int64_t count = std::max(n + step, floor);
    if (count == n) continue;
    // Offsets refer to the document before any edit of the plan, so applying the edits from the
    // top down would shift the later ranges.
    const int64_t start = buffer->offset(k, 0);
    plan.edits.push_back(TextEdit{ByteRange{start, start + n}, std::string(size_t(count), ' ')});
  }
  return plan;
}

int64_t OutlineEditGestures::owningHeaderIndent(int64_t line, int64_t unit) const {
  if (line < 0) return 0;
  const int64_t last = std::max<int64_t>(line - kOwnerScanLines, 0);
  for (int64_t k = line; k >= last; --k) {
    const std::string text = buffer->lineText(k);
    const int64_t spaces = OutlineModel::leadingSpaces(text);
    if (spaces == int64_t(text.size())) continue;  // empty or spaces only
    if (OutlineModel::classify(spaces, unit).kind == LineKind::Kind::header) return spaces;
  }
  return 0;
}

}  // namespace quarn
