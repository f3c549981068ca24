/*
 * Turns collapsed folds into merged hidden ranges and running totals of their lengths, then
 * converts rows to lines and back with one binary search and a single addition or subtraction. All
 * work on the folds happens in the constructor, and the conversions only read its result. Both
 * depend on ranges that neither overlap nor touch.
 */
#include "Rendering/FoldMap.h"

#include <algorithm>

namespace quarn {

FoldMap::FoldMap(int64_t totalLines, std::span<const Fold> collapsed) : totalLines_(totalLines) {
  std::vector<LineRange> bodies;
  bodies.reserve(collapsed.size());
  for (const Fold& fold : collapsed) {
    if (fold.headerLine < 0 || fold.headerLine >= fold.lastLine || fold.headerLine + 1 >= totalLines) continue;
    bodies.push_back({fold.headerLine + 1, std::min(totalLines, fold.lastLine + 1)});
  }
  std::stable_sort(bodies.begin(), bodies.end(),
                   [](const LineRange& a, const LineRange& b) { return a.lower < b.lower; });

  auto hidden = std::make_shared<std::vector<LineRange>>();
  for (const LineRange& body : bodies) {
    if (!hidden->empty() && body.lower <= hidden->back().upper) {
      hidden->back().upper = std::max(hidden->back().upper, body.upper);
    } else {
      hidden->push_back(body);
    }
  }
  auto before = std::make_shared<std::vector<int64_t>>();
  before->reserve(hidden->size() + 1);
  before->push_back(0);
  for (const LineRange& range : *hidden) before->push_back(before->back() + range.count());

  visibleLineCount_ = std::max<int64_t>(totalLines - before->back(), 0);
  hidden_ = std::move(hidden);
  hiddenBefore_ = std::move(before);
}

int64_t FoldMap::logicalLine(int64_t visibleRow) const {
  if (visibleRow < 0) return 0;
  const std::vector<LineRange>& ranges = *hidden_;
  const std::vector<int64_t>& before = *hiddenBefore_;
  // A range is passed when the row lies at or after the visible lines in front of it.
  size_t lo = 0, hi = ranges.size();
  while (lo < hi) {
    size_t mid = lo + (hi - lo) / 2;
    if (visibleRow >= ranges[mid].lower - before[mid]) {
      lo = mid + 1;
    } else {
      hi = mid;
    }
  }
  int64_t line = visibleRow + before[lo];
  return std::min(line, std::max<int64_t>(totalLines_ - 1, 0));
}

int64_t FoldMap::visibleRow(int64_t logicalLine) const {
  const std::vector<LineRange>& ranges = *hidden_;
  // Ranges starting at or before the line.
  auto after = std::upper_bound(ranges.begin(), ranges.end(), logicalLine,
                                [](int64_t line, const LineRange& range) { return line < range.lower; });
  size_t count = size_t(after - ranges.begin());
  if (count > 0 && ranges[count - 1].contains(logicalLine)) {
    // Bodies never touch, so the header just before a body is visible.
    logicalLine = ranges[count - 1].lower - 1;
    --count;
  }
  return logicalLine - (*hiddenBefore_)[count];
}

}  // namespace quarn
