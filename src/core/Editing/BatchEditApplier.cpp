/*
 * Turns replacement pairs into ops that carry their old bytes, then replays them on the buffer as
 * one undoable step. plan and ops only read the document; applyBatch filters the ops, edits, and
 * registers an undo action that calls applyBatch again with the inverse, so undo and redo share
 * one path. The offsets in a list refer to the document before that list is applied, so the old
 * bytes must be captured before any edit.
 */
#include "Editing/BatchEditApplier.h"

#include <algorithm>

namespace quarn {

namespace {

// Stability matters for equal starts: insertions at one offset keep their given order, on which
// the offsets computed by inverted depend.
template <class T>
void sortByStart(std::vector<T>& items) {
  std::stable_sort(items.begin(), items.end(), [](const T& a, const T& b) { return a.range.lower < b.range.lower; });
}

}  // namespace

// The registered undo actions hold this as a raw pointer, so they must leave the undo manager
// before the applier goes.
BatchEditApplier::~BatchEditApplier() { undo->undoManager->removeAllActions(this); }

std::vector<ByteEditOp> BatchEditApplier::ops(const std::vector<EditPair>& pairs) const {
  std::vector<ByteEditOp> result;
  result.reserve(pairs.size());
  for (const EditPair& pair : pairs)
    result.push_back(ByteEditOp{pair.range, undo->capture(pair.range), pair.replacement});
  return result;
}

std::optional<BatchEditApplier::Planned> BatchEditApplier::plan(const std::vector<EditPair>& pairs) const {
  std::vector<EditPair> kept = nonOverlapping(pairs);
  if (kept.empty()) return std::nullopt;
  Planned planned;
  planned.ops = ops(kept);
  // Every op before the last moves the last one. If 2..4 becomes 5 bytes and 10..11 becomes 1
  // byte, shift is 3 and the caret is 10 + 3 + 1 = 14.
  int64_t shift = 0;
  for (size_t i = 0; i + 1 < planned.ops.size(); ++i) {
    shift += planned.ops[i].newBytes.count() - planned.ops[i].oldBytes.count();
  }
  const EditPair& last = kept.back();
  planned.caret = last.range.lower + shift + last.replacement.count();
  return planned;
}

std::vector<EditPair> BatchEditApplier::nonOverlapping(std::vector<EditPair> pairs) {
  sortByStart(pairs);
  std::vector<EditPair> kept;
  kept.reserve(pairs.size());
  for (EditPair& pair : pairs) {
    if (kept.empty() || pair.range.lower >= kept.back().range.upper) kept.push_back(std::move(pair));
  }
  return kept;
}

std::vector<ByteEditOp> BatchEditApplier::applicable(const std::vector<ByteEditOp>& ops) const {
  const int64_t n = buffer->byteCount();
  std::vector<ByteEditOp> sorted;
  sorted.reserve(ops.size());
  for (const ByteEditOp& op : ops) {
    const ByteRange& r = op.range;
    if (r.lower < 0 || r.upper > n || r.lower > r.upper) continue;
    if (op.oldBytes.count() != r.count()) continue;  // its undo could not restore the range
    sorted.push_back(op);
  }
  sortByStart(sorted);
  std::vector<ByteEditOp> kept;
  kept.reserve(sorted.size());
  for (ByteEditOp& op : sorted) {
    if (kept.empty() || op.range.lower >= kept.back().range.upper) kept.push_back(std::move(op));
  }
  return kept;
}

std::vector<ByteEditOp> BatchEditApplier::inverted(std::vector<ByteEditOp> ops) {
  sortByStart(ops);
  std::vector<ByteEditOp> inverse;
  inverse.reserve(ops.size());
  // How far the earlier ops have moved the text. Replacing 0..1 by 3 bytes and 5..6 by nothing
  // gives the inverse ranges 0..3 and 7..7.
  int64_t delta = 0;
  for (const ByteEditOp& op : ops) {
    const int64_t start = op.range.lower + delta;
    inverse.push_back(ByteEditOp{ByteRange{start, start + op.newBytes.count()}, op.newBytes, op.oldBytes});
    delta += op.newBytes.count() - op.oldBytes.count();
  }
  return inverse;
}

void BatchEditApplier::applyBatch(const std::vector<ByteEditOp>& ops, Selection selectionAfter,
                                  Selection selectionBefore, const std::string& actionName) {
  if (!buffer->isEditable()) return;
  undo->endOpenRun();
  buffer->endCoalescing();
  // All ops are checked before the first edit, so a refusal leaves the document whole instead of
  // half replaced.
  for (const ByteEditOp& op : ops) {
    if (!buffer->canInsert(op.newBytes)) {
      // Held by pieces of content the document no longer has: replaying would not restore it.
      undo->dropHistory();
      return;
    }
  }
  std::vector<ByteEditOp> kept = applicable(ops);
  if (kept.empty()) return;

  for (auto op = kept.rbegin(); op != kept.rend(); ++op) {
    if (!op->range.isEmpty()) buffer->deleteRange(op->range);
    if (!op->newBytes.isEmpty()) buffer->insertContent(op->newBytes, op->range.lower);
  }
  std::vector<ByteEditOp> inverse = inverted(kept);
  undo->recordStep();
  undo->undoManager->registerUndo(this, [this, inverse, selectionAfter, selectionBefore, actionName] {
    applyBatch(inverse, selectionBefore, selectionAfter, actionName);
    undo->undoManager->setActionName(actionName);
  });
  if (auto held = host.lock()) held->batchEditDidApply(selectionAfter);
}

}  // namespace quarn
