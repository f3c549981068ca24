#include "Markdown/MarkdownRenderPolicy.h"

#include <gtest/gtest.h>

#include "Markdown/MarkdownParser.h"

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

TEST(MarkdownRenderPolicyTest, EveryListItemAndEveryBlockInsideCountsAgainstTheBudget) {
  struct Case {
    const char* markdown;
    int64_t count;
  };
  const Case cases[] = {
      {"", 0},
      {"# a\n\npara\n\n---\n\n```\ncode\n```\n\n<div>\n\n| a |\n|---|\n| 1 |", 6},
      {"- a\n- b\n- c", 3},                                  // the text shares each marker's line
      {"- a\n  - b\n    - c\n- d", 4},                       // nested items count too
      {"- # a\n- ```\n  code\n  ```\n- ", 4},                // a code block comes after its marker's line
      {"- a\n\n  second paragraph\n- b", 3},                 // only the first paragraph shares the line
      {"> a\n>\n> b\n\n> - x\n> - y", 4},                    // a quote costs what it holds
      {">", 1},                                              // an empty quote is an empty line
  };
  for (const Case& c : cases) {
    EXPECT_EQ(MarkdownRenderPolicy::renderedBlockCount(MarkdownParser::parseDocument(c.markdown)), c.count)
        << c.markdown;
  }
  // A long nested list is as costly as its items.
  std::string list;
  for (int k = 0; k < 1000; ++k) list += "- item\n  - detail\n";
  EXPECT_EQ(MarkdownRenderPolicy::renderedBlockCount(MarkdownParser::parseDocument(list)), 2000);
}
