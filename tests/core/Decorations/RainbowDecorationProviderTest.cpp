#include "Decorations/RainbowDecorationProvider.h"

#include <gtest/gtest.h>

#include <map>
#include <random>
#include <string>

#include "support/HighlighterHarness.h"
#include "support/TestFiles.h"

using namespace quarn;

namespace {

// A structure that answers one depth everywhere and has no regions.
class FixedDepth final : public StructureProvider {
 public:
  explicit FixedDepth(int64_t depth) : depth(depth) {}
  std::vector<StructureNode> foldableRegions() override { return {}; }
  std::vector<StructureNode> ancestors(int64_t) override { return {}; }
  std::vector<BreadcrumbSegment> breadcrumb(int64_t) override { return {}; }
  OutlineForest outline() override { return {}; }
  int64_t containerDepth(int64_t) override { return depth; }
  int64_t depth;
};

// Offset -> nesting level of every coloured byte.
using Levels = std::map<int64_t, int64_t>;

Levels levelsOf(const std::vector<Decoration>& decorations) {
  Levels levels;
  for (const Decoration& decoration : decorations) {
    EXPECT_EQ(decoration.range.count(), 1);
    EXPECT_EQ(decoration.style.kind, Decoration::Style::Kind::textColor);
    EXPECT_EQ(decoration.style.color.kind, DecorationColor::Kind::nesting);
    levels[decoration.range.lower] = decoration.style.color.depth;
  }
  return levels;
}

Levels scan(const std::string& text, int64_t from, int64_t depth) {
  auto structure = std::make_shared<FixedDepth>(depth);
  RainbowDecorationProvider provider(std::make_shared<ArrayByteReader>(quarn::test::toBytes(text)), structure);
  return levelsOf(provider.decorations({from, int64_t(text.size())}));
}

}  // namespace

TEST(RainbowDecorationProviderTest, BracketsOutsideStringsGetTheirLevel) {
  struct Case {
    const char* what;
    std::string text;
    int64_t from;
    int64_t depth;
    Levels expected;
  };
  const Case cases[] = {
      {"pairs share a level; the brace in the string is not coloured",
       R"({"a":[1,{"b":"}"}]})",
       0,
       0,
       {{0, 0}, {5, 1}, {8, 2}, {16, 2}, {17, 1}, {18, 0}}},
      {"an escaped quote does not end a string", R"("a\"{" [)", 0, 0, {{7, 0}}},
      {"an escaped backslash does", R"("\\" [ "\\\"[" ])", 0, 0, {{5, 0}, {15, 0}}},
      {"a window inside a string opened earlier on its line", R"(["ab{c", {}])", 3, 1, {{9, 1}, {10, 1}, {11, 0}}},
      {"a string on the line before does not reach the window", "\"ab\n{\"", 4, 0, {{4, 0}}},
      {"a closing bracket at depth 0 stays at level 0", "]]{", 0, 0, {{0, 0}, {1, 0}, {2, 0}}},
      {"parentheses and single quotes are nothing", "('[')", 0, 2, {{2, 2}}},
      {"the depth at the window's start", "}[", 0, 3, {{0, 2}, {1, 2}}},
  };
  for (const Case& c : cases) EXPECT_EQ(scan(c.text, c.from, c.depth), c.expected) << c.what;
}

TEST(RainbowDecorationProviderTest, TheStringStateLooksBackToTheLastLineFeed) {
  // A string opened far before the window, on the same line, across the pieces of the lookback.
  std::string line = "[\"" + std::string(100'000, 'x') + "{\", [";
  const int64_t open = int64_t(line.size()) - 5;  // the "{" inside the string
  EXPECT_EQ(scan(line, open, 1), (Levels{{open + 4, 1}}));
  // Past the lookback the string's start is out of sight: the scan starts outside a string.
  std::string longer = "[\"" + std::string(300'000, 'x') + "{\", [";
  const int64_t late = int64_t(longer.size()) - 5;
  EXPECT_EQ(scan(longer, late, 1), (Levels{{late, 1}}));
  // Escapes before the window: a quote after an odd run of backslashes stays inside its string.
  const std::string escapes = R"(["a\"b\\", "c\\\"{d", [)";
  const int64_t brace = int64_t(escapes.find('{'));
  EXPECT_EQ(scan(escapes, brace, 0), (Levels{{int64_t(escapes.size()) - 1, 0}}));
  EXPECT_EQ(scan(escapes, 0, 0), (Levels{{0, 0}, {int64_t(escapes.size()) - 1, 1}}));
  // A line feed just before the window starts a line.
  EXPECT_EQ(scan("\"abc\n[", 5, 0), (Levels{{5, 0}}));
}

TEST(RainbowDecorationProviderTest, RandomLinesAgreeWithOneScanFromTheirStart) {
  // Quotes and backslashes in every arrangement, long runs between them included; the depth is the
  // structure's, so only the string state before the window decides what is coloured.
  std::mt19937 random(7);
  const std::string alphabet = "\"\"\\[]xxxxxxxxxxxx";
  for (int round = 0; round < 40; ++round) {
    std::string line(size_t(1 + random() % 400), ' ');
    for (char& c : line) c = alphabet[random() % alphabet.size()];
    const std::string text = "[\"a\\\"\n" + line;
    const Levels whole = scan(text, 8, 1);
    for (int64_t from = 8; from < int64_t(text.size()); from += 1 + int64_t(random() % 5)) {
      Levels expected;
      for (auto at = whole.lower_bound(from); at != whole.end(); ++at) expected.insert({at->first, 1});
      Levels found = scan(text, from, 1);
      for (auto& [offset, level] : found) level = 1;  // the depth restarts at every window
      ASSERT_EQ(found, expected) << text << " from " << from;
    }
  }
}

TEST(RainbowDecorationProviderTest, NothingOnceTheStructureIsGone) {
  auto structure = std::make_shared<FixedDepth>(0);
  RainbowDecorationProvider provider(std::make_shared<ArrayByteReader>(quarn::test::toBytes("[[]]")), structure);
  EXPECT_EQ(provider.decorations({0, 4}).size(), 4u);
  EXPECT_TRUE(provider.decorations({0, 0}).empty());
  EXPECT_TRUE(provider.decorations({4, 10}).empty());
  structure.reset();
  EXPECT_TRUE(provider.decorations({0, 4}).empty());
}

TEST(RainbowDecorationProviderTest, WindowsAnywhereAgreeWithOneScanOfTheWholeDocument) {
  const std::string text = R"({
  "servers": [
    {"name": "a[", "ports": [1, 2]},
    {
      "name": "b{\"}",
      "tags": [[], {}]
    }
  ],
  "x": {}
}
)";
  const Levels whole = scan(text, 0, 0);
  ASSERT_EQ(whole.begin()->second, 0);
  ASSERT_EQ(whole.rbegin()->second, 0);

  quarn::test::HighlighterHarness h(text, GrammarPacks::json());
  ASSERT_TRUE(h.highlighter && h.settle());
  RainbowDecorationProvider provider(h.editing.buffer, h.highlighter);

  // Row by row, as the renderer asks.
  Levels byRow;
  for (int64_t line = 0; line < h.editing.buffer->lineCount(); ++line) {
    Levels row = levelsOf(provider.decorations(h.editing.buffer->displayByteRange(line)));
    byRow.insert(row.begin(), row.end());
  }
  EXPECT_EQ(byRow, whole);
  // And from every bracket on, so each window starts at an opening or closing bracket.
  for (const auto& [offset, level] : whole) {
    EXPECT_EQ(levelsOf(provider.decorations({offset, offset + 1})), (Levels{{offset, level}})) << "at " << offset;
  }

  h.highlighter.reset();
  EXPECT_TRUE(provider.decorations({0, int64_t(text.size())}).empty());
}
