/*
 * Applies chosen hunks of a proposal to a document and checks the text and the undo history
 * afterwards. ProposalDiff turns the proposal into sorted hunks, and ProposalApplier::apply takes
 * them with a set of positions, edits through the harness's controller and returns how many hunks
 * it applied.
 */
#include "Edits/ProposalApplier.h"

#include <gtest/gtest.h>

#include "Editing/EditController.h"
#include "Edits/ProposalDiff.h"
#include "support/EditingFixtures.h"

using namespace quarn;
using quarn::test::ControllerHarness;

namespace {

std::vector<DiffHunk> threeHunks(ControllerHarness& h) {
  // The ops are listed out of order on purpose: accepted positions index the sorted hunks, so
  // position 0 is "ZERO" although its op comes second.
  const EditProposal proposal{
      {EditProposal::Op{{8, 13}, "EIGHT"}, EditProposal::Op{{0, 3}, "ZERO"}, EditProposal::Op{{4, 7}, "FOUR"}}};
  return ProposalDiff::hunks(proposal, *h.buffer);
}

}  // namespace

TEST(ProposalApplierTest, AcceptedHunksAreOneUndoStep) {
  ControllerHarness h("one two three four");
  const auto hunks = threeHunks(h);  // in document order: 0..3, 4..7, 8..13
  // "ZERO" is one byte longer than "one", yet the hunk at 8..13 must still replace exactly
  // "three".
  EXPECT_EQ(ProposalApplier::apply(hunks, {0, 2}, *h.controller, "AI Edit"), 2);
  EXPECT_EQ(h.text(), "ZERO two EIGHT four");
  EXPECT_EQ(h.undoManager().undoCount(), 1u);
  EXPECT_EQ(h.undoManager().undoActionName(), "AI Edit");
  h.undoManager().undo();
  EXPECT_EQ(h.text(), "one two three four");
  h.undoManager().redo();
  EXPECT_EQ(h.text(), "ZERO two EIGHT four");
}

TEST(ProposalApplierTest, NothingAcceptedTouchesNothing) {
  ControllerHarness h("one two three four");
  const auto hunks = threeHunks(h);
  // Positions beyond the list are not hunks either.
  for (const std::set<size_t>& accepted : {std::set<size_t>{}, std::set<size_t>{7}}) {
    EXPECT_EQ(ProposalApplier::apply(hunks, accepted, *h.controller, "AI Edit"), 0);
    EXPECT_EQ(h.text(), "one two three four");
    EXPECT_FALSE(h.undoManager().canUndo());
    EXPECT_TRUE(h.notices.empty());
  }
}

TEST(ProposalApplierTest, OverlappingHunksKeepTheFirst) {
  ControllerHarness h("0123456789abcdefghij");
  const auto hunks = ProposalDiff::hunks(
      EditProposal{{EditProposal::Op{{5, 15}, "second"}, EditProposal::Op{{0, 10}, "first"}}}, *h.buffer);
  // Sorted by start, 0..10 comes before 5..15, so "first" wins although its op is listed last.
  EXPECT_EQ(ProposalApplier::apply(hunks, {0, 1}, *h.controller, "AI Edit"), 1);
  EXPECT_EQ(h.text(), "firstabcdefghij");
  EXPECT_EQ(h.undoManager().undoCount(), 1u);
}

TEST(ProposalApplierTest, ALockedDocumentGetsNothing) {
  ControllerHarness h("one two three four");
  const auto hunks = threeHunks(h);
  // The lock is set after the hunks exist, so apply itself has to respect it.
  h.buffer->explicitLock = true;
  EXPECT_EQ(ProposalApplier::apply(hunks, {0, 1, 2}, *h.controller, "AI Edit"), 0);
  EXPECT_EQ(h.text(), "one two three four");
  EXPECT_FALSE(h.undoManager().canUndo());
}
