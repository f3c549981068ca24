/*
 * Turns the change regions of the visible bytes into gutter marks for single lines. changeStatuses
 * fetches the regions once for the span of the whole view, then tests each line against that one
 * list through lineChangeStatus. No state is kept between calls.
 */
#include "Rendering/ChangeStatuses.h"

namespace quarn {

SelfDiff::LineStatus lineChangeStatus(ByteRange line, const std::vector<SelfDiff::ChangeRegion>& regions) {
  using Kind = SelfDiff::ChangeRegion::Kind;
  const bool empty = line.isEmpty();
  SelfDiff::LineStatus status;
  // A line can carry both marks, so the loop goes through all regions instead of stopping at the
  // first match. An empty line at 10 counts as modified by a region from 10 to 15, but not by one
  // from 5 to 10.
  for (const SelfDiff::ChangeRegion& region : regions) {
    const ByteRange& r = region.range;
    if (region.kind == Kind::deletion) {
      if (line.contains(r.lower) || (empty && r.lower == line.lower)) status.deletion = true;
    } else if (line.lower < r.upper && (r.lower < line.upper || (empty && r.lower <= line.lower))) {
      status.modified = true;
    }
  }
  return status;
}

std::map<int64_t, SelfDiff::LineStatus> changeStatuses(const std::vector<int64_t>& forVisibleLines,
                                                       const TextBuffer& buffer, bool showChangeBars,
                                                       const ChangeRegionProvider& changeRegionProvider) {
  std::map<int64_t, SelfDiff::LineStatus> statuses;
  if (!showChangeBars || !changeRegionProvider || forVisibleLines.empty()) return statuses;
  const int64_t first = forVisibleLines.front();
  const int64_t last = forVisibleLines.back();
  // Taking the first and last entries as the ends of the span needs the lines in ascending order.
  const ByteRange span{buffer.displayByteRange(first).lower, buffer.displayByteRange(last).upper};
  if (span.isEmpty()) return statuses;
  const std::vector<SelfDiff::ChangeRegion> regions = changeRegionProvider(span);
  if (regions.empty()) return statuses;
  for (int64_t line = first; line <= last; ++line) {
    const SelfDiff::LineStatus status = lineChangeStatus(buffer.displayByteRange(line), regions);
    if (status.modified || status.deletion) statuses[line] = status;
  }
  return statuses;
}

}  // namespace quarn
