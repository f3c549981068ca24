/*
 * Turns heights and a line count into pages and line ranges, both resting on linesPerPage so that
 * they agree.
 */
#include "Print/PrintPaginator.h"

#include <algorithm>
#include <cmath>

namespace quarn {

namespace {

// Far more lines than any page holds, and small enough that page × lines never overflows.
constexpr double kMostLinesPerPage = 1 << 20;

}  // namespace

int64_t PrintPaginator::linesPerPage() const {
  const double usable = pageHeight - headerHeight - footerHeight;
  // Negated comparisons also catch NaN, which must not reach the cast below.
  if (!(lineHeight > 0) || !(lineHeight <= usable)) return 1;
  return std::max<int64_t>(1, int64_t(std::min(std::floor(usable / lineHeight), kMostLinesPerPage)));
}

int64_t PrintPaginator::totalPages() const {
  if (lineCount < 1) return 1;
  const int64_t perPage = linesPerPage();
  // 45 lines at 20 a page give 2 + 1 pages.
  return lineCount / perPage + (lineCount % perPage != 0 ? 1 : 0);
}

HalfOpenRange<int64_t> PrintPaginator::lineRange(int64_t forPage) const {
  if (lineCount < 1 || forPage < 0) return {0, 0};
  if (forPage >= totalPages()) return {lineCount, lineCount};
  const int64_t start = forPage * linesPerPage();
  // Taking the smaller count before adding keeps the end within lineCount: page 2 of those 45
  // lines is 40 ..< 45.
  return {start, start + std::min(lineCount - start, linesPerPage())};
}

}  // namespace quarn
