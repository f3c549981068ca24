/*
 * Applies batches of byte edits to a piece table buffer and checks the text, the selections
 * reported to the host and the undo history. Edit pairs hold a range and its replacement; planning
 * turns them into operations that also carry the old bytes, which is what makes a batch
 * reversible. All offsets in a batch refer to the document before it. The last test compares
 * random batches with a plain string model and then walks the whole history back and forth.
 */
#include "Editing/BatchEditApplier.h"

#include <gtest/gtest.h>

#include <random>

#include "Editing/MultiCaretEditPlanner.h"
#include "Editing/SelectionSet.h"
#include "support/TestBuffers.h"
#include "support/TestFiles.h"

using namespace quarn;
using quarn::test::toBytes;
using quarn::test::toString;

namespace {

// Keeps every reported selection in order, so a test can check both the values and how often the
// host was told.
struct RecordingHost final : BatchEditHost {
  void batchEditDidApply(Selection selection) override { selections.push_back(selection); }
  std::vector<Selection> selections;
};

// Members are initialised in declaration order, and undo needs buffer while batch needs both, so
// the order of the fields below matters. The small block size that a test may pass goes to the
// buffer's store for added text.
struct Editor {
  explicit Editor(std::string_view text, size_t addBlockSize = AddBuffer::kDefaultBlockSize)
      : buffer(quarn::test::openIndexed(text, int64_t(4) << 20, addBlockSize)),
        undo(std::make_shared<UndoCoordinator>(buffer)),
        batch(buffer, undo),
        host(std::make_shared<RecordingHost>()) {
    batch.host = host;
  }

  std::string text() const { return quarn::test::contentOf(*buffer); }
  UndoManager& undoManager() { return *undo->undoManager; }

  // How the edit controller runs every batch: one undo group named like the batch.
  void apply(const std::vector<ByteEditOp>& ops, Selection after, Selection before,
             const std::string& name = "Typing") {
    // The group must be open before the batch registers its undo step and must be closed before
    // undo is called. A batch that registers nothing leaves no entry behind.
    undoManager().beginUndoGrouping();
    batch.applyBatch(ops, after, before, name);
    undoManager().setActionName(name);
    undoManager().endUndoGrouping();
  }
  void apply(const std::vector<EditPair>& pairs, const std::string& name = "Typing") {
    // Without any pairs there is no plan, and no undo group is opened. The selection before the
    // batch is simply a caret at 0, so tests that check selections use the other overload.
    auto planned = batch.plan(pairs);
    if (planned) apply(planned->ops, Selection::caret(planned->caret), Selection::caret(0), name);
  }

  std::shared_ptr<PieceTableBuffer> buffer;
  std::shared_ptr<UndoCoordinator> undo;
  BatchEditApplier batch;
  std::shared_ptr<RecordingHost> host;
};

EditPair pair(int64_t lower, int64_t upper, std::string_view replacement) {
  return EditPair{{lower, upper}, toBytes(replacement)};
}

// What a batch must produce: every kept pair applied to the original offsets, in ascending order.
std::string applyToModel(const std::string& text, const std::vector<EditPair>& pairs) {
  std::string out;
  int64_t cursor = 0;
  // Which pairs survive is taken from nonOverlapping itself, whose choice has its own test below.
  for (const EditPair& p : BatchEditApplier::nonOverlapping(pairs)) {
    // Copies the untouched text between the previous pair and this one. The pairs are ascending
    // and do not overlap, so the length is never negative.
    out.append(text, size_t(cursor), size_t(p.range.lower - cursor));
    out += toString(p.replacement.bytes());
    cursor = p.range.upper;
  }
  out.append(text, size_t(cursor));
  return out;
}

}  // namespace

TEST(BatchEditApplierTest, NonOverlappingKeepsOrderAndDropsOverlaps) {
  // Sorted by start, 2 to 6 comes first, 5 to 9 begins before 6 and is dropped, and the insertion
  // at 9 stays. In the second list each pair starts no earlier than the previous one ends, so
  // touching pairs all stay and equal offsets keep their given order.
  auto kept = BatchEditApplier::nonOverlapping({pair(5, 9, "a"), pair(2, 6, "b"), pair(9, 9, "c")});
  EXPECT_EQ(kept, (std::vector<EditPair>{pair(2, 6, "b"), pair(9, 9, "c")}));
  auto inserts = BatchEditApplier::nonOverlapping({pair(4, 4, "1"), pair(4, 4, "2"), pair(4, 7, "3"), pair(7, 8, "4")});
  EXPECT_EQ(inserts, (std::vector<EditPair>{pair(4, 4, "1"), pair(4, 4, "2"), pair(4, 7, "3"), pair(7, 8, "4")}));
  EXPECT_TRUE(BatchEditApplier::nonOverlapping({}).empty());
}

TEST(BatchEditApplierTest, PlanReadsOldBytesAndPutsTheCaretAfterTheLastReplacement) {
  Editor editor("0123456789ab");
  auto planned = editor.batch.plan({pair(10, 10, "x"), pair(0, 2, "abc")});
  ASSERT_TRUE(planned.has_value());
  // The caret is in coordinates after the batch: the first pair grows the text by one, so the
  // insertion at 10 lands at 11 and ends at 12.
  EXPECT_EQ(planned->caret, 12);
  ASSERT_EQ(planned->ops.size(), 2u);
  EXPECT_EQ(planned->ops[0], (ByteEditOp{{0, 2}, toBytes("01"), toBytes("abc")}));
  EXPECT_EQ(planned->ops[1], (ByteEditOp{{10, 10}, Bytes{}, toBytes("x")}));
  EXPECT_EQ(editor.batch.plan({}), std::nullopt);
}

TEST(BatchEditApplierTest, ApplyUndoRedoRestoresBytesAndSelections) {
  Editor editor("alpha beta gamma");
  auto ops = editor.batch.ops({pair(0, 5, "A"), pair(6, 10, "BETA!"), pair(16, 16, ".")});
  editor.apply(ops, Selection::caret(14), Selection{6, 10}, "Replace All");
  EXPECT_EQ(editor.text(), "A BETA! gamma.");
  EXPECT_EQ(editor.undoManager().undoActionName(), "Replace All");
  EXPECT_EQ(editor.undo->changeCount(), 1);
  EXPECT_FALSE(editor.undo->hasOpenRun());

  editor.undoManager().undo();
  EXPECT_EQ(editor.text(), "alpha beta gamma");
  EXPECT_EQ(editor.undo->changeCount(), 0);
  EXPECT_EQ(editor.undoManager().redoActionName(), "Replace All");
  editor.undoManager().redo();
  EXPECT_EQ(editor.text(), "A BETA! gamma.");
  // Applying and redoing report the selection after the batch, undoing reports the one before it.
  EXPECT_EQ(editor.host->selections,
            (std::vector<Selection>{Selection::caret(14), Selection{6, 10}, Selection::caret(14)}));
}

TEST(BatchEditApplierTest, CaretAtTheStartOfASelectionTypesIntoBoth) {
  Editor editor("0123456789");
  // The caret sits exactly where the selection starts. Its insertion at 5 and the replacement of 5
  // to 8 only touch, so both are kept and two x stand where 567 was.
  SelectionSet carets{Selection{5, 8}, {Selection::caret(5)}};
  MultiCaretEditPlanner planner{BufferTextScanner(editor.buffer)};
  auto plan = planner.insert(toBytes("x"), carets.all());
  editor.apply(editor.batch.ops(plan.edits), plan.selections.front(), carets.primary);
  EXPECT_EQ(editor.text(), "01234xx89");
  editor.undoManager().undo();
  EXPECT_EQ(editor.text(), "0123456789");
  editor.undoManager().redo();
  EXPECT_EQ(editor.text(), "01234xx89");
}

TEST(BatchEditApplierTest, InsertionsAtOneOffsetKeepTheirGivenOrder) {
  Editor editor("ab");
  editor.apply({pair(1, 1, "X"), pair(1, 1, "Y")});
  EXPECT_EQ(editor.text(), "aXYb");
  editor.undoManager().undo();
  EXPECT_EQ(editor.text(), "ab");
}

TEST(BatchEditApplierTest, InverseIsInTheCoordinatesAfterTheBatch) {
  // The operations are given out of order and the inverse comes back ascending. Replacing 1 to 2
  // with three bytes makes that range 1 to 4 and moves later offsets by two, so the bytes removed
  // at 6 have to go back in at 8.
  auto inverse = BatchEditApplier::inverted(
      {ByteEditOp{{6, 8}, toBytes("67"), Bytes{}}, ByteEditOp{{1, 2}, toBytes("1"), toBytes("abc")}});
  EXPECT_EQ(inverse, (std::vector<ByteEditOp>{ByteEditOp{{1, 4}, toBytes("abc"), toBytes("1")},
                                              ByteEditOp{{8, 8}, Bytes{}, toBytes("67")}}));
}

TEST(BatchEditApplierTest, NotEditableLeavesBytesCaretsAndUndoAlone) {
  Editor editor("abc");
  auto ops = editor.batch.ops({pair(0, 1, "z")});
  // The lock is set only after the operations were built, so it is applyBatch that has to refuse
  // them.
  editor.buffer->explicitLock = true;
  editor.apply(ops, Selection::caret(1), Selection::caret(0));
  EXPECT_EQ(editor.text(), "abc");
  EXPECT_TRUE(editor.host->selections.empty());
  EXPECT_EQ(editor.undoManager().undoCount(), 0u);
  EXPECT_EQ(editor.undo->changeCount(), 0);
}

TEST(BatchEditApplierTest, OpsThatDoNotFitTheDocumentAreLeftOut) {
  Editor editor("abcdef");
  // Unfit operations have to go before overlaps are resolved: the refused 1 to 3 also overlaps 2
  // to 4, which must still be applied.
  editor.apply({ByteEditOp{{-1, 1}, toBytes("xa"), Bytes{}},     // starts before the document
                ByteEditOp{{5, 9}, toBytes("f"), Bytes{}},       // runs past its end
                ByteEditOp{{1, 3}, toBytes("b"), toBytes("B")},  // old bytes do not cover the range
                ByteEditOp{{2, 4}, toBytes("cd"), toBytes("CD")},
                ByteEditOp{{3, 5}, toBytes("de"), toBytes("??")}},  // overlaps the one before
               Selection::caret(0), Selection::caret(0));
  EXPECT_EQ(editor.text(), "abCDef");
  editor.undoManager().undo();
  EXPECT_EQ(editor.text(), "abcdef");
}

TEST(BatchEditApplierTest, RandomMultiCaretBatchesUndoAndRedoByteForByte) {
  for (uint32_t seed = 1; seed <= 40; ++seed) {
    // Seeding per round makes a failure repeatable from the seed in its message.
    std::mt19937 random(seed);
    auto pick = [&](int64_t low, int64_t high) { return std::uniform_int_distribution<int64_t>(low, high)(random); };
    const std::string alphabet = "ab\r\n \xC3\xA9";
    auto randomText = [&](int64_t max) {
      std::string text;
      for (int64_t i = pick(0, max); i > 0; --i) text += alphabet[size_t(pick(0, int64_t(alphabet.size()) - 1))];
      return text;
    };

    std::string model = randomText(60);
    Editor editor(model, size_t(pick(1, 8)));
    editor.undo->copyLimit = pick(0, 4);  // some removals are kept by reference
    MultiCaretEditPlanner planner{BufferTextScanner(editor.buffer)};
    std::vector<std::string> history{model};

    for (int step = 0; step < 25; ++step) {
      const int64_t n = int64_t(model.size());
      std::vector<Selection> selections;
      // Both ends are drawn independently from 0 to n, so a selection may be reversed, empty or at
      // the end of the text.
      for (int64_t i = pick(1, 5); i > 0; --i) selections.push_back(Selection{pick(0, n), pick(0, n)});
      SelectionSet set;
      set.replaceAll(selections);

      std::vector<EditPair> pairs;
      switch (pick(0, 4)) {
        case 0: pairs = planner.insert(toBytes(randomText(3)), set.all()).edits; break;
        case 1:
          if (auto plan = planner.deleteAt(set.all(), false)) pairs = plan->edits;
          break;
        case 2:
          if (auto plan = planner.deleteAt(set.all(), true)) pairs = plan->edits;
          break;
        case 3:
          if (auto plan = planner.deleteSelections(set.all())) pairs = plan->edits;
          break;
        default:  // arbitrary pairs in any order, overlapping ones included
          for (int64_t i = pick(1, 6); i > 0; --i) {
            int64_t lower = pick(0, n);
            // The range covers at most four bytes and is capped at the end of the text.
            pairs.push_back(EditPair{{lower, pick(lower, std::min(n, lower + 4))}, toBytes(randomText(3))});
          }
      }
      // A step without pairs is skipped before the model and the history change, so history holds
      // one entry for each undo group plus the starting text.
      if (!editor.batch.plan(pairs)) continue;
      model = applyToModel(model, pairs);
      editor.apply(pairs);
      ASSERT_EQ(editor.text(), model) << "seed " << seed << " step " << step;
      ASSERT_EQ(editor.buffer->check(), std::nullopt) << "seed " << seed << " step " << step;
      history.push_back(model);
    }

    // Each undo must lead from entry i to entry i - 1; stopping at 1 leaves the starting text as
    // the last one compared.
    for (size_t i = history.size() - 1; i > 0; --i) {
      editor.undoManager().undo();
      ASSERT_EQ(editor.text(), history[i - 1]) << "seed " << seed << " undo to " << i - 1;
      ASSERT_EQ(editor.buffer->check(), std::nullopt) << "seed " << seed << " undo to " << i - 1;
    }
    // Nothing may remain once every batch is undone, which shows that each batch made exactly one
    // undo step.
    EXPECT_FALSE(editor.undoManager().canUndo());
    for (size_t i = 1; i < history.size(); ++i) {
      editor.undoManager().redo();
      ASSERT_EQ(editor.text(), history[i]) << "seed " << seed << " redo to " << i;
    }
    EXPECT_FALSE(editor.undoManager().canRedo());
  }
}
