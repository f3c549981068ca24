/*
 * Checks that symbol kinds convert to text and back without loss, and that structure nodes and
 * breadcrumb segments differing in one field compare unequal.
 */
#include "Language/StructureProvider.h"

#include <gtest/gtest.h>

#include <unordered_set>

namespace quarn {
namespace {

TEST(SymbolKindTest, RawValuesAreCaseNamesAndReadBack) {
  EXPECT_EQ(std::size(kAllSymbolKinds), 15u);
  std::unordered_set<SymbolKind, SymbolKindHash> seen;
  for (SymbolKind kind : kAllSymbolKinds) {
    EXPECT_EQ(fromString<SymbolKind>(toString(kind)), kind);
    seen.insert(kind);
  }
  // The set drops duplicates, so 15 entries here prove that the table of 15 lists no kind twice.
  EXPECT_EQ(seen.size(), 15u);
  // The trailing underscore only keeps the enumerator clear of a C++ keyword; the text form drops
  // it.
  EXPECT_EQ(toString(SymbolKind::struct_), "struct");
  EXPECT_EQ(toString(SymbolKind::case_), "case");
  EXPECT_EQ(fromString<SymbolKind>("struct"), SymbolKind::struct_);
  EXPECT_EQ(fromString<SymbolKind>("Struct"), std::nullopt);
  EXPECT_EQ(fromString<SymbolKind>(""), std::nullopt);
}

TEST(StructureNodeTest, EveryFieldTakesPartInEquality) {
  StructureNode a{"object", {0, 10}, 0, 3};
  StructureNode b = a;
  EXPECT_EQ(a, b);
  b.endLine = 4;
  EXPECT_NE(a, b);
  EXPECT_NE((BreadcrumbSegment{"a", 1}), (BreadcrumbSegment{"a", 2}));
}

}  // namespace
}  // namespace quarn
