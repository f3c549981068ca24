#include "Model/LineFeeds.h"

#include <gtest/gtest.h>

#include <random>

using namespace quarn;

TEST(LineFeedsTest, TheWideSearchFindsWhatMemchrFinds) {
  // Runs of every length around the 64-byte blocks, at every alignment, dense and sparse in line
  // feeds, and feeds in the first and last byte of a block.
  std::mt19937 random(4);
  std::vector<uint8_t> bytes(400);
  for (int density : {2, 5, 60, 1000}) {
    for (uint8_t& byte : bytes) byte = random() % density == 0 ? '\n' : uint8_t('a' + random() % 26);
    bytes[63] = bytes[64] = bytes[127] = '\n';
    for (size_t offset = 0; offset < 33; ++offset) {
      for (size_t length = 0; offset + length <= bytes.size(); length += 1 + length / 8) {
        const std::span<const uint8_t> run(bytes.data() + offset, length);
        std::vector<uint32_t> wide{7}, plain{7};
        LineFeeds::appendLineStarts(run, 1000, wide);
        LineFeeds::appendLineStartsPlain(run, 1000, plain);
        ASSERT_EQ(wide, plain) << "density " << density << ", offset " << offset << ", length " << length;
        // Whole file offsets, past what 32 bits hold.
        std::vector<int64_t> wideOffsets{7}, plainOffsets{7};
        LineFeeds::appendLineStarts(run, int64_t(5) << 32, wideOffsets);
        LineFeeds::appendLineStartsPlain(run, int64_t(5) << 32, plainOffsets);
        ASSERT_EQ(wideOffsets, plainOffsets) << "density " << density << ", offset " << offset << ", length " << length;
        ASSERT_EQ(wideOffsets.size(), wide.size());
      }
    }
  }
  std::vector<uint32_t> starts;
  const uint8_t text[] = {'a', '\n', '\n', 'b'};
  LineFeeds::appendLineStarts(text, 10, starts);
  EXPECT_EQ(starts, (std::vector<uint32_t>{12, 13}));
}
