#include "Markdown/MarkdownRenderPolicy.h"

#include <gtest/gtest.h>

using namespace quarn;

TEST(MarkdownRenderPolicyTest, OversizeNoticeShowsTheLimitInWholeMegabytes) {
  MarkdownRenderPolicy policy;
  EXPECT_EQ(policy.oversizeNotice(),
            "This file is too large to render as markdown (over 8 MB). Switch to the text lens to view it.");
  policy.maxReadingBytes = 1'048'575;
  EXPECT_EQ(policy.oversizeNotice(),
            "This file is too large to render as markdown (over 0 MB). Switch to the text lens to view it.");
}

TEST(MarkdownRenderPolicyTest, TruncationNoticeCountsTheBlocksLeftOut) {
  MarkdownRenderPolicy policy;
  EXPECT_EQ(policy.truncationNotice(0), std::nullopt);
  EXPECT_EQ(policy.truncationNotice(3'000), std::nullopt);
  EXPECT_EQ(policy.truncationNotice(3'001),
            "\n\u2026 1 more block not shown \u2014 too large to render as markdown. "
            "Switch to the text lens to view all of it.");
  EXPECT_EQ(policy.truncationNotice(3'002),
            "\n\u2026 2 more blocks not shown \u2014 too large to render as markdown. "
            "Switch to the text lens to view all of it.");
  EXPECT_EQ(policy, (MarkdownRenderPolicy{8'388'608, 3'000, 20'000}));
}
