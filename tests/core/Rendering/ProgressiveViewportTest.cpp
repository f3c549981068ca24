/*
 * Checks how a viewport separates bytes that have arrived from bytes still pending. forSpan asks a
 * progressive source what is pending within the visible span and, if there is something, has the
 * whole span warmed. residentSubranges and overlapsPending then answer from that pending list
 * alone. Ranges include their lower end and exclude their upper one.
 */
#include "Rendering/ProgressiveViewport.h"

#include <gtest/gtest.h>

#include "support/ControlledProgressiveSource.h"

using namespace quarn;
using quarn::test::ControlledProgressiveSource;

TEST(ProgressiveViewportTest, ResidentSubrangesLeaveOutEveryPendingByte) {
  struct Case {
    std::vector<ByteRange> pending;
    ByteRange range;
    std::vector<ByteRange> resident;
  };
  // Pending ranges may come in any order and overlap. In the nested case 20 to 30 must not pull
  // the covered end back from 40, so 10 to 50 is left out as one block.
  const Case cases[] = {
      {{{60, 70}, {10, 20}}, {0, 100}, {{0, 10}, {20, 60}, {70, 100}}},  // unsorted
      {{{0, 100}}, {0, 100}, {}},
      {{{90, 200}}, {0, 100}, {{0, 90}}},
      {{}, {0, 100}, {{0, 100}}},
      {{{10, 20}}, {5, 5}, {}},                                        // an empty range has no parts
      {{{10, 40}, {20, 30}, {35, 50}}, {0, 60}, {{0, 10}, {50, 60}}},  // overlapping and nested
      {{{200, 300}}, {0, 100}, {{0, 100}}},
      {{{0, 10}, {10, 20}}, {0, 30}, {{20, 30}}},  // touching
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ProgressiveViewport{c.pending}.residentSubranges(c.range), c.resident)
        << testing::PrintToString(c.pending.size());
  }
}

TEST(ProgressiveViewportTest, OverlapNeedsASharedByte) {
  ProgressiveViewport viewport{{{10, 20}}};
  EXPECT_FALSE(viewport.overlapsPending({0, 10}));  // touches at its end
  EXPECT_TRUE(viewport.overlapsPending({0, 11}));
  EXPECT_FALSE(viewport.overlapsPending({20, 30}));
  EXPECT_TRUE(viewport.overlapsPending({19, 30}));
  EXPECT_TRUE(viewport.overlapsPending({15, 15}));  // an empty line inside what has not arrived
}

TEST(ProgressiveViewportTest, WarmsTheWholeSpanWhileAnythingIsPending) {
  ControlledProgressiveSource source;
  EXPECT_EQ(ProgressiveViewport::forSpan({0, 100}, &source).pending, std::vector<ByteRange>{});
  EXPECT_TRUE(source.warmed.empty());

  // The second range lies beyond the span and must not be reported.
  source.pending = {{40, 50}, {400, 500}};
  EXPECT_EQ(ProgressiveViewport::forSpan({0, 100}, &source).pending, (std::vector<ByteRange>{{40, 50}}));
  EXPECT_EQ(ProgressiveViewport::forSpan({0, 100}, &source).pending, (std::vector<ByteRange>{{40, 50}}));
  EXPECT_EQ(source.warmed, (std::vector<ByteRange>{{0, 100}, {0, 100}}));  // on every frame

  // Cleared so that the last check proves an empty span or a null source asks nothing.
  source.asked.clear();
  EXPECT_TRUE(ProgressiveViewport::forSpan({30, 30}, &source).pending.empty());
  EXPECT_TRUE(ProgressiveViewport::forSpan({0, 100}, nullptr).pending.empty());
  EXPECT_TRUE(source.asked.empty());
}
