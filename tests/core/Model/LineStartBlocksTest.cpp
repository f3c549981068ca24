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
  if (!model.empty()) {
    EXPECT_EQ(store.back(), model.back());
  }
}

// Appends the starts, half of the batches as distances from a base (the scan's way).
void append(LineStartBlocks& store, std::vector<int64_t>& model, const std::vector<int64_t>& starts, bool asDistances) {
  if (asDistances && !starts.empty() && starts.back() - starts.front() <= int64_t(UINT32_MAX)) {
    const int64_t from = starts.front() - 1;
    std::vector<uint32_t> distances;
    for (int64_t start : starts) distances.push_back(uint32_t(start - from));
    ASSERT_TRUE(store.append(from, distances));
  } else {
    ASSERT_TRUE(store.append(starts));
  }
  model.insert(model.end(), starts.begin(), starts.end());
}

// Every start, and a search for values at, just before and between starts and beyond both ends,
// over the whole store and in windows.
void expectSearchesAgree(const LineStartBlocks& store, const std::vector<int64_t>& model, std::mt19937_64& rng) {
  auto expected = [&](int64_t value, size_t lo, size_t hi) {
    return size_t(std::upper_bound(model.begin() + ptrdiff_t(lo), model.begin() + ptrdiff_t(hi), value) -
                  model.begin());
  };
  std::vector<int64_t> values = {model.front() - 1, model.back(), model.back() + 1, INT64_MAX};
  for (size_t i = 0; i < model.size(); i += 1 + rng() % 3) {
    values.push_back(model[i]);
    values.push_back(model[i] - 1);
  }
  for (int64_t value : values) {
    ASSERT_EQ(store.upperBound(value, 0, model.size()), expected(value, 0, model.size())) << value;
    const size_t lo = rng() % (model.size() + 1);
    const size_t hi = std::min(model.size(), lo + rng() % (rng() % 2 ? 8 : model.size() + 1));
    ASSERT_EQ(store.upperBound(value, lo, hi), expected(value, lo, hi)) << value << " in [" << lo << ", " << hi << ")";
  }
}

}  // namespace

// The store against a plain vector of starts, for line lengths around the 16-bit step (65,535 fits,
// 65,536 is escaped), runs of escaped lines, a block that spans more than 4 GiB, and layouts so
// small that the starts cross every group and block edge many times, appended in ragged batches.
TEST(LineStartBlocksTest, HoldsWhatAPlainVectorHoldsForAnyLineLengths) {
  const struct {
    const char* name;
    std::vector<int64_t> lengths;  // drawn at random, mostly the first
  } shapes[] = {
      {"line feeds", {1}},
      {"short and long", {1, 80, 65'535, 65'536, 65'537, 1'000'000}},
      {"mostly long", {65'536, 70'000, 3}},
      {"past 4 GiB", {5, int64_t(3) << 30, int64_t(1) << 33}},
  };
  const LineStartBlocks::Layout layouts[] = {{1, 0}, {2, 1}, {3, 2}, {5, 2}, {6, 6}, {19, 6}};
  std::mt19937_64 rng(11);
  for (const auto& shape : shapes) {
    for (const auto& layout : layouts) {
      SCOPED_TRACE(std::string(shape.name) + ", blocks of 2^" + std::to_string(layout.blockShift) +
                   ", groups of 2^" + std::to_string(layout.groupShift));
      LineStartBlocks store(layout);
      std::vector<int64_t> model;
      int64_t next = int64_t(rng() % 4);
      const size_t lines = 700 + rng() % 300;
      while (model.size() < lines) {
        std::vector<int64_t> batch(1 + rng() % 90);
        for (int64_t& start : batch) {
          start = next;
          const auto& lengths = shape.lengths;
          next += rng() % 4 ? lengths.front() : lengths[rng() % lengths.size()];
        }
        append(store, model, batch, rng() % 2);
      }
      expectSame(store, model);
      expectSearchesAgree(store, model, rng);
    }
  }
}

// A store that continues another shares its blocks, half-filled group and escapes included: each
// holds its own starts after the new one has grown past the old end.
TEST(LineStartBlocksTest, ContinuingStoreSharesTheBlocksAndGrowsOnItsOwn) {
  const LineStartBlocks::Layout layout{4, 2};
  LineStartBlocks old(layout);
  std::vector<int64_t> oldModel;
  append(old, oldModel, {0, 1, 70'000, 70'001, 70'002, 200'000, 200'005}, false);
  LineStartBlocks grown(LineStartBlocks::Continuing{old});
  std::vector<int64_t> grownModel = oldModel;
  std::vector<int64_t> more;
  for (int64_t start = 200'010; more.size() < 60; start += more.size() % 7 ? 3 : 100'000) more.push_back(start);
  append(grown, grownModel, more, true);
  expectSame(old, oldModel);
  expectSame(grown, grownModel);
}

// The worst shape for its memory, a line feed a line, costs a little over 2 bytes a line.
TEST(LineStartBlocksTest, ALineFeedALineCostsAboutTwoBytes) {
  LineStartBlocks store;
  const size_t lines = 3 * store.blockLines();
  std::vector<uint32_t> distances(lines);
  std::iota(distances.begin(), distances.end(), 1u);
  ASSERT_TRUE(store.append(0, distances));
  EXPECT_LE(double(store.allocatedBytes()) / double(lines), 2.07);
  EXPECT_EQ(store[lines - 1], int64_t(lines));
}

// Stores given up hand their blocks on to the stores made after them, on any thread: each holds
// exactly its own starts, whatever a block held before, also with escaped steps and once one of its
// blocks spans more than 4 GiB.
TEST(LineStartBlocksTest, StoresMadeAfterOthersWereDroppedHoldOnlyTheirOwnStarts) {
  auto fill = [](LineStartBlocks& store, std::vector<int64_t>& model, int64_t first, int64_t step, size_t count) {
    std::vector<int64_t> starts(count);
    for (size_t i = 0; i < count; ++i) starts[i] = first + int64_t(i) * step;
    ASSERT_TRUE(store.append(starts));
    model.insert(model.end(), starts.begin(), starts.end());
  };
  const size_t blocks = 5;
  for (int round = 0; round < 3; ++round) {
    {
      LineStartBlocks dropped;
      std::vector<int64_t> unused;
      fill(dropped, unused, 7, 3, blocks * dropped.blockLines());
    }
    std::vector<std::thread> threads;
    for (int t = 0; t < 2; ++t) {
      threads.emplace_back([&, t] {
        LineStartBlocks store;
        std::vector<int64_t> model;
        // Fewer starts than the dropped store had: slots past them are never read.
        fill(store, model, 1, 1 + t, (blocks - 2) * store.blockLines() + 11);
        fill(store, model, int64_t(1) << 33, 70'000, 100);  // escaped steps, and the last block widens
        expectSame(store, model);
      });
    }
    for (std::thread& thread : threads) thread.join();
  }
}

TEST(LineStartBlocksTest, ResetKeepsOneStart) {
  LineStartBlocks store;
  std::vector<int64_t> many(store.blockLines() + 10);
  std::iota(many.begin(), many.end(), 0);
  ASSERT_TRUE(store.append(many));
  ASSERT_TRUE(store.resetTo(3));
  expectSame(store, {3});
  ASSERT_TRUE(store.push_back(7));
  expectSame(store, {3, 7});
  EXPECT_EQ(store.upperBound(2, 0, 2), 0u);
  EXPECT_EQ(store.upperBound(3, 0, 2), 1u);
}

// All stores together stop at the bound: the append that would pass it keeps what fitted, up to the
// end of a block, and says so; blocks given up make room again.
TEST(LineStartBlocksTest, StoresStopAtTheMemoryBoundAndKeepWhatFitted) {
  const LineStartBlocks::Layout layout{10, 6};
  size_t blockBytes;
  {
    LineStartBlocks one(layout);
    ASSERT_TRUE(one.push_back(0));
    blockBytes = one.allocatedBytes();
  }
  struct Bound {
    explicit Bound(size_t bytes) { LineStartBlocks::setMemoryBoundForTesting(bytes); }
    ~Bound() { LineStartBlocks::setMemoryBoundForTesting(0); }
  } bound(3 * blockBytes);
  {
    LineStartBlocks first(layout);
    std::vector<int64_t> starts(2 * first.blockLines());
    std::iota(starts.begin(), starts.end(), 0);
    ASSERT_TRUE(first.append(starts));

    LineStartBlocks second(layout);
    std::vector<int64_t> more(first.blockLines() + 5);
    std::iota(more.begin(), more.end(), 100);
    EXPECT_FALSE(second.append(more));
    more.resize(second.blockLines());
    expectSame(second, more);
    EXPECT_FALSE(second.push_back(1'000'000));
    EXPECT_EQ(second.size(), second.blockLines());
  }
  LineStartBlocks after(layout);
  std::vector<int64_t> starts(3 * after.blockLines());
  std::iota(starts.begin(), starts.end(), 0);
  EXPECT_TRUE(after.append(starts));
  EXPECT_TRUE(LineStartBlocks::boundMessage("line", 42).starts_with(
      "Indexing stopped after line 42: line indexes would take more than half of this computer's memory ("));
}
