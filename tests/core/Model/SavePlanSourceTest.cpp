/*
 * Checks how a document's list of spans becomes a save plan: original spans stay ranges into the
 * stored content, while added spans become segments that carry their own bytes.
 */
#include "Model/SavePlanSource.h"

#include <gtest/gtest.h>

#include "Storage/InMemoryContentProvider.h"
#include "support/TestFiles.h"
#include "support/TestSavePlanSource.h"

using namespace quarn;
using namespace quarn::test;

TEST(SavePlanSourceTest, OneSegmentPerSpanWithAddedBytesCopied) {
  // The offsets count the 3 bytes of the mark, so the 11 bytes of text are 3..<14.
  auto provider = std::make_shared<InMemoryContentProvider>(toBytes("\xEF\xBB\xBFhello world"));
  SpanDocument empty(provider, {}, {});
  EXPECT_TRUE(empty.savePlan().empty());

  // Empty spans stay, adjacent spans are not merged.
  SpanDocument edited(provider, toBytes("XYZ"),
                      {SaveSpan::original({0, 3}), SaveSpan::original({3, 8}), SaveSpan::added({1, 3}),
                       SaveSpan::added({2, 2}), SaveSpan::original({8, 8}), SaveSpan::original({8, 14})});
  // Added span 1..<3 of "XYZ" yields the bytes "YZ", and 2..<2 yields an empty segment.
  std::vector<SaveSegment> expected = {SaveSegment::original({0, 3}),     SaveSegment::original({3, 8}),
                                       SaveSegment::added(toBytes("YZ")), SaveSegment::added({}),
                                       SaveSegment::original({8, 8}),     SaveSegment::original({8, 14})};
  EXPECT_EQ(edited.savePlan(), expected);
}
