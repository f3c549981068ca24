#pragma once
// Many ranges of a document replaced by one text at once, as Replace All does. The document after
// it is a plan: the pieces it keeps and one run of added bytes that holds the replacement at every
// match, together with the short stretches between matches close to each other, so that a run of
// dense matches becomes one piece (a few bytes a match) instead of two tree nodes a match. Built on
// any thread from what the document was when it was made; the document adopts it as one change
// (PieceTableBuffer::adopt) in time that does not grow with the added run, and the trees before and
// after are all an undo step needs. What the build needs only while it runs is let go of there.
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "Model/AddBuffer.h"
#include "Model/ByteRange.h"
#include "Model/LineMathBacking.h"
#include "Model/Piece.h"
#include "Model/PieceTree.h"

namespace quarn {

class PieceTableBuffer;

class BulkReplacement {
 public:
  // A stretch between two matches shorter than this is copied into the added run; a longer one is
  // kept as pieces of the document.
  static constexpr int64_t kCopiedGapBytes = 128;

  // Over the document as it is now (main thread; constant time). The build puts the ranges in
  // order and leaves out those outside the document and those overlapping the one before.
  BulkReplacement(PieceTableBuffer& document, std::vector<ByteRange> ranges, Bytes replacement);

  // Builds the new pieces and the added run (any thread, once). `cancelled` is polled and
  // `progress` told the matches done every so often; false when cancelled.
  bool build(const std::function<bool()>& cancelled, const std::function<void(int64_t done)>& progress);

  // The ranges replaced, once built.
  int64_t count() const { return count_; }
  // Where the last replacement ends in the document after it.
  int64_t endOfLast() const { return endOfLast_; }

 private:
  friend class PieceTableBuffer;

  // Ends the open run and appends the document's own pieces of [from, to) to the plan.
  void keep(int64_t from, int64_t to);
  // The bytes of the run since its last piece become a piece.
  void endRun();

  // What the document was.
  const uint64_t contentStamp_;
  const int64_t addBase_;
  const std::shared_ptr<const void> baseline_;
  PieceLineMath math_;
  std::vector<Piece> oldPieces_;
  std::vector<int64_t> oldStarts_;  // document offset of each old piece
  std::vector<ByteRange> ranges_;
  Bytes replacement_;

  // The plan, once built. The run is gathered and indexed as the document's added bytes will hold
  // it, so that the document takes it without copying.
  std::vector<Piece> pieces_;
  AddBuffer::Run run_;
  int64_t count_ = 0;
  int64_t runStart_ = 0;  // where the open run begins in run_
  int64_t runNewlines_ = 0;
  size_t cursor_ = 0;  // the old piece the last kept stretch ended in
  int64_t endOfLast_ = 0;
  PieceTree tree_;
  bool built_ = false;
};

}  // namespace quarn
