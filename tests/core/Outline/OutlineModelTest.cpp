#include "Outline/OutlineModel.h"

#include <gtest/gtest.h>

#include "support/TestBuffers.h"

using namespace quarn;
using OutlineModel::LineKind;

TEST(OutlineModelTest, LeadingSpacesCountOnlySpaces) {
  EXPECT_EQ(OutlineModel::leadingSpaces(""), 0);
  EXPECT_EQ(OutlineModel::leadingSpaces("   x  "), 3);
  EXPECT_EQ(OutlineModel::leadingSpaces("    "), 4);
  EXPECT_EQ(OutlineModel::leadingSpaces("\t  x"), 0);
  EXPECT_EQ(OutlineModel::leadingSpaces("  \xC2\xA0x"), 2);  // a no-break space ends the count
}

TEST(OutlineModelTest, ClassifiesByTheIndentUnit) {
  struct Case {
    int64_t spaces;
    int64_t unit;
    LineKind expected;
  };
  const Case cases[] = {
      {0, 4, LineKind::header(0)}, {2, 4, LineKind::body(0)}, {4, 4, LineKind::header(1)},
      {6, 4, LineKind::body(4)},   {1, 4, LineKind::other()}, {3, 4, LineKind::other()},
      {5, 4, LineKind::other()},   {3, 0, LineKind::body(2)}, {2, 1, LineKind::header(1)},  // below 2: unit 2
      {4, 3, LineKind::body(3)},   {5, 3, LineKind::other()}, {-1, 4, LineKind::other()},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(OutlineModel::classify(c.spaces, c.unit), c.expected) << c.spaces << " spaces, unit " << c.unit;
  }
}

TEST(OutlineModelTest, SubtreeRunsToTheLastDeeperLine) {
  using OutlineModel::LineExtent;
  struct Case {
    const char* text;
    int64_t line;
    LineExtent expected;
  };
  const char* outline = "A\n  note\n    B\n      note\nC\n";
  const Case cases[] = {
      {outline, 0, {0, 3}},
      {outline, 2, {2, 3}},
      {outline, 4, {4, 4}},  // no deeper line after it
      {outline, 1, {1, 1}},  // a body line
      {outline, 9, {9, 9}},  // past the end
      {outline, -1, {-1, -1}},
      {"A\n\n    x\n   \nB\n", 0, {0, 2}},    // blank lines neither end nor extend it
      {"A\n    x\n\tB\n    y\n", 0, {0, 1}},  // a tab indents nothing: the tabbed line ends it
      {"   \n    x\n", 0, {0, 0}},            // three spaces are no header
      {"\n    x\n  y\nB\n", 0, {0, 2}},       // an empty line is a header at indent 0
      {"    \n      x\n  y\n", 0, {0, 1}},    // so is a line of whole steps of spaces
      {"", 0, {0, 0}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(OutlineModel::subtreeLineExtent(c.line, *quarn::test::openIndexed(c.text), 4), c.expected)
        << c.text << " line " << c.line;
  }
}

TEST(OutlineModelTest, GlyphsCycleThroughTheLevelsAndDoubleOnOddCycles) {
  struct Case {
    int64_t level;
    const char* glyphs;
    std::string expected;
  };
  const Case cases[] = {
      {0, "", "\u25B8"},
      {4, "", "\u00B7"},
      {5, "", "\u25B8\u25B8"},
      {7, "", "\u25E6\u25E6"},
      {10, "", "\u25B8"},
      {-3, "", "\u25B8"},  // below 0 counts as 0
      {3, "ab", "bb"},
      {4, "ab", "a"},
      // Glyphs are user-perceived characters: e with a combining accent and a flag are one each.
      {1, "e\u0301\U0001F1E9\U0001F1EA", "\U0001F1E9\U0001F1EA"},
      {2, "e\u0301\U0001F1E9\U0001F1EA", "e\u0301e\u0301"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(OutlineModel::glyph(c.level, c.glyphs), c.expected) << "level " << c.level << " of '" << c.glyphs << "'";
  }
}
