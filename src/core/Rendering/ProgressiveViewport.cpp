/*
 * Takes one reading of what a source has pending for a span and answers range questions from that
 * reading alone. Nothing updates it as bytes arrive, so a later state needs a new forSpan call.
 */
#include "Rendering/ProgressiveViewport.h"

#include <algorithm>

namespace quarn {

ProgressiveViewport ProgressiveViewport::forSpan(ByteRange span, ProgressiveByteSource* source) {
  ProgressiveViewport viewport;
  if (!source || span.isEmpty()) return viewport;
  viewport.pending = source->pendingRanges(span);
  if (!viewport.pending.empty()) source->warm(span);
  return viewport;
}

bool ProgressiveViewport::overlapsPending(ByteRange range) const {
  return std::any_of(pending.begin(), pending.end(),
                     [&](const ByteRange& p) { return p.lower < range.upper && range.lower < p.upper; });
}

std::vector<ByteRange> ProgressiveViewport::residentSubranges(ByteRange of) const {
  if (of.isEmpty()) return {};
  if (pending.empty()) return {of};
  // The sweep below needs ascending starts, while pending keeps the order the source gave.
  std::vector<ByteRange> sorted = pending;
  std::stable_sort(sorted.begin(), sorted.end(),
                   [](const ByteRange& a, const ByteRange& b) { return a.lower < b.lower; });
  std::vector<ByteRange> resident;
  int64_t cursor = of.lower;
  for (const ByteRange& p : sorted) {
    ByteRange clipped{std::max(p.lower, of.lower), std::min(p.upper, of.upper)};
    if (clipped.isEmpty()) continue;
    if (cursor < clipped.lower) resident.push_back({cursor, clipped.lower});
    // The maximum keeps a nested range from moving the cursor back. For 0 to 100 with 20 to 40, 30
    // to 35 and 60 to 120 pending, the result is 0 to 20 and 40 to 60.
    cursor = std::max(cursor, clipped.upper);
  }
  if (cursor < of.upper) resident.push_back({cursor, of.upper});
  return resident;
}

}  // namespace quarn
