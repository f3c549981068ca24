#pragma once
// Which bytes of one frame's visible span are still loading, and the parts of any range that are
// already here, so highlighting and decorations are only ever asked about bytes that exist.
#include <vector>

#include "Model/ByteRange.h"
#include "Model/ProgressiveByteSource.h"

namespace quarn {

struct ProgressiveViewport {
  // As the source reported them for the visible span; empty when nothing is pending.
  std::vector<ByteRange> pending;

  // Asks the source what of the span is pending and, while anything is, to fetch the whole span.
  // Nothing is pending without a source or for an empty span.
  static ProgressiveViewport forSpan(ByteRange span, ProgressiveByteSource* source);

  // Whether the range shares a byte with a pending range (touching at an end is not enough).
  bool overlapsPending(ByteRange range) const;
  // The parts of the range no pending range covers, ascending, none empty.
  std::vector<ByteRange> residentSubranges(ByteRange of) const;

  friend bool operator==(const ProgressiveViewport&, const ProgressiveViewport&) = default;
};

}  // namespace quarn
