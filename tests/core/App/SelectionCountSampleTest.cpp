#include "App/SelectionCountSample.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <map>
#include <mutex>

#include "Model/PieceTableBuffer.h"
#include "platform/Dispatch.h"
#include "support/Gate.h"
#include "support/TestBuffers.h"
#include "support/TestProviders.h"

using namespace quarn;
using namespace std::chrono_literals;

namespace {

// A document of numbered lines whose reads wait at a gate, counted by the selection they touch.
struct GatedDocument {
  GatedDocument() {
    std::string text;
    for (int line = 0; line < 1000; ++line) text += "line " + std::to_string(1000 + line) + "\n";  // 10 bytes
    provider = std::make_shared<test::ScriptedProvider>(Bytes(text.begin(), text.end()), [this](UByteRange in, Bytes honest) {
      if (armed) {
        {
          std::lock_guard lock(mutex);
          ++reads[in.lower];
        }
        gate.pass();
      }
      return honest;
    });
    buffer = test::openIndexed(provider);
    armed = true;
  }
  int readsFrom(int64_t lower) {
    std::lock_guard lock(mutex);
    return reads[uint64_t(lower)];
  }

  // Only the counts' reads wait, not the opening's.
  std::atomic<bool> armed{false};
  test::Gate gate;
  std::mutex mutex;
  std::map<uint64_t, int> reads;
  std::shared_ptr<test::ScriptedProvider> provider;
  std::shared_ptr<PieceTableBuffer> buffer;
};

}  // namespace

// While one selection is counted the user goes on selecting: only the last selection asked for is
// counted next, and the answer of the first is not shown for it.
TEST(SelectionCountSampleTest, OnlyTheNewestSelectionAskedWhileCountingIsCountedNext) {
  GatedDocument document;
  SelectionCountSample sample;
  int ready = 0;
  sample.onReady = [&] { ++ready; };
  const ByteRange first{0, 25}, passed{100, 300}, last{5000, 5999};
  EXPECT_EQ(sample.counts(document.buffer, document.provider, 0, first), std::nullopt);
  document.gate.waitUntilEntered();
  EXPECT_EQ(sample.counts(document.buffer, document.provider, 0, passed), std::nullopt);
  EXPECT_EQ(sample.counts(document.buffer, document.provider, 0, last), std::nullopt);
  document.gate.open();
  ASSERT_TRUE(MainQueue::runUntil([&] { return ready > 0; }, 30s));
  EXPECT_EQ(sample.counts(document.buffer, document.provider, 0, last), (SelectionCounts{"100", "999"}));
  EXPECT_EQ(ready, 1);
  EXPECT_EQ(document.readsFrom(passed.lower), 0);
  EXPECT_EQ(document.readsFrom(last.lower), 1);
  // A new revision of the same selection is counted again.
  EXPECT_EQ(sample.counts(document.buffer, document.provider, 1, last), std::nullopt);
  ASSERT_TRUE(MainQueue::runUntil([&] { return ready == 2; }, 30s));
  EXPECT_EQ(sample.counts(document.buffer, document.provider, 1, last), (SelectionCounts{"100", "999"}));
  EXPECT_EQ(document.readsFrom(last.lower), 2);
}

// A window closed while its selection is counted drops the answer when it lands.
TEST(SelectionCountSampleTest, AnAnswerForASampleGoneMeanwhileIsDropped) {
  GatedDocument document;
  auto ready = std::make_shared<std::atomic<int>>(0);
  auto sample = std::make_unique<SelectionCountSample>();
  sample->onReady = [ready] { ++*ready; };
  EXPECT_EQ(sample->counts(document.buffer, document.provider, 0, {0, 25}), std::nullopt);
  document.gate.waitUntilEntered();
  sample.reset();
  document.gate.open();
  // The count's answer comes back to a main queue that no longer has anyone to give it to.
  MainQueue::runUntil([] { return false; }, 300ms);
  EXPECT_EQ(*ready, 0);
}
