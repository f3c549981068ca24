/*
 * Plans the replacement of many ranges as a new list of pieces. The constructor captures the state
 * of the document, and build walks the sorted ranges once, sending replacements and short gaps
 * into one run of added bytes and keeping longer gaps as pieces of the old document. Each kept
 * stretch first closes the open run into a piece, so the pieces come out in document order. The
 * finished list becomes the tree.
 */
#include "Model/BulkReplacement.h"

#include <algorithm>

#include "Model/PieceTableBuffer.h"

namespace quarn {

namespace {

// Document bytes read ahead in large blocks: the stretches copied come in document order.
class SequentialBytes {
 public:
  static constexpr int64_t kBlock = 1'048'576;

  explicit SequentialBytes(const PieceLineMath& math) : math_(math) {}

  // Copies [from, to) into `out`; false when the document came up short.
  bool copy(int64_t from, int64_t to, uint8_t* out) {
    while (from < to) {
      if (from < start_ || from >= start_ + int64_t(block_.size())) {
        block_.resize(size_t(kBlock));
        const int64_t got = math_.read(from, block_);
        if (got <= 0) return false;
        // The block shrinks to what was read, so the range test above never accepts a position
        // beyond the bytes it holds.
        block_.resize(size_t(got));
        start_ = from;
      }
      const int64_t take = std::min(to, start_ + int64_t(block_.size())) - from;
      std::copy_n(block_.begin() + (from - start_), take, out);
      out += take;
      from += take;
    }
    return true;
  }

 private:
  const PieceLineMath& math_;
  Bytes block_;
  int64_t start_ = 0;
};

}  // namespace

// The comma expression makes installOriginalPiece run before the index is handed to the line math.
// addBase_ and run_ are taken from the same add buffer state, so byte 0 of the run stands for
// index addBase_.
BulkReplacement::BulkReplacement(PieceTableBuffer& document, std::vector<ByteRange> ranges, Bytes replacement)
    : contentStamp_(document.contentStamp()),
      addBase_(document.pieceMath_->gatherer.addBuffer.byteCount()),
      baseline_(document.baseline_),
      math_((document.installOriginalPiece(), PieceLineMath(document.index_, document.pieceMath_->gatherer))),
      ranges_(std::move(ranges)),
      replacement_(std::move(replacement)),
      run_(document.pieceMath_->gatherer.addBuffer) {}

bool BulkReplacement::build(const std::function<bool()>& cancelled,
                            const std::function<void(int64_t done)>& progress) {
  if (built_) return true;
  oldPieces_ = math_.tree().pieces();
  oldStarts_.reserve(oldPieces_.size() + 1);
  int64_t at = 0;
  for (const Piece& piece : oldPieces_) {
    oldStarts_.push_back(at);
    at += piece.length;
  }
  // The extra entry is the document's length, which lets keep find the end of the last piece:
  // lengths 10 and 5 give 0, 10, 15.
  oldStarts_.push_back(at);
  // In order, inside the document, each after the one before it.
  if (!std::is_sorted(ranges_.begin(), ranges_.end(), [](ByteRange a, ByteRange b) { return a.lower < b.lower; })) {
    std::stable_sort(ranges_.begin(), ranges_.end(), [](ByteRange a, ByteRange b) { return a.lower < b.lower; });
  }
  size_t kept = 0;
  for (const ByteRange& range : ranges_) {
    if (range.lower < 0 || range.upper > at || range.lower > range.upper) continue;
    // Ranges that only touch are both kept: of [2, 5), [4, 6) and [5, 7) the second is dropped and
    // the third stays. Survivors move forward in the same vector, as kept never passes the element
    // being read.
    if (kept > 0 && range.lower < ranges_[kept - 1].upper) continue;
    ranges_[kept++] = range;
  }
  ranges_.resize(kept);
  if (cancelled && cancelled()) return false;
  constexpr size_t kPollEvery = 4'096;
  constexpr size_t kReportEvery = 65'536;
  const int64_t length = at;
  SequentialBytes reader(math_);
  uint8_t gapBytes[kCopiedGapBytes];
  at = 0;
  int64_t newLength = 0;
  for (size_t i = 0; i < ranges_.size(); ++i) {
    if (i % kPollEvery == 0 && cancelled && cancelled()) return false;
    if (i % kReportEvery == 0 && i > 0 && progress) progress(int64_t(i));
    const ByteRange& range = ranges_[i];
    if (range.lower > at) {
      const int64_t gap = range.lower - at;
      // Short stretches between matches join the run; one that cannot be read stays pieces.
      if (gap < kCopiedGapBytes && reader.copy(at, range.lower, gapBytes)) {
        runNewlines_ += run_.append(std::span<const uint8_t>(gapBytes, size_t(gap)));
      } else {
        keep(at, range.lower);
      }
      newLength += gap;
    }
    // The run stays open across matches: [0, 3) and [10, 13) replaced by 2 bytes each give one
    // piece of 2 + 7 + 2 = 11 bytes.
    runNewlines_ += run_.append(replacement_);
    newLength += int64_t(replacement_.size());
    endOfLast_ = newLength;
    at = range.upper;
  }
  if (at < length) keep(at, length);
  // Closes a run that reaches the end of the document, where no kept tail has done so.
  endRun();
  tree_ = PieceTree(pieces_);
  count_ = int64_t(ranges_.size());
  pieces_ = {};
  oldPieces_ = {};
  oldStarts_ = {};
  ranges_ = {};
  replacement_ = {};
  built_ = true;
  if (progress) progress(count());
  return true;
}

// Calls must come in ascending order, because cursor_ only moves forward past old pieces that end
// at or before from. That keeps the whole walk linear in the number of pieces and ranges.
void BulkReplacement::keep(int64_t from, int64_t to) {
  endRun();
  while (cursor_ + 1 < oldStarts_.size() && oldStarts_[cursor_ + 1] <= from) ++cursor_;
  for (size_t p = cursor_; p < oldPieces_.size() && oldStarts_[p] < to; ++p) {
    const Piece& piece = oldPieces_[p];
    const int64_t lo = std::max(from, oldStarts_[p]) - oldStarts_[p];
    const int64_t hi = std::min(to, oldStarts_[p + 1]) - oldStarts_[p];
    if (hi <= lo) continue;
    // A piece kept whole reuses its known count, and only a cut one is counted again. Keeping
    // [120, 300) of a piece at document offset 100 with start 7 and length 500 gives lo 20 and hi
    // 200, so start 27 and length 180.
    const int64_t newlines = lo == 0 && hi == piece.length ? piece.newlineCount : math_.newlines(piece, {lo, hi});
    pieces_.push_back({piece.source, piece.start + lo, hi - lo, newlines});
  }
}

void BulkReplacement::endRun() {
  const int64_t end = run_.byteCount();
  // Without new bytes no piece is added, as after an empty replacement. With addBase_ 1,000 and a
  // run open from 40 to 100, the piece starts at 1,040 and has length 60.
  if (end > runStart_) pieces_.push_back({BufferSource::add, addBase_ + runStart_, end - runStart_, runNewlines_});
  runStart_ = end;
  runNewlines_ = 0;
}

}  // namespace quarn
