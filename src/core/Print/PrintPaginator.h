#pragma once
// The page arithmetic of printing: a fixed number of lines a page, between a header band at the
// top and a footer band at the bottom. Made fresh for every use.
#include <cstdint>

#include "Model/ByteRange.h"

namespace quarn {

struct PrintPaginator {
  static constexpr double kHeaderHeight = 24;
  static constexpr double kFooterHeight = 20;
  // A US Letter page in points, for a printer that reports no page.
  static constexpr double kLetterWidth = 612;
  static constexpr double kLetterHeight = 792;

  double pageHeight = kLetterHeight;
  double lineHeight = 0;
  double headerHeight = kHeaderHeight;
  double footerHeight = kFooterHeight;
  // The lines to print; negative counts as none.
  int64_t lineCount = 0;

  // As many lines as fit between the bands, at least 1; 1 also for a line height that is not
  // positive or does not fit at all.
  int64_t linesPerPage() const;
  // 1 for no lines (the page shows its header and footer only).
  int64_t totalPages() const;
  // Indices into the printed lines (0 ..< lineCount) of a zero-based page: empty at lineCount past
  // the last page, 0 ..< 0 for a negative page or no lines.
  HalfOpenRange<int64_t> lineRange(int64_t forPage) const;
};

}  // namespace quarn
