#pragma once
// Applies a list of byte replacements to the document as one undoable step, whether they come
// from several carets, a replace-all, an accepted proposal or indented lines. Undoing the step
// applies the inverse list, redoing applies the first list again.
//
// The ops are applied in the exact reverse of their ascending stable order by start, from the end
// of the document backwards, so the offsets of the ops still to come stay valid. For equal starts
// the later op goes first: a caret at the start of a selection plus one keystroke inserts at the
// caret after replacing the selection, and the first op's bytes end up in front, where the
// inverse expects them.
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Editing/EditPair.h"
#include "Editing/Selection.h"
#include "Editing/UndoCoordinator.h"
#include "Model/TextBuffer.h"

namespace quarn {

// A replacement together with what it replaces; swapping old and new bytes at the right offset
// undoes it.
struct ByteEditOp {
  ByteRange range;
  ByteContent oldBytes;
  ByteContent newBytes;
  friend bool operator==(const ByteEditOp&, const ByteEditOp&) = default;
};

class BatchEditHost {
 public:
  virtual ~BatchEditHost() = default;
  // Told the primary selection after every application of a batch: the first, its undo and redo.
  virtual void batchEditDidApply(Selection selection) = 0;
};

class BatchEditApplier {
 public:
  struct Planned {
    std::vector<ByteEditOp> ops;
    int64_t caret = 0;  // the end of the last replacement in the document after the batch
  };

  BatchEditApplier(std::shared_ptr<EditableTextBuffer> buffer, std::shared_ptr<UndoCoordinator> undo)
      : buffer(std::move(buffer)), undo(std::move(undo)) {}
  ~BatchEditApplier();
  BatchEditApplier(const BatchEditApplier&) = delete;
  BatchEditApplier& operator=(const BatchEditApplier&) = delete;

  // One op per pair, in the given order, with the old bytes of the current document.
  std::vector<ByteEditOp> ops(const std::vector<EditPair>& pairs) const;
  // The ops of the pairs that do not overlap and the caret after the last one; nothing when no
  // pair is left.
  std::optional<Planned> plan(const std::vector<EditPair>& pairs) const;
  // Sorted stably by start, dropping every pair that overlaps the last one kept. Insertions at one
  // offset all survive, and so does a range that begins where the previous one ends.
  static std::vector<EditPair> nonOverlapping(std::vector<EditPair> pairs);

  // Applies the ops as one undo step; the caller wraps it in an undo group with the same name.
  // Nothing happens while the document is not editable. Ops outside the document, whose old bytes
  // do not cover their range, or that overlap an earlier op are left out.
  void applyBatch(const std::vector<ByteEditOp>& ops, Selection selectionAfter, Selection selectionBefore,
                  const std::string& actionName);

  // The ops that undo the given ones, in the offsets of the document after them.
  static std::vector<ByteEditOp> inverted(std::vector<ByteEditOp> ops);

  const std::shared_ptr<EditableTextBuffer> buffer;
  const std::shared_ptr<UndoCoordinator> undo;
  std::weak_ptr<BatchEditHost> host;

 private:
  std::vector<ByteEditOp> applicable(const std::vector<ByteEditOp>& ops) const;
};

}  // namespace quarn
