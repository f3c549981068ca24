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
  HighlightRules some = HighlightRules::compiled(
      {{"(unclosed", DecorationColor::of(Kind::error)}, {"b+", DecorationColor::of(Kind::info)}});
  ASSERT_EQ(some.rules().size(), 1u);
  EXPECT_EQ(some.colorRanges(std::string_view("aBbcb")),
            (std::vector<Range>{range(1, 2, Kind::info), range(4, 1, Kind::info)}));
}

}  // namespace
}  // namespace quarn
