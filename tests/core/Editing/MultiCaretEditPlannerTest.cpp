/*
 * Checks the plans made for editing at several carets at once; the plans are compared, not
 * applied. A plan has two halves: the byte ranges to replace, given in offsets of the text before
 * any edit, and the selections to show afterwards, given in offsets once all edits are in. A later
 * caret therefore shifts by what the edits before it add or remove, which is the sum most expected
 * values here come from.
 */
#include "Editing/MultiCaretEditPlanner.h"

#include <gtest/gtest.h>

#include "support/TestBuffers.h"
#include "support/TestFiles.h"

using namespace quarn;
using quarn::test::toBytes;

namespace {

MultiCaretEditPlanner plannerOver(std::string_view text) {
  return MultiCaretEditPlanner(BufferTextScanner(quarn::test::openIndexed(text)));
}

std::vector<Selection> carets(std::initializer_list<int64_t> offsets) {
  std::vector<Selection> list;
  for (int64_t offset : offsets) list.push_back(Selection::caret(offset));
  return list;
}

// Leaves out the replacement bytes, which the tests check on their own where they matter.
std::vector<ByteRange> ranges(const std::vector<EditPair>& edits) {
  std::vector<ByteRange> list;
  for (const EditPair& edit : edits) list.push_back(edit.range);
  return list;
}

}  // namespace

TEST(MultiCaretEditPlannerTest, InsertionPlacesEachCaretAfterItsBytes) {
  auto planner = plannerOver("0123456789abc");
  // Each caret moves past its own byte and those inserted before it: 2 + 1 = 3, 5 + 2 = 7 and 9 +
  // 3 = 12.
  auto plan = planner.insert(toBytes("x"), carets({2, 5, 9}));
  EXPECT_EQ(ranges(plan.edits), (std::vector<ByteRange>{{2, 2}, {5, 5}, {9, 9}}));
  EXPECT_EQ(plan.selections, carets({3, 7, 12}));
  for (const EditPair& edit : plan.edits) EXPECT_EQ(edit.replacement, ByteContent(toBytes("x")));

  // The second selection runs backward, yet its edit is the ordered range 6 to 8. Replacing three
  // bytes by two shortens the text by one, so the second caret lands at 6 - 1 + 2 = 7.
  auto over = planner.insert(toBytes("xy"), {Selection{0, 3}, Selection{8, 6}});
  EXPECT_EQ(ranges(over.edits), (std::vector<ByteRange>{{0, 3}, {6, 8}}));
  EXPECT_EQ(over.selections, carets({2, 7}));

  // With no selections an insertion still returns a plan, an empty one, whereas a deletion with
  // nothing to do returns no plan at all.
  EXPECT_TRUE(planner.insert(toBytes("x"), {}).edits.empty());
}

TEST(MultiCaretEditPlannerTest, DeletionAtCarets) {
  struct Case {
    const char* name;
    const char* text;
    std::vector<Selection> at;
    bool forward;
    std::vector<ByteRange> edits;
    std::vector<Selection> after;
  };
  // A caret that deletes nothing still keeps its place in the result and shifts with the edits
  // before it: in the last case 9 becomes 8 because one byte goes, while -2 lies before the edit
  // and stays. Edits that only touch are both kept, as 1 to 3 and 3 to 4 are, and both carets end
  // at 1. A caret within a deleted range adds no edit of its own.
  const Case cases[] = {
      {"backspace at 0 is skipped", "abcdef", carets({0, 4}), false, {{3, 4}}, carets({0, 3})},
      {"backspace after CR LF takes both", "ab\r\ncd", carets({4}), false, {{2, 4}}, carets({2})},
      {"forward before CR LF takes both", "ab\r\ncd", carets({2}), true, {{2, 4}}, carets({2})},
      {"backspace after a lone LF", "ab\ncd", carets({3}), false, {{2, 3}}, carets({2})},
      {"backspace after a lone CR", "ab\rcd", carets({3}), false, {{2, 3}}, carets({2})},
      {"backspace after a two-byte letter", "a\xC3\xA9z", carets({3}), false, {{1, 3}}, carets({1})},
      {"forward before a four-byte emoji", "a\xF0\x9F\x98\x80z", carets({1}), true, {{1, 5}}, carets({1})},
      {"forward at the end is skipped", "abc", carets({1, 3}), true, {{1, 2}}, carets({1, 2})},
      {"selections are deleted whole",
       "abcdefgh",
       {Selection{1, 3}, Selection::caret(5)},
       false,
       {{1, 3}, {4, 5}},
       carets({1, 2})},
      {"overlapping edits keep the first",
       "abcdef",
       {Selection{1, 3}, Selection::caret(3)},
       true,
       {{1, 3}, {3, 4}},
       carets({1, 1})},
      {"a caret inside a deleted range lands at its start",
       "abcdef",
       {Selection{1, 4}, Selection::caret(2)},
       false,
       {{1, 4}},
       carets({1, 1})},
      {"out-of-range carets are skipped", "abc", carets({-2, 2, 9}), false, {{1, 2}}, carets({-2, 1, 8})},
  };
  for (const Case& c : cases) {
    auto plan = plannerOver(c.text).deleteAt(c.at, c.forward);
    // The lines below dereference the plan, so a missing one must end the test here.
    ASSERT_TRUE(plan.has_value()) << c.name;
    EXPECT_EQ(ranges(plan->edits), c.edits) << c.name;
    EXPECT_EQ(plan->selections, c.after) << c.name;
    for (const EditPair& edit : plan->edits) EXPECT_TRUE(edit.replacement.isEmpty()) << c.name;
  }
}

TEST(MultiCaretEditPlannerTest, NothingToDeleteIsNoPlan) {
  EXPECT_EQ(plannerOver("abc").deleteAt(carets({3}), true), std::nullopt);
  EXPECT_EQ(plannerOver("abc").deleteAt(carets({0}), false), std::nullopt);
  EXPECT_EQ(plannerOver("").deleteAt(carets({0}), true), std::nullopt);
  // Bare carets select nothing, so deleteSelections has no work even where a backspace would have
  // some.
  EXPECT_EQ(plannerOver("abc").deleteSelections(carets({0, 2})), std::nullopt);
}

TEST(MultiCaretEditPlannerTest, DeletingSelectionsPutsCaretsAtTheirStartsThenTheOtherCarets) {
  auto plan =
      plannerOver("0123456789abcdef").deleteSelections({Selection{1, 3}, Selection{9, 5}, Selection::caret(12)});
  ASSERT_TRUE(plan.has_value());
  EXPECT_EQ(ranges(plan->edits), (std::vector<ByteRange>{{1, 3}, {5, 9}}));
  // The first range removes two bytes and the second four, so the carets come to 1, 5 - 2 = 3 and
  // 12 - 6 = 6.
  EXPECT_EQ(plan->selections, carets({1, 3, 6}));
}
