/*
 * Checks how the old and new lines of a hunk are aligned into rows, where a row names an old line,
 * a new line or both, with character ranges to highlight. The first test compares whole row lists
 * built with the small helpers below; the second sets pairing by position in large hunks against
 * pairing by common subsequence in smaller ones. The last gathers just the indexes, to show that
 * no line is lost, repeated or moved.
 */
#include "Edits/HunkLineDiff.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace quarn;
using HunkLineDiff::AlignedRow;

namespace {

using Lines = std::vector<std::string>;
constexpr std::nullopt_t none = std::nullopt;

// An unchanged line has both indexes and no highlight, which is how the large-hunk test picks
// anchors out.
AlignedRow anchor(int64_t o, int64_t n) { return AlignedRow{o, n, none, none}; }
// The highlight is optional because an empty line has none: a removed "" expects none, a removed
// "gone" expects 0..4.
AlignedRow oldOnly(int64_t o, std::optional<CharacterRange> highlight) { return AlignedRow{o, none, highlight, none}; }
AlignedRow newOnly(int64_t n, std::optional<CharacterRange> highlight) { return AlignedRow{none, n, none, highlight}; }
AlignedRow changed(int64_t o, int64_t n, std::optional<CharacterRange> oldHighlight,
                   std::optional<CharacterRange> newHighlight) {
  return AlignedRow{o, n, oldHighlight, newHighlight};
}

std::string describe(const std::optional<int64_t>& index) { return index ? std::to_string(*index) : "-"; }

}  // namespace

namespace quarn::HunkLineDiff {
// GoogleTest finds this by argument-dependent lookup, so it has to stand in the namespace of
// AlignedRow.
void PrintTo(const AlignedRow& row, std::ostream* out) {
  auto range = [](const std::optional<CharacterRange>& r) {
    return r ? std::to_string(r->lower) + ".." + std::to_string(r->upper) : std::string("none");
  };
  *out << "(" << describe(row.oldIndex) << ", " << describe(row.newIndex) << ") old " << range(row.oldHighlight)
       << " new " << range(row.newHighlight);
}
}  // namespace quarn::HunkLineDiff

TEST(HunkLineDiffTest, RowsPairUnchangedLinesAndHighlightChangedOnes) {
  struct Case {
    const char* name;
    Lines old;
    Lines now;
    std::vector<AlignedRow> rows;
  };
  // In the gap case "keep" and "end" are the anchors. Between them stand three old lines and one
  // new one, so o1 faces n1, while o2 and o3 get rows of their own; n2 follows the last anchor.
  const std::vector<Case> cases = {
      {"only new lines", {}, {"a", "b"}, {newOnly(0, CharacterRange{0, 1}), newOnly(1, CharacterRange{0, 1})}},
      {"only old lines", {"gone", ""}, {}, {oldOnly(0, CharacterRange{0, 4}), oldOnly(1, none)}},
      {"changed line before an unchanged one",
       {"x", "same"},
       {"y", "same"},
       {changed(0, 0, CharacterRange{0, 1}, CharacterRange{0, 1}), anchor(1, 1)}},
      {"swapped lines: the tie passes over the old line first",
       {"a", "b"},
       {"b", "a"},
       {oldOnly(0, CharacterRange{0, 1}), anchor(1, 0), newOnly(1, CharacterRange{0, 1})}},
      {"empty old line facing a new one",
       {"", "k"},
       {"text", "k"},
       {changed(0, 0, none, CharacterRange{0, 4}), anchor(1, 1)}},
      {"gap: facing lines, then surplus old, then surplus new",
       {"keep", "o1", "o2", "o3", "end"},
       {"keep", "n1", "end", "n2"},
       {anchor(0, 0), changed(1, 1, CharacterRange{0, 1}, CharacterRange{0, 1}), oldOnly(2, CharacterRange{0, 2}),
        oldOnly(3, CharacterRange{0, 2}), anchor(4, 2), newOnly(3, CharacterRange{0, 2})}},
      {"canonically equivalent lines are unchanged",
       {"caf\u00E9", "x"},
       {"cafe\u0301", "y"},
       {anchor(0, 0), changed(1, 1, CharacterRange{0, 1}, CharacterRange{0, 1})}},
      {"a whole-line highlight counts characters", {}, {"\U0001F44D\U0001F3FD ok"}, {newOnly(0, CharacterRange{0, 4})}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(HunkLineDiff::align(c.old, c.now), c.rows);
  }
}

TEST(HunkLineDiffTest, LargeHunksPairOnlyEqualLinesAtEqualPositions) {
  // 600 × 500 cells is above the table's limit. Line 0 was removed, so an LCS would pair old line
  // k + 1 with new line k; the positional pairing only anchors lines that are still in place.
  Lines old;
  Lines now;
  for (int i = 0; i < 600; ++i) old.push_back("line " + std::to_string(i));
  for (int i = 1; i < 501; ++i) now.push_back("line " + std::to_string(i));
  now[250] = "line 250";  // back at its own index
  old[250] = "line 250";

  const auto rows = HunkLineDiff::align(old, now);
  std::vector<AlignedRow> anchors;
  for (const AlignedRow& row : rows) {
    // Facing lines that differ also have both indexes, so the missing highlights are what marks an
    // anchor here.
    if (row.oldIndex && row.newIndex && !row.oldHighlight && !row.newHighlight) anchors.push_back(row);
  }
  EXPECT_EQ(anchors, std::vector<AlignedRow>{anchor(250, 250)});
  ASSERT_EQ(rows.size(), 600u);  // 500 facing pairs (one of them the anchor) and 100 old-only rows
  EXPECT_EQ(rows.back(), oldOnly(599, CharacterRange{0, 8}));

  // Within the limit (500 × 500) the same removal is found by the subsequence.
  old.resize(500);
  const auto small = HunkLineDiff::align(old, now);
  EXPECT_EQ(small.front(), oldOnly(0, CharacterRange{0, 6}));
  EXPECT_EQ(small[1], anchor(1, 0));
}

TEST(HunkLineDiffTest, EveryLineAppearsOnceInOrder) {
  // The common lines are b, d and g. A row with both indexes adds to both lists, so e and f facing
  // y and z count once on each side.
  const Lines old = {"a", "b", "c", "d", "e", "f", "g"};
  const Lines now = {"x", "b", "d", "y", "z", "g", "h", "i"};
  const auto rows = HunkLineDiff::align(old, now);
  std::vector<int64_t> olds;
  std::vector<int64_t> news;
  for (const AlignedRow& row : rows) {
    if (row.oldIndex) olds.push_back(*row.oldIndex);
    if (row.newIndex) news.push_back(*row.newIndex);
  }
  EXPECT_EQ(olds, (std::vector<int64_t>{0, 1, 2, 3, 4, 5, 6}));
  EXPECT_EQ(news, (std::vector<int64_t>{0, 1, 2, 3, 4, 5, 6, 7}));
}
