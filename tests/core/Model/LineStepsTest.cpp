#include "Model/LineSteps.h"

#include <gtest/gtest.h>

#include <random>
#include <vector>

using namespace quarn;

// Every way of summing a group's steps gives the plain sum, for every count and for steps across the
// whole 16-bit range (those of 32768 and more are negative as signed lanes).
TEST(LineStepsTest, EverySumOfAGroupIsThePlainSum) {
  std::mt19937 random(5);
  const std::vector<uint16_t> extremes = {0, 1, 32'767, 32'768, 65'535};
  for (int round = 0; round < 200; ++round) {
    uint16_t group[64];
    for (uint16_t& step : group) step = round % 2 ? uint16_t(random()) : extremes[random() % extremes.size()];
    for (size_t n = 0; n < 64; ++n) {
      uint64_t plain = 0;
      for (size_t j = 1; j <= n; ++j) plain += group[j];
      ASSERT_EQ(LineSteps::sum(group + 1, n), plain) << n;
      ASSERT_EQ(LineSteps::sumOfGroupSSE2(group, n), plain) << n;
      if (LineSteps::hasAVX2()) {
        ASSERT_EQ(LineSteps::sumOfGroupAVX2(group, n), plain) << n;
      }
      ASSERT_EQ(LineSteps::sumOfGroup(group, n), plain) << n;
    }
  }
}

// Steps of 1 to 65535 fit; a step of 0 or of 65536 and more anywhere in the group does not.
TEST(LineStepsTest, NarrowFindsEveryStepThatDoesNotFit) {
  for (const uint32_t odd : {0u, 65'536u, 65'537u, 1u << 31}) {
    for (size_t at = 0; at < 64; ++at) {
      uint32_t distances[65];
      distances[0] = 7;
      for (size_t j = 0; j < 64; ++j) distances[j + 1] = distances[j] + (j == at ? odd : j % 2 ? 65'535 : 1);
      uint16_t out[64];
      EXPECT_FALSE(LineSteps::narrow(distances, out)) << odd << " at " << at;
      distances[at + 1] = distances[at] + 65'535;
      for (size_t j = at + 1; j < 64; ++j) distances[j + 1] = distances[j] + (j % 2 ? 65'535 : 1);
      ASSERT_TRUE(LineSteps::narrow(distances, out));
      for (size_t j = 0; j < 64; ++j) ASSERT_EQ(out[j], distances[j + 1] - distances[j]);
    }
  }
}
