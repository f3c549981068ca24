#include "Print/PrintPaginator.h"

#include <gtest/gtest.h>

#include <limits>

using namespace quarn;

namespace {

using Range = HalfOpenRange<int64_t>;

PrintPaginator paginator(int64_t lines, double lineHeight = 15, double pageHeight = 792) {
  PrintPaginator result;
  result.pageHeight = pageHeight;
  result.lineHeight = lineHeight;
  result.lineCount = lines;
  return result;
}

}  // namespace

TEST(PrintPaginatorTest, PagesHoldTheLinesBetweenHeaderAndFooter) {
  struct Case {
    int64_t lines;
    double lineHeight;
    double pageHeight;
    int64_t perPage;
    int64_t pages;
  };
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const Case cases[] = {
      // 792 − 24 − 20 = 748 points for 15-point lines.
      {100, 15, 792, 49, 3},
      {49, 15, 792, 49, 1},
      {50, 15, 792, 49, 2},
      {98, 15, 792, 49, 2},
      {0, 15, 792, 49, 1},
      {-5, 15, 792, 49, 1},
      // A line height that is not positive, or taller than the usable height, gives a line a page.
      {3, 0, 792, 1, 3},
      {3, -2, 792, 1, 3},
      {3, nan, 792, 1, 3},
      {3, 749, 792, 1, 3},
      {3, 748, 792, 1, 3},
      {3, 15, 40, 1, 3},
      // A line height far below a point still gives a countable page.
      {5, 1e-300, 792, 1 << 20, 1},
      {std::numeric_limits<int64_t>::max(), 15, 792, 49, 188232082384791343},
  };
  for (const Case& c : cases) {
    PrintPaginator p = paginator(c.lines, c.lineHeight, c.pageHeight);
    EXPECT_EQ(p.linesPerPage(), c.perPage) << c.lines << " lines of " << c.lineHeight;
    EXPECT_EQ(p.totalPages(), c.pages) << c.lines << " lines of " << c.lineHeight;
  }
}

TEST(PrintPaginatorTest, EachPageHasItsLinesAndNoPageOutsideHasAny) {
  struct Case {
    int64_t lines;
    int64_t page;
    Range expected;
  };
  const Case cases[] = {
      {100, 0, {0, 49}},
      {100, 1, {49, 98}},
      {100, 2, {98, 100}},
      // Past the last page: empty at the line count; before the first: 0 ..< 0.
      {100, 3, {100, 100}},
      {100, 1000, {100, 100}},
      {100, -1, {0, 0}},
      {0, 0, {0, 0}},
      {0, 1, {0, 0}},
      {std::numeric_limits<int64_t>::max(),
       std::numeric_limits<int64_t>::max(),
       {std::numeric_limits<int64_t>::max(), std::numeric_limits<int64_t>::max()}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(paginator(c.lines).lineRange(c.page), c.expected) << c.lines << " lines, page " << c.page;
  }
}
