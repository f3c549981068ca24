#include "Markdown/MarkdownRenderPolicy.h"

#include <gtest/gtest.h>

using namespace quarn;

TEST(MarkdownRenderPolicyTest, OversizeNoticeShowsWholeMebibytesRoundedDown) {
  EXPECT_EQ(MarkdownRenderPolicy{}.oversizeNotice(),
            "This file is too large to render as markdown (over 8 MB). Switch to the text lens to view it.");
  MarkdownRenderPolicy justUnder;
  justUnder.maxReadingBytes = 1'048'575;
  EXPECT_EQ(justUnder.oversizeNotice(),
            "This file is too large to render as markdown (over 0 MB). Switch to the text lens to view it.");
}

TEST(MarkdownRenderPolicyTest, TruncationNoticeCountsTheBlocksLeftOut) {
  const MarkdownRenderPolicy policy;
  EXPECT_EQ(policy.truncationNotice(0), std::nullopt);
  EXPECT_EQ(policy.truncationNotice(3'000), std::nullopt);
  EXPECT_EQ(policy.truncationNotice(3'001),
            "\n\u2026 1 more block not shown \u2014 too large to render as markdown. Switch to the text lens to view "
            "all of it.");
  EXPECT_EQ(policy.truncationNotice(3'002),
            "\n\u2026 2 more blocks not shown \u2014 too large to render as markdown. Switch to the text lens to view "
            "all of it.");
}

TEST(MarkdownRenderPolicyTest, ComparesAllThreeLimits) {
  MarkdownRenderPolicy other;
  EXPECT_EQ(other, MarkdownRenderPolicy{});
  other.maxBlockChars = 1;
  EXPECT_NE(other, MarkdownRenderPolicy{});
}
