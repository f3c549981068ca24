/*
 * Plans batches in two coordinate systems: edit ranges stay in offsets of the document before the
 * batch, while the resulting carets are offsets after it. insert keeps a running shift as it walks
 * the selections. The two deletions first collect ranges, pass them through
 * BatchEditApplier::nonOverlapping, and then map carets through a DeletionShifter over the ranges
 * kept.
 */
#include "Editing/MultiCaretEditPlanner.h"

#include "Editing/BatchEditApplier.h"

namespace quarn {

namespace {

// Moves an offset of the document before the deletions to the document after them. The offsets
// must come in ascending order: the walk over the sorted edits only moves forward.
class DeletionShifter {
 public:
  explicit DeletionShifter(const std::vector<EditPair>& edits) : edits_(edits) {}

  // An offset inside a deletion collapses to its start. With [2,5) and [8,10) deleted, 9 first
  // loses 3, then 9 - 8 = 1, giving 5, the same as 8 and 10.
  int64_t shifted(int64_t p) {
    while (next_ < edits_.size() && edits_[next_].range.upper <= p) removed_ += edits_[next_++].range.count();
    int64_t result = p - removed_;
    if (next_ < edits_.size()) {
      const ByteRange& r = edits_[next_].range;
      if (r.lower < p && p < r.upper) result -= p - r.lower;
    }
    return result;
  }

 private:
  const std::vector<EditPair>& edits_;
  size_t next_ = 0;
  int64_t removed_ = 0;
};

}  // namespace

MultiCaretEditPlanner::Plan MultiCaretEditPlanner::insert(const ByteContent& bytes,
                                                          const std::vector<Selection>& at) const {
  Plan plan;
  const int64_t k = bytes.count();
  int64_t shift = 0;
  for (const Selection& s : at) {
    // Inserting one byte over [2,5) and at caret 8 gives caret 3, then shift 1 - 3 = -2 and caret
    // 8 - 2 + 1 = 7.
    plan.selections.push_back(Selection::caret(s.lower() + shift + k));
    shift += k - (s.upper() - s.lower());
    plan.edits.push_back(EditPair{s.range(), bytes});
  }
  return plan;
}

std::optional<MultiCaretEditPlanner::Plan> MultiCaretEditPlanner::deleteAt(const std::vector<Selection>& at,
                                                                           bool forward) const {
  const int64_t n = scanner.buffer->byteCount();
  std::vector<EditPair> edits;
  for (const Selection& s : at) {
    if (s.lower() < 0 || s.upper() > n) continue;  // not a place in this document
    if (!s.isCaret()) {
      edits.push_back(EditPair{s.range(), {}});
      continue;
    }
    const int64_t c = s.head;
    if (forward) {
      if (c >= n) continue;
      int64_t e = scanner.buffer->snapToScalarBoundary(c + 1, true);
      if (scanner.buffer->byte(c) == uint8_t('\r') && scanner.buffer->byte(e) == uint8_t('\n')) e += 1;
      edits.push_back(EditPair{ByteRange{c, e}, {}});
    } else {
      if (c < 1) continue;
      int64_t b = scanner.buffer->snapToScalarBoundary(c - 1, false);
      if (scanner.buffer->byte(b) == uint8_t('\n') && b >= 1 && scanner.buffer->byte(b - 1) == uint8_t('\r')) b -= 1;
      edits.push_back(EditPair{ByteRange{b, c}, {}});
    }
  }
  // Neighbouring carets can claim the same bytes: with CR at 4 and LF at 5, backspace at carets 5
  // and 6 asks for [4,5) and [4,6).
  std::vector<EditPair> kept = BatchEditApplier::nonOverlapping(std::move(edits));
  if (kept.empty()) return std::nullopt;
  Plan plan;
  DeletionShifter shifter(kept);
  for (const Selection& s : at) plan.selections.push_back(Selection::caret(shifter.shifted(s.lower())));
  // Moved last, because the shifter reads kept by reference.
  plan.edits = std::move(kept);
  return plan;
}

std::optional<MultiCaretEditPlanner::Plan> MultiCaretEditPlanner::deleteSelections(
    const std::vector<Selection>& at) const {
  const int64_t n = scanner.buffer->byteCount();
  std::vector<EditPair> edits;
  for (const Selection& s : at) {
    if (!s.isCaret() && s.lower() >= 0 && s.upper() <= n) edits.push_back(EditPair{s.range(), {}});
  }
  std::vector<EditPair> kept = BatchEditApplier::nonOverlapping(std::move(edits));
  if (kept.empty()) return std::nullopt;
  Plan plan;
  DeletionShifter starts(kept);
  for (const EditPair& edit : kept) plan.selections.push_back(Selection::caret(starts.shifted(edit.range.lower)));
  // The carets start again from low offsets, so they need a fresh shifter. After [2,5) is passed,
  // the first one would turn caret 1 into -2. The plan lists the carets of deletions first, then
  // the plain ones, so it is not in document order.
  DeletionShifter carets(kept);
  for (const Selection& s : at) {
    if (s.isCaret()) plan.selections.push_back(Selection::caret(carets.shifted(s.head)));
  }
  plan.edits = std::move(kept);
  return plan;
}

}  // namespace quarn
