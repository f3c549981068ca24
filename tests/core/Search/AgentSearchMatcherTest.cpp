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
    Bytes window(random() % 400);
    for (auto& b : window) b = "aAzZ@[`{\xC3\x89"[random() % 10];
    Bytes pattern(random() % 6 + 1);
    for (auto& b : pattern) b = "aAzZ@[`{\xC3\x89"[random() % 10];
    AgentSearchMatcher matcher(pattern, random() % 2);
    std::vector<size_t> reference;
    matcher.scanHorspool(window, [&](size_t i) { reference.push_back(i); });
    // Every vector width this processor has, and none.
    for (auto lanes :
         {AgentSearchMatcher::Lanes::one, AgentSearchMatcher::Lanes::sse2, AgentSearchMatcher::Lanes::avx2}) {
      if (int(lanes) > int(AgentSearchMatcher::widestLanes())) continue;
      std::vector<size_t> fast;
      for (size_t at = 0; (at = matcher.nextMatch(window, at, lanes)) != AgentSearchMatcher::kNone; ++at) {
        fast.push_back(at);
      }
      ASSERT_EQ(fast, reference) << "round " << round << " lanes " << int(lanes);
    }
  }
  // The skip table: pattern length by default, distance from the end for all but the last byte.
  AgentSearchMatcher matcher(toBytes("abcab"), true);
  EXPECT_EQ(matcher.skip()['z'], 5);
  EXPECT_EQ(matcher.skip()['a'], 1);
  EXPECT_EQ(matcher.skip()['b'], 3);
  EXPECT_EQ(matcher.skip()['c'], 2);
  EXPECT_EQ(AgentSearchMatcher(toBytes("ABC"), false).pattern(), toBytes("abc"));
}
