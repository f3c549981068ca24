#include "Model/LineStartBlocks.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <numeric>
#include <random>
#include <thread>
#include <vector>

using namespace quarn;

namespace {

void expectSame(const LineStartBlocks& store, const std::vector<int64_t>& model) {
  ASSERT_EQ(store.size(), model.size());
  for (size_t i = 0; i < model.size(); ++i) {
    if (store[i] != model[i]) FAIL() << "index " << i << ": " << store[i] << " != " << model[i];
  }
}

}  // namespace

TEST(LineStartBlocksTest, RaggedAppendsAcrossSeveralBlocks) {
  LineStartBlocks store;
  std::vector<int64_t> model;
  int64_t next = 3;
  size_t batch = 1;
  while (model.size() < 3 * LineStartBlocks::kBlockSize + 17) {
    std::vector<int64_t> starts;
    for (size_t i = 0; i < batch; ++i) {
      next += 1 + int64_t((model.size() + i) % 97);
      starts.push_back(next);
    }
    store.append(starts);
    model.insert(model.end(), starts.begin(), starts.end());
    batch = batch * 3 % 70'001 + 1;
  }
  expectSame(store, model);
  EXPECT_EQ(store.back(), model.back());
  // Narrow blocks: four bytes per line, rounded up to whole blocks.
  EXPECT_EQ(store.allocatedBytes(), 4 * LineStartBlocks::kBlockSize * sizeof(uint32_t));

  for (size_t probe : {size_t(0), LineStartBlocks::kBlockSize - 1, LineStartBlocks::kBlockSize,
                       2 * LineStartBlocks::kBlockSize + 5, model.size() - 1}) {
    int64_t value = model[probe];
    EXPECT_EQ(store.upperBound(value, 0, store.size()), probe + 1);
    EXPECT_EQ(store.upperBound(value - 1, 0, store.size()), probe);
  }
}

// Stores given up hand their blocks on to the stores made after them, on any thread: each holds
// exactly its own starts, whatever a block held before, also once one of its blocks widens.
TEST(LineStartBlocksTest, StoresMadeAfterOthersWereDroppedHoldOnlyTheirOwnStarts) {
  auto fill = [](LineStartBlocks& store, std::vector<int64_t>& model, int64_t first, int64_t step, size_t count) {
    std::vector<int64_t> starts(count);
    for (size_t i = 0; i < count; ++i) starts[i] = first + int64_t(i) * step;
    store.append(starts);
    model.insert(model.end(), starts.begin(), starts.end());
  };
  const size_t blocks = 5;
  for (int round = 0; round < 3; ++round) {
    {
      LineStartBlocks dropped;
      std::vector<int64_t> unused;
      fill(dropped, unused, 7, 3, blocks * LineStartBlocks::kBlockSize);
    }
    std::vector<std::thread> threads;
    for (int t = 0; t < 2; ++t) {
      threads.emplace_back([&, t] {
        LineStartBlocks store;
        std::vector<int64_t> model;
        // Fewer starts than the dropped store had: slots past them are never read.
        fill(store, model, 1, 1 + t, (blocks - 2) * LineStartBlocks::kBlockSize + 11);
        fill(store, model, int64_t(1) << 33, 5, 100);  // the last block widens
        expectSame(store, model);
      });
    }
    for (std::thread& thread : threads) thread.join();
  }
}

TEST(LineStartBlocksTest, BlockWidensWhenItsLinesSpanMoreThanFourGiB) {
  LineStartBlocks store;
  const int64_t far = int64_t(1) << 33;
  std::vector<int64_t> model = {0, 5, 4'294'967'295, far, far + 1, far * 3};
  store.append(std::span<const int64_t>(model.data(), 3));
  store.append(std::span<const int64_t>(model.data() + 3, model.size() - 3));
  expectSame(store, model);
  EXPECT_EQ(store.upperBound(far, 0, store.size()), 4u);
}

TEST(LineStartBlocksTest, ResetKeepsOneStart) {
  LineStartBlocks store;
  std::vector<int64_t> many(LineStartBlocks::kBlockSize + 10);
  std::iota(many.begin(), many.end(), 0);
  store.append(many);
  store.resetTo(3);
  expectSame(store, {3});
  store.push_back(7);
  expectSame(store, {3, 7});
}

// Searches in any window agree with a plain search, also for values between, before and after
// the starts and for windows smaller and larger than the stride of the cached samples.
TEST(LineStartBlocksTest, UpperBoundInAnyWindowAgreesWithAPlainSearch) {
  std::mt19937_64 rng(3);
  LineStartBlocks store;
  std::vector<int64_t> model;
  int64_t next = 10;
  while (model.size() < 20'000) {
    std::vector<int64_t> batch(1 + rng() % 700);
    for (int64_t& start : batch) start = next += 1 + int64_t(rng() % 9);
    store.append(batch);
    model.insert(model.end(), batch.begin(), batch.end());
  }
  for (int i = 0; i < 20'000; ++i) {
    int64_t value = int64_t(rng() % uint64_t(next + 20)) - 10;
    size_t lo = rng() % (model.size() + 1);
    size_t hi = lo + rng() % (i % 2 ? 64 : model.size() + 1 - lo);
    hi = std::min(hi, model.size());
    size_t expected =
        size_t(std::upper_bound(model.begin() + ptrdiff_t(lo), model.begin() + ptrdiff_t(hi), value) - model.begin());
    ASSERT_EQ(store.upperBound(value, lo, hi), expected) << value << " in [" << lo << ", " << hi << ")";
  }
  store.resetTo(5);
  EXPECT_EQ(store.upperBound(4, 0, 1), 0u);
  EXPECT_EQ(store.upperBound(5, 0, 1), 1u);
}
