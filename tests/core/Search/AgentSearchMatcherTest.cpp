#include "Search/AgentSearchMatcher.h"

#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "support/TestFiles.h"

using namespace quarn;
using namespace quarn::test;

TEST(AgentSearchMatcherTest, FastScanFindsExactlyWhatHorspoolFinds) {
  std::mt19937 random(3);
  for (int round = 0; round < 400; ++round) {
    // A small alphabet makes matches and near misses frequent.
    Bytes window(random() % 300);
    for (auto& b : window) b = "aAzZ@[`{\xC3\x89"[random() % 10];
    Bytes pattern(random() % 6 + 1);
    for (auto& b : pattern) b = "aAzZ@[`{\xC3\x89"[random() % 10];
    AgentSearchMatcher matcher(pattern, random() % 2);
    std::vector<size_t> fast, reference;
    matcher.scan(window, [&](size_t i) { fast.push_back(i); });
    matcher.scanHorspool(window, [&](size_t i) { reference.push_back(i); });
    ASSERT_EQ(fast, reference) << "round " << round;
  }
  // The skip table: pattern length by default, distance from the end for all but the last byte.
  AgentSearchMatcher matcher(toBytes("abcab"), true);
  EXPECT_EQ(matcher.skip()['z'], 5);
  EXPECT_EQ(matcher.skip()['a'], 1);
  EXPECT_EQ(matcher.skip()['b'], 3);
  EXPECT_EQ(matcher.skip()['c'], 2);
  EXPECT_EQ(AgentSearchMatcher(toBytes("ABC"), false).pattern(), toBytes("abc"));
}
