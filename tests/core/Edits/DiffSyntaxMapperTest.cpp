/*
 * Checks how highlight spans given in document bytes are turned into spans of characters within
 * each line. A table of cases feeds lines, the byte where the first one starts and the spans to
 * the mapper, and compares one list per line. Two further tests cover input with no spans or no
 * lines, and a span reaching across a thousand lines.
 */
#include "Edits/DiffSyntaxMapper.h"

#include <gtest/gtest.h>

using namespace quarn;

namespace {

using Kind = HighlightKind;
using Lists = std::vector<std::vector<HighlightSpan>>;

// The bounds are document bytes in the input and characters of one line in the expected lists.
HighlightSpan span(int64_t lower, int64_t upper, Kind kind = Kind::keyword) { return {{lower, upper}, kind}; }

struct Case {
  const char* name;
  std::vector<std::string> lines;
  int64_t startByte;
  std::vector<HighlightSpan> spans;
  Lists expected;
};

}  // namespace

TEST(DiffSyntaxMapperTest, CutsDocumentSpansIntoCharacterSpansPerLine) {
  const std::vector<Case> cases = {
      // Lines start at 100, 103 and 106; the line feed at 102 belongs to no line.
      {"across a line feed", {"ab", "cd", "ef"}, 100, {span(101, 104)}, {{span(1, 2)}, {span(0, 1)}, {}}},
      {"spans keep their order and kind",
       {"abcd"},
       0,
       {span(2, 4, Kind::string), span(0, 1, Kind::comment)},
       {{span(2, 4, Kind::string), span(0, 1, Kind::comment)}}},
      {"past the end and before the start are cut",
       {"ab", "cd"},
       10,
       {span(0, 11), span(14, 99)},
       {{span(0, 1)}, {span(1, 2)}}},
      {"a span over only line feeds gives nothing", {"a", "", "b"}, 0, {span(1, 3)}, {{}, {}, {}}},
      {"empty spans give nothing", {"abc"}, 0, {span(1, 1), span(2, 1)}, {{}}},
      // "xéy": é is two bytes (1 ..< 3).
      {"a start inside a character begins after it", {"x\u00e9y"}, 0, {span(2, 4)}, {{span(2, 3)}}},
      {"an end inside a character includes it", {"x\u00e9y"}, 0, {span(0, 2)}, {{span(0, 2)}}},
      {"a span inside one character gives nothing", {"x\u00e9y"}, 0, {span(2, 3)}, {{}}},
      // "ae\u0301b": e and the combining accent (bytes 1 ..< 4) are one character.
      {"characters are user-perceived", {"ae\u0301b"}, 0, {span(2, 5), span(0, 2)}, {{span(2, 3), span(0, 2)}}},
      {"lines after multi-byte lines start at the right byte",
       {"\u00e9\u00e9", "ab"},
       0,
       {span(5, 6)},
       {{}, {span(0, 1)}}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(DiffSyntaxMapper::perLine(c.lines, c.startByte, c.spans), c.expected) << c.name;
  }
}

TEST(DiffSyntaxMapperTest, NoSpansGiveNoListsAtAll) {
  // An empty outer list, unlike spans that miss all text, which give one empty list per line.
  EXPECT_TRUE(DiffSyntaxMapper::perLine({"ab", "cd"}, 0, {}).empty());
  EXPECT_EQ(DiffSyntaxMapper::perLine({}, 0, {span(0, 1)}), Lists{});
}

TEST(DiffSyntaxMapperTest, ASpanOverManyLinesReachesEachOnce) {
  std::vector<std::string> lines(1000, "abc");
  const Lists lists = DiffSyntaxMapper::perLine(lines, 0, {span(2, 3999), span(3996, 3997, Kind::number)});
  ASSERT_EQ(lists.size(), 1000u);
  EXPECT_EQ(lists[0], (std::vector{span(2, 3)}));
  for (size_t k = 1; k < 999; ++k) ASSERT_EQ(lists[k], (std::vector{span(0, 3)})) << k;
  EXPECT_EQ(lists[999], (std::vector{span(0, 3), span(0, 1, Kind::number)}));
}
