/*
 * Checks how a row of text is coloured by a list of patterns, first with the default rules and
 * then with lists compiled in the tests. Expected ranges stand in rule order, not in order of
 * position, so reordering the rules changes the results. Short rows are measured in UTF-16 units.
 * A long row is measured in bytes, and its whole-row ranges then serve as the yardstick for
 * colouring a slice of it through a reader.
 */
#include "Lenses/HighlightRules.h"

#include <gtest/gtest.h>

namespace quarn {
namespace {

using Kind = DecorationColor::Kind;
using Range = HighlightRules::ColorRange;

Range range(int location, int length, Kind kind) { return {location, length, DecorationColor::of(kind)}; }

TEST(HighlightRulesTest, LevelsAnyCaseAndALeadingTimestampAreColoured) {
  const HighlightRules rules = HighlightRules::defaults();
  ASSERT_EQ(rules.rules().size(), 4u);
  struct Case {
    std::string row;
    std::vector<Range> ranges;
  };
  // The timestamp fills units 0 to 28 of the first row and ERROR starts at 30, yet ERROR is listed
  // first because its rule comes before the timestamp's.
  const std::vector<Case> cases = {
      {"2024-01-02T03:04:05.123+01:00 ERROR disk full", {range(30, 5, Kind::error), range(0, 29, Kind::subtle)}},
      {"2024-01-02 03:04:05Z warn: fail over, Info later",
       {range(27, 4, Kind::error), range(21, 4, Kind::warning), range(38, 4, Kind::info), range(0, 20, Kind::subtle)}},
      // Only at the start of the row, and only whole words.
      {"at 2024-01-02 03:04:05 ERRORS and debugging", {}},
      {"x WARNING/TRACE", {range(2, 7, Kind::warning), range(10, 5, Kind::info)}},
  };
  for (const Case& c : cases) EXPECT_EQ(rules.colorRanges(std::string_view(c.row)), c.ranges) << c.row;
}

TEST(HighlightRulesTest, RangesAreInUTF16UnitsAndBadPatternsAreLeftOut) {
  // "é" is one unit, the emoji two: ERROR starts at unit 5.
  EXPECT_EQ(HighlightRules::defaults().colorRanges(std::string_view("\xC3\xA9 \xF0\x9F\x94\xA5 ERROR!")),
            (std::vector<Range>{range(5, 5, Kind::error)}));
  // The unclosed group cannot compile, so one rule is left, and it still works: it matches "Bb" at
  // 1 and "b" at 4, which also shows that case is ignored in compiled patterns.
  HighlightRules some = HighlightRules::compiled(
      {{"(unclosed", DecorationColor::of(Kind::error)}, {"b+", DecorationColor::of(Kind::info)}});
  ASSERT_EQ(some.rules().size(), 1u);
  EXPECT_EQ(some.colorRanges(std::string_view("aBbcb")),
            (std::vector<Range>{range(1, 2, Kind::info), range(4, 1, Kind::info)}));
}

TEST(HighlightRulesTest, ARowSliceIsColouredLikeTheWholeRow) {
  // A level word, a leading timestamp, a rule whose matches run far (each object of the row) and
  // one anchored at the row's end.
  const HighlightRules both = HighlightRules::compiled({
      {R"(\b(ERROR|FATAL)\b)", DecorationColor::of(Kind::error)},
      {R"(^\d{4}-\d{2}-\d{2}[ T]\d{2}:\d{2}:\d{2})", DecorationColor::of(Kind::subtle)},
      {R"(\{"id":\d+[^}]*\})", DecorationColor::of(Kind::info)},
      {R"(end$)", DecorationColor::of(Kind::warning)},
  });
  ASSERT_EQ(both.rules().size(), 4u);
  std::string row = "2024-01-02T03:04:05 INFO [";
  for (int i = 0; row.size() < 40'000; ++i) {
    row += "{\"id\":" + std::to_string(i) + ",\"note\":\"caf\u00e9 ERROR " + std::string(size_t(i % 300), 'x') + "\"},";
  }
  // The second timestamp stands mid-row, so the rule anchored with ^ must leave it plain even
  // though the slice at the end contains it.
  row += "] 2024-01-02T03:04:05 end";
  const int64_t length = int64_t(row.size());
  // What the whole row gets, in bytes.
  const std::vector<HighlightRules::ByteColorRange> whole = both.colorByteRanges(row);
  const int64_t firstError = int64_t(row.find("ERROR"));
  const int64_t someObject = int64_t(row.find("{\"id\":40,"));
  struct Case {
    const char* what;
    ByteRange slice;
  };
  const Case cases[] = {
      {"the start, with the timestamp", {0, 200}},
      {"an edge through a level word", {firstError + 2, firstError + 300}},
      {"an edge through a long object", {someObject + 20, someObject + 120}},
      {"an edge inside a character", {someObject + 15, int64_t(row.find("\u00e9", size_t(someObject))) + 1}},
      {"the middle", {length / 2, length / 2 + 250}},
      {"the end", {length - 100, length}},
  };
  for (const Case& c : cases) {
    int64_t read = 0;
    const HighlightRules::RowReader reader = [&](ByteRange range) {
      read += range.count();
      return Bytes(row.begin() + range.lower, row.begin() + range.upper);
    };
    std::vector<HighlightRules::ByteColorRange> expected;
    // A whole-row match is cut to the slice and dropped if nothing remains. With the slice
    // starting two bytes into ERROR, the expected range covers its last three bytes.
    for (HighlightRules::ByteColorRange match : whole) {
      match.range = {std::max(match.range.lower, c.slice.lower), std::min(match.range.upper, c.slice.upper)};
      if (!match.range.isEmpty()) expected.push_back(match);
    }
    EXPECT_EQ(both.sliceColorRanges(reader, length, c.slice), expected) << c.what;
    // The bound counts the bytes of all reads together and depends on the slice and its margins,
    // not on the row, so a longer row must not cost more.
    EXPECT_LE(read, c.slice.count() + 2 * HighlightRules::kSliceMargin + 8) << c.what;
  }
}

}  // namespace
}  // namespace quarn
