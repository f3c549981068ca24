#include "Outline/OutlineModel.h"

#include <gtest/gtest.h>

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
      {0, 4, LineKind::header(0)}, {2, 4, LineKind::body(0)},  {4, 4, LineKind::header(1)},
      {6, 4, LineKind::body(4)},   {1, 4, LineKind::other()},  {3, 4, LineKind::other()},
      {5, 4, LineKind::other()},   {3, 0, LineKind::body(2)},  {2, 1, LineKind::header(1)},  // below 2: unit 2
      {4, 3, LineKind::body(3)},   {5, 3, LineKind::other()},  {-1, 4, LineKind::other()},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(OutlineModel::classify(c.spaces, c.unit), c.expected) << c.spaces << " spaces, unit " << c.unit;
  }
}
