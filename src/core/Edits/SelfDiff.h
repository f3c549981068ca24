#pragma once
// How the document differs from the file as last saved, read from the provenance of its pieces
// rather than from their text: every piece is a run of the saved file or of typed bytes, so added
// pieces are changes and every place where the original pieces stop covering the saved file in
// order is a deletion or a move. This header holds the values and the window algorithm behind the
// gutter's change bars and the minimap marks; PieceTableSelfDiff runs it over a document.
#include <cstdint>
#include <vector>

#include "Model/ByteRange.h"
#include "Model/ChangeSpan.h"

namespace quarn {

// The spans of a document as the window algorithm sees them: an added span that only retypes the
// saved bytes it stands in for already shows as the original span it reproduces.
class ChangeSpanWindow {
 public:
  virtual ~ChangeSpanWindow() = default;
  virtual int64_t spanCount() const = 0;
  virtual ChangeSpan span(int64_t at) const = 0;
  // Document offset at which the span begins.
  virtual int64_t spanStart(int64_t at) const = 0;
  // Where the document text begins and ends in the saved file (a byte-order mark before it).
  virtual int64_t savedStart() const = 0;
  virtual int64_t savedEnd() const = 0;
};

namespace SelfDiff {

struct ChangeRegion {
  enum class Kind { modified, deletion };
  Kind kind = Kind::modified;
  // Modified: the changed bytes clipped to the window asked for. Deletion: an empty range where
  // saved bytes are missing.
  ByteRange range;
  friend bool operator==(const ChangeRegion&, const ChangeRegion&) = default;
};

struct Hunk {
  // The changed bytes now; empty for a pure deletion.
  ByteRange currentRange;
  // Where the saved file held what stood in their place (saved-file offsets, a byte-order mark
  // counted); empty for a pure insertion. The bytes are read only when asked for
  // (PieceTableSelfDiff::savedBytes), so listing the hunks of a huge deletion costs nothing.
  ByteRange savedRange;
  // Lines (from 0) of the current document holding the range's start and end.
  int64_t startLine = 0;
  int64_t endLine = 0;
  // Line of the saved file holding the start of the replaced bytes.
  int64_t savedStartLine = 0;
  friend bool operator==(const Hunk&, const Hunk&) = default;
};

// The gutter state of one line.
struct LineStatus {
  bool modified = false;
  bool deletion = false;
  friend bool operator==(const LineStatus&, const LineStatus&) = default;
};

// The regions of the window lower ..< upper: changed spans and deletions between spans in
// document order, then a deletion at the start, then one at the end. Only the spans reaching the
// window are visited.
std::vector<ChangeRegion> regions(ByteRange in, const ChangeSpanWindow& of);

// The first span whose end is at or after the offset (one ending exactly there included); the
// span count when there is none.
int64_t firstSpan(int64_t reaching, const ChangeSpanWindow& in);

}  // namespace SelfDiff

}  // namespace quarn
