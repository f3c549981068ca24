/*
 * Translates questions about bytes still to arrive between a document's offsets and those of the
 * underlying content. One wrapper shifts by a constant; the other splits a range along the pieces,
 * asks the base about the original parts and maps the answers back. Both forward to a shared base,
 * so setting the ready callback through one replaces the base's own.
 */
#include "Model/ProgressiveByteSource.h"

#include <algorithm>
#include <optional>

namespace quarn {

std::vector<ByteRange> BOMShiftedProgressiveByteSource::pendingRanges(ByteRange in) {
  // With a 3-byte mark, document range 0 to 10 asks for 3 to 13, and a pending 5 to 8 comes back
  // as 2 to 5.
  std::vector<ByteRange> ranges = base->pendingRanges({in.lower + bomLength, in.upper + bomLength});
  for (ByteRange& r : ranges) {
    r.lower -= bomLength;
    r.upper -= bomLength;
  }
  return ranges;
}

void BOMShiftedProgressiveByteSource::warm(ByteRange range) {
  base->warm({range.lower + bomLength, range.upper + bomLength});
}

void PieceProgressiveByteSource::forEachOriginalPart(
    ByteRange in, const std::function<void(int64_t at, ByteRange content)>& visit) const {
  const int64_t upper = std::min(in.upper, pieces.byteCount());
  int64_t at = std::max<int64_t>(in.lower, 0);
  if (at >= upper) return;
  std::optional<PieceTree::ByteLocation> location = pieces.locate(at);
  if (!location) return;
  int64_t local = location->localOffset;
  for (int64_t ordinal = location->piece; at < upper && ordinal < pieces.pieceCount(); ++ordinal) {
    const Piece& piece = pieces.piece(ordinal);
    const int64_t take = std::min(piece.length - local, upper - at);
    if (piece.source == BufferSource::original) visit(at, {piece.start + local, piece.start + local + take});
    at += take;
    // Only the first piece can be entered partway; later ones are read from their start.
    local = 0;
  }
}

std::vector<ByteRange> PieceProgressiveByteSource::pendingRanges(ByteRange in) {
  std::vector<ByteRange> pending;
  forEachOriginalPart(in, [&](int64_t at, ByteRange content) {
    for (const ByteRange& part : base->pendingRanges(content)) {
      const ByteRange shown{at + (part.lower - content.lower), at + (part.upper - content.lower)};
      // Ranges that touch in the document are merged even if they lie apart in the content, as
      // after a deletion between them.
      if (!pending.empty() && pending.back().upper == shown.lower) {
        pending.back().upper = shown.upper;
      } else {
        pending.push_back(shown);
      }
    }
  });
  return pending;
}

void PieceProgressiveByteSource::warm(ByteRange range) {
  // Pieces next to each other in the content are asked for as one range.
  std::optional<ByteRange> run;
  forEachOriginalPart(range, [&](int64_t, ByteRange content) {
    if (run && run->upper == content.lower) {
      run->upper = content.upper;
      return;
    }
    if (run) base->warm(*run);
    run = content;
  });
  // The last run has no successor to send it off, so it is sent here.
  if (run) base->warm(*run);
}

std::shared_ptr<ProgressiveByteSource> inDocumentCoordinates(std::shared_ptr<ProgressiveByteSource> source,
                                                             int64_t bomLength) {
  if (bomLength == 0 || !source) return source;
  return std::make_shared<BOMShiftedProgressiveByteSource>(std::move(source), bomLength);
}

}  // namespace quarn
