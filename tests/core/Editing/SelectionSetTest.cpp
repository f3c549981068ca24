/*
 * Checks selections as pairs of anchor and head, and the set that holds one primary selection
 * beside its extras. The merge rules are tried first on plain lists, then through the set, whose
 * operations differ mainly in which selection ends up primary: the last in the text, the first, or
 * the one that took in the old primary.
 */
#include "Editing/SelectionSet.h"

#include <gtest/gtest.h>

using namespace quarn;

namespace {

Selection sel(int64_t anchor, int64_t head) { return Selection{anchor, head}; }
Selection caret(int64_t at) { return Selection::caret(at); }

}  // namespace

TEST(SelectionTest, RangeAndDirection) {
  Selection backward = sel(8, 2);
  EXPECT_EQ(backward.range(), (ByteRange{2, 8}));
  EXPECT_FALSE(backward.isForward());
  EXPECT_FALSE(backward.isCaret());
  EXPECT_TRUE(caret(4).isForward());
  EXPECT_TRUE(caret(4).isCaret());
}

TEST(SelectionSetTest, MergeRules) {
  struct Case {
    const char* name;
    std::vector<Selection> input;
    std::vector<Selection> expected;
  };
  // A caret is absorbed strictly inside a selection or at its head, where that selection's own
  // caret already stands; at the anchor it survives. Where a caret and a selection share a head,
  // the one that sorts first remains: 2 to 5 comes before the caret at 5, but the caret at 4 comes
  // before the range 4 to 9. In the chain, 0 to 5 grows to 8 and then to 12, which takes in the
  // caret at 10.
  const Case cases[] = {
      {"empty list", {}, {}},
      {"duplicate carets", {caret(5), caret(5)}, {caret(5)}},
      {"caret inside a selection", {sel(2, 8), caret(5)}, {sel(2, 8)}},
      {"caret at the head end of a forward selection", {sel(2, 5), caret(5)}, {sel(2, 5)}},
      {"caret at the anchor end of a forward selection", {caret(2), sel(2, 5)}, {caret(2), sel(2, 5)}},
      {"caret at the anchor end of a backward selection", {sel(5, 2), caret(5)}, {sel(5, 2), caret(5)}},
      {"overlapping selections become one forward selection", {sel(8, 2), sel(6, 10)}, {sel(2, 10)}},
      {"touching selections stay apart", {sel(0, 4), sel(4, 9)}, {sel(0, 4), sel(4, 9)}},
      {"backward selection whose head is a caret is dropped", {caret(4), sel(9, 4)}, {caret(4)}},
      {"sorted by lower then upper", {caret(9), sel(3, 1), caret(0)}, {caret(0), sel(3, 1), caret(9)}},
      {"a chain of overlaps collapses", {sel(0, 5), sel(4, 8), sel(7, 12), caret(10)}, {sel(0, 12)}},
      {"equal selections keep one", {sel(1, 3), sel(1, 3)}, {sel(1, 3)}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(SelectionSet::merged(c.input), c.expected) << c.name;
  }
}

TEST(SelectionSetTest, NewSetIsOneCaretAtZeroAndAllIsNeverEmpty) {
  SelectionSet set;
  EXPECT_EQ(set.all(), std::vector<Selection>{caret(0)});
  set.primary = sel(7, 3);
  set.extras = {caret(1), caret(5)};
  // The caret at 5 lies inside 3 to 7 and is absorbed. The primary merged with no other selection,
  // so it keeps its backward direction.
  EXPECT_EQ(set.all(), (std::vector<Selection>{caret(1), sel(7, 3)}));
}

TEST(SelectionSetTest, ReplaceAllMakesTheLastSelectionPrimary) {
  SelectionSet set;
  set.primary = caret(4);
  // Last means last in the text, not in the list: 20 is given first but stands furthest down.
  EXPECT_TRUE(set.replaceAll({caret(20), caret(3), sel(10, 12)}));
  EXPECT_EQ(set.primary, caret(20));
  EXPECT_EQ(set.extras, (std::vector<Selection>{caret(3), sel(10, 12)}));

  // An empty list can't leave the set without a selection, so the primary stays and the extras go.
  EXPECT_TRUE(set.replaceAll({}));
  EXPECT_EQ(set.primary, caret(20));
  EXPECT_TRUE(set.extras.empty());
}

TEST(SelectionSetTest, AdoptMakesTheFirstSelectionPrimaryOrTakesTheFallback) {
  SelectionSet set;
  // The fallback at 99 goes unused, as the list has a selection to offer.
  set.adopt({caret(3), caret(10)}, caret(99));
  EXPECT_EQ(set.primary, caret(3));
  EXPECT_EQ(set.extras, std::vector<Selection>{caret(10)});

  set.adopt({}, caret(7));
  EXPECT_EQ(set.primary, caret(7));
  EXPECT_TRUE(set.extras.empty());
}

TEST(SelectionSetTest, NormalizeKeepsTheCaretTheUserWorksWith) {
  // A caret added inside the primary selection is absorbed; the primary stays.
  SelectionSet inside{sel(2, 9), {caret(1), caret(5)}};
  inside.normalize();
  EXPECT_EQ(inside.primary, sel(2, 9));
  EXPECT_EQ(inside.extras, std::vector<Selection>{caret(1)});

  // The primary merged into a bigger selection: that selection becomes primary.
  SelectionSet absorbed{sel(4, 6), {sel(0, 5), caret(20)}};
  // The ranges 4 to 6 and 0 to 5 overlap and join as 0 to 6; the joined range must not appear
  // among the extras as well.
  absorbed.normalize();
  EXPECT_EQ(absorbed.primary, sel(0, 6));
  EXPECT_EQ(absorbed.extras, std::vector<Selection>{caret(20)});

  // A primary caret absorbed at the head end of a selection: the selection holding its head wins.
  SelectionSet atHead{caret(5), {caret(0), sel(2, 5)}};
  atHead.normalize();
  EXPECT_EQ(atHead.primary, sel(2, 5));
  EXPECT_EQ(atHead.extras, std::vector<Selection>{caret(0)});
}
