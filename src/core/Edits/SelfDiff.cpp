/*
 * Finds the changes inside a byte window by looking at where spans come from, never at their text.
 * A binary search gives the first span that matters, and a forward walk from there reports added
 * spans and breaks between original neighbours. Saved bytes missing before the first span or after
 * the last have no such neighbour pair, so they are checked separately.
 */
#include "Edits/SelfDiff.h"

#include <algorithm>
#include <limits>

namespace quarn::SelfDiff {

namespace {

bool isAdded(const ChangeSpan& span) { return span.provenance == ChangeSpan::Provenance::added; }

}  // namespace

int64_t firstSpan(int64_t reaching, const ChangeSpanWindow& in) {
  int64_t low = 0;
  int64_t high = in.spanCount();
  while (low < high) {
    const int64_t middle = low + (high - low) / 2;
    // Spans lie end to end, so their ends never decrease and can be searched. A span ending
    // exactly at the offset counts because a deletion may sit at that end.
    if (in.spanStart(middle) + in.span(middle).length >= reaching) {
      high = middle;
    } else {
      low = middle + 1;
    }
  }
  return low;
}

std::vector<ChangeRegion> regions(ByteRange in, const ChangeSpanWindow& of) {
  std::vector<ChangeRegion> out;
  const int64_t count = of.spanCount();
  const int64_t lower = in.lower;
  const int64_t upper = in.upper;
  if (count == 0 || lower >= upper) return out;

  const int64_t first = firstSpan(lower, of);
  if (first < count) {
    // Each span begins where the one before it ends, so only the first start is looked up.
    int64_t start = of.spanStart(first);
    for (int64_t i = first; i < count; ++i) {
      if (start >= upper) break;
      const ChangeSpan span = of.span(i);
      const int64_t end = start + span.length;
      if (isAdded(span)) {
        const int64_t clippedLower = std::max(start, lower);
        const int64_t clippedUpper = std::min(end, upper);
        if (clippedLower < clippedUpper) out.push_back({ChangeRegion::Kind::modified, {clippedLower, clippedUpper}});
      } else if (lower <= end && end < upper && i + 1 < count) {
        const ChangeSpan next = of.span(i + 1);
        if (!isAdded(next) && span.sourceEnd != next.sourceStart) {
          out.push_back({ChangeRegion::Kind::deletion, {end, end}});
        }
      }
      start = end;
    }
  }

  const ChangeSpan head = of.span(0);
  if (!isAdded(head) && of.savedStart() < head.sourceStart && lower <= 0 && upper >= 1) {
    out.push_back({ChangeRegion::Kind::deletion, {0, 0}});
  }

  // The largest integer as saved end switches this check off.
  if (of.savedEnd() != std::numeric_limits<int64_t>::max()) {
    const ChangeSpan tail = of.span(count - 1);
    if (!isAdded(tail) && tail.sourceEnd < of.savedEnd()) {
      const int64_t documentEnd = of.spanStart(count - 1) + tail.length;
      // The upper bound is included so that a window ending at the document's end marks it.
      if (lower <= documentEnd && documentEnd <= upper) {
        out.push_back({ChangeRegion::Kind::deletion, {documentEnd, documentEnd}});
      }
    }
  }
  return out;
}

}  // namespace quarn::SelfDiff
