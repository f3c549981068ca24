#include "Editing/OutlineEditGestures.h"

#include <gtest/gtest.h>

#include "support/TestBuffers.h"

using namespace quarn;

namespace {

using Plan = OutlineEditGestures::IndentPlan;

// The document after the plan's edits, applied from the last to the first.
std::string applied(std::string text, const Plan& plan) {
  for (auto edit = plan.edits.rbegin(); edit != plan.edits.rend(); ++edit) {
    text.replace(size_t(edit->range.lower), size_t(edit->range.count()), edit->text);
  }
  return text;
}

}  // namespace

TEST(OutlineEditGesturesTest, IndentPlansMoveHeadersWithTheirSubtree) {
  struct Case {
    const char* text;
    int64_t line;
    int64_t direction;
    int64_t unit;
    const char* expected;
    int64_t caretShift;
  };
  const Case cases[] = {
      // A header and its body lines move by a whole step.
      {"    H\n      b\n      c\nN\n", 0, 1, 4, "        H\n          b\n          c\nN\n", 4},
      // At the left edge: the header stays, body text keeps half a step, deeper headers move out.
      {"H\n  b\n    S\n      s\n", 0, -1, 4, "H\n  b\nS\n  s\n", -4},
      // Body and irregular lines move alone by half a step.
      {"H\n  b\n  c\n", 1, -1, 4, "H\nb\n  c\n", -2},
      {"H\n  b\n  c\n", 1, 1, 4, "H\n    b\n  c\n", 2},
      {"   odd\n    x\n", 0, 1, 4, "     odd\n    x\n", 2},
      // An empty caret line is a header at indent 0 and takes the deeper lines below along.
      {"\n    x\n  y\nz\n", 0, 1, 4, "    \n        x\n      y\nz\n", 4},
      // Empty lines inside the subtree are left alone.
      {"H\n\n  b\n", 0, 1, 4, "    H\n\n      b\n", 4},
      // A unit below 2 classifies lines by steps of 2 but moves them by the unit.
      {"  H\n   b\n", 0, 1, 1, "   H\n    b\n", 1},
  };
  for (const Case& c : cases) {
    OutlineEditGestures gestures{quarn::test::openIndexed(c.text)};
    const Plan plan = gestures.indentPlan(c.line, c.direction, c.unit);
    EXPECT_EQ(applied(c.text, plan), c.expected) << c.text;
    EXPECT_EQ(plan.caretShift, c.caretShift) << c.text;
  }
}

TEST(OutlineEditGesturesTest, EditsReplaceOnlyTheLeadingSpaces) {
  OutlineEditGestures gestures{quarn::test::openIndexed("A\n  \xC3\xA9t\xC3\xA9\n    B\n")};
  const Plan plan = gestures.indentPlan(0, 1, 4);
  EXPECT_EQ(plan.edits, (std::vector<TextEdit>{{{0, 0}, "    "}, {{2, 4}, "      "}, {{10, 14}, "        "}}));
  // Outdented, A and its body line stay where they are and only B moves out.
  EXPECT_EQ(gestures.indentPlan(0, -1, 4).edits, (std::vector<TextEdit>{{{10, 14}, ""}}));
}

TEST(OutlineEditGesturesTest, TheOwningHeaderIsLookedForUpToALimit) {
  // A header at 4 spaces, then body lines (6 spaces) and blank lines only.
  std::string text = "    H\n";
  for (int64_t k = 1; k <= OutlineEditGestures::kOwnerScanLines + 1; ++k) text += k % 3 == 0 ? "  \n" : "      b\n";
  OutlineEditGestures gestures{quarn::test::openIndexed(text)};
  EXPECT_EQ(gestures.owningHeaderIndent(0, 4), 4);
  EXPECT_EQ(gestures.owningHeaderIndent(OutlineEditGestures::kOwnerScanLines, 4), 4);
  EXPECT_EQ(gestures.owningHeaderIndent(OutlineEditGestures::kOwnerScanLines + 1, 4), 0);
  EXPECT_EQ(gestures.owningHeaderIndent(-1, 4), 0);

  OutlineEditGestures nested{quarn::test::openIndexed("H\n    S\n      b\n   odd\n\n")};
  EXPECT_EQ(nested.owningHeaderIndent(4, 4), 4);  // past the blank, odd and body lines to S
  EXPECT_EQ(nested.owningHeaderIndent(0, 4), 0);
}
