// The local scan on many threads against the scan on one and against the plain answer, on random
// content cut into ranges that meet anywhere, a carriage return and its line feed included.
#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "Model/LineIndex.h"
#include "Model/LineIndexBuilders.h"
#include "support/TestFiles.h"
#include "support/TestProviders.h"

using namespace quarn;
using quarn::test::ScriptedProvider;

namespace {

// What a builder told its sink.
struct Recorded {
  std::vector<int64_t> starts;
  // Every start came after the one before.
  bool ascending = true;
  bool finished = false;
  std::optional<std::string> failure;
  std::optional<TailDigest> tail;
};

// Records what it is told; says it is cancelled once a given number of appends were made.
class RecordingSink final : public LineIndexSink {
 public:
  explicit RecordingSink(int cancelAfterAppends = -1) : cancelAfterAppends_(cancelAfterAppends) {}
  bool isCancelled() override { return cancelled; }
  void begin(int64_t first) override { recorded.starts.assign(1, first); }
  void append(std::span<const int64_t> more) override {
    for (int64_t start : more) {
      if (!recorded.starts.empty() && start <= recorded.starts.back()) recorded.ascending = false;
      recorded.starts.push_back(start);
    }
    if (cancelAfterAppends_ >= 0 && ++appends_ >= cancelAfterAppends_) cancelled = true;
  }
  void finish() override { recorded.finished = true; }
  void fail(const std::string& message) override { recorded.failure = message; }
  void publishProgress() override {}
  void noteTail(const TailDigest& digest) override { recorded.tail = digest; }

  Recorded recorded;
  std::atomic<bool> cancelled{false};

 private:
  int cancelAfterAppends_;
  int appends_ = 0;
};

Recorded scanned(const std::shared_ptr<ContentProvider>& provider, int64_t chunk, int threads) {
  auto sink = std::make_shared<RecordingSink>();
  LocalScanLineIndexBuilder(provider, chunk, 0, threads).build(sink);
  return sink->recorded;
}

// Lines of random lengths (now and then longer than any chunk), ended by a line feed or by a
// carriage return and a line feed, with or without a final one, sometimes after a byte-order mark.
std::string randomContent(std::mt19937& random, size_t lines) {
  std::string text = random() % 4 == 0 ? "\xEF\xBB\xBF" : "";
  for (size_t i = 0; i < lines; ++i) {
    const size_t length = random() % 10 == 0 ? 200 + random() % 400 : random() % 12;
    for (size_t k = 0; k < length; ++k) text += random() % 30 == 0 ? '\r' : char('a' + random() % 26);
    if (i + 1 < lines || random() % 2 == 0) text += random() % 2 == 0 ? "\r\n" : "\n";
  }
  return text;
}

// The start after every line feed, after the first line's: the plain answer.
std::vector<int64_t> expectedStarts(const std::string& text, int64_t before = INT64_MAX) {
  std::vector<int64_t> starts{text.starts_with("\xEF\xBB\xBF") ? 3 : 0};
  for (size_t i = 0; i < text.size() && int64_t(i) < before; ++i) {
    if (text[i] == '\n') starts.push_back(int64_t(i) + 1);
  }
  return starts;
}

std::string readFailure(int64_t byte) {
  return "Could not read the document at byte " + std::to_string(byte) + ". Reopen the file to retry.";
}

// A file cut at `length` bytes: reads reach no further.
ScriptedProvider::Script truncatedAt(int64_t length) {
  return [length](UByteRange in, Bytes honest) {
    if (int64_t(in.lower) >= length) return Bytes{};
    if (int64_t(in.upper) > length) honest.resize(size_t(length - int64_t(in.lower)));
    return honest;
  };
}

constexpr int kThreads[] = {1, 2, 3, 8, 64};

}  // namespace

TEST(LineIndexParallelScanTest, EveryThreadCountFindsWhatOneThreadFinds) {
  std::mt19937 random(2024);
  int boundariesInsideCRLF = 0;
  for (int round = 0; round < 40; ++round) {
    const std::string text = randomContent(random, 1 + random() % 120);
    const Bytes bytes = test::toBytes(text);
    auto provider = std::make_shared<ScriptedProvider>(bytes);
    const int64_t chunk = std::vector<int64_t>{1, 2, 3, 5, 8, 13, 64, 1000}[random() % 8];
    const int64_t from = text.starts_with("\xEF\xBB\xBF") ? 3 : 0;
    for (int64_t at = from + chunk; at < int64_t(text.size()); at += chunk) {
      if (text[size_t(at) - 1] == '\r' && text[size_t(at)] == '\n') ++boundariesInsideCRLF;
    }
    const Recorded one = scanned(provider, chunk, 1);
    ASSERT_TRUE(one.finished);
    EXPECT_EQ(one.starts, expectedStarts(text)) << "chunk " << chunk;
    EXPECT_EQ(one.tail, TailDigest::of(bytes, int64_t(bytes.size())));
    for (int threads : kThreads) {
      SCOPED_TRACE("round " + std::to_string(round) + ", chunk " + std::to_string(chunk) + ", " +
                   std::to_string(threads) + " threads");
      const Recorded many = scanned(provider, chunk, threads);
      EXPECT_TRUE(many.ascending);
      EXPECT_TRUE(many.finished);
      EXPECT_FALSE(many.failure);
      EXPECT_EQ(many.starts, one.starts);
      EXPECT_EQ(many.tail, one.tail);
    }
  }
  // The rounds did put range boundaries between a carriage return and its line feed.
  EXPECT_GT(boundariesInsideCRLF, 0);
}

TEST(LineIndexParallelScanTest, TheDigestOfALongTailIsPiecedTogetherInOrder) {
  std::mt19937 random(5);
  const std::string text = randomContent(random, 30'000);
  ASSERT_GT(text.size(), size_t(3 * TailDigest::kLength));
  const Bytes bytes = test::toBytes(text);
  auto provider = std::make_shared<ScriptedProvider>(bytes);
  const TailDigest expected = TailDigest::of(std::span(bytes).last(size_t(TailDigest::kLength)), int64_t(bytes.size()));
  for (int threads : kThreads) {
    const Recorded sink = scanned(provider, 4093, threads);
    EXPECT_EQ(sink.starts, expectedStarts(text)) << threads;
    EXPECT_EQ(sink.tail, expected) << threads;
  }
}

TEST(LineIndexParallelScanTest, AFileTruncatedUnderTheScanFailsWhereOneThreadFails) {
  std::mt19937 random(99);
  for (int round = 0; round < 20; ++round) {
    const std::string text = randomContent(random, 40 + random() % 60);
    const int64_t from = text.starts_with("\xEF\xBB\xBF") ? 3 : 0;
    const int64_t length = from + 1 + int64_t(random() % (text.size() - size_t(from) - 1));
    const int64_t chunk = std::vector<int64_t>{1, 3, 7, 16, 100}[random() % 5];
    auto provider = std::make_shared<ScriptedProvider>(test::toBytes(text), truncatedAt(length));
    for (int threads : kThreads) {
      SCOPED_TRACE("cut at " + std::to_string(length) + ", chunk " + std::to_string(chunk) + ", " +
                   std::to_string(threads) + " threads");
      const Recorded sink = scanned(provider, chunk, threads);
      EXPECT_FALSE(sink.finished);
      EXPECT_EQ(sink.failure, readFailure(length));
      EXPECT_EQ(sink.starts, expectedStarts(text, length));
      EXPECT_FALSE(sink.tail);
    }
  }

  // Cut while the scan runs, after some ranges were read whole: whatever was read before the first
  // range that could not be, in order, and a failure there.
  const std::string text = randomContent(random, 400);
  const int64_t length = int64_t(text.size()) / 3;
  for (int threads : kThreads) {
    std::atomic<int> reads{0};
    auto provider = std::make_shared<ScriptedProvider>(test::toBytes(text), [&](UByteRange in, Bytes honest) {
      return ++reads > 20 ? truncatedAt(length)(in, std::move(honest)) : honest;
    });
    const Recorded sink = scanned(provider, 50, threads);
    ASSERT_TRUE(sink.failure) << threads;
    const int64_t at = std::stoll(sink.failure->substr(std::string("Could not read the document at byte ").size()));
    EXPECT_GE(at, length) << threads;
    EXPECT_EQ(*sink.failure, readFailure(at));
    EXPECT_EQ(sink.starts, expectedStarts(text, at)) << threads;
  }
}

TEST(LineIndexParallelScanTest, ChunksReadInPiecesFailWhereTheFileEnds) {
  // Chunks of 700,000 bytes are read in pieces of 256 KiB; the file ends inside a first piece, at a
  // piece's end, inside a later piece, at a chunk's end, or not at all.
  std::mt19937 random(8);
  const std::string text = randomContent(random, 35'000);
  ASSERT_GT(text.size(), size_t(1'500'000));
  const int64_t cuts[] = {100'000, 262'144, 600'001, 700'000, 1'400'123, int64_t(text.size())};
  for (int64_t length : cuts) {
    auto provider = std::make_shared<ScriptedProvider>(test::toBytes(text), truncatedAt(length));
    for (int threads : {1, 3, 8}) {
      SCOPED_TRACE("cut at " + std::to_string(length) + ", " + std::to_string(threads) + " threads");
      const Recorded sink = scanned(provider, 700'000, threads);
      EXPECT_EQ(sink.starts, expectedStarts(text, length));
      if (length == int64_t(text.size())) {
        EXPECT_TRUE(sink.finished);
        EXPECT_FALSE(sink.failure);
      } else {
        EXPECT_EQ(sink.failure, readFailure(length));
      }
    }
  }
}

TEST(LineIndexParallelScanTest, CancellingStopsEveryThreadAfterTheChunkInItsHands) {
  std::mt19937 random(3);
  const std::string text = randomContent(random, 3000);
  const std::vector<int64_t> all = expectedStarts(text);
  for (int threads : kThreads) {
    // Cancelled by the third range appended; reads started after that are at most one a thread.
    auto sink = std::make_shared<RecordingSink>(3);
    std::atomic<int> readsAfterCancel{0};
    auto provider = std::make_shared<ScriptedProvider>(test::toBytes(text), [&](UByteRange, Bytes honest) {
      if (sink->cancelled) ++readsAfterCancel;
      return honest;
    });
    LocalScanLineIndexBuilder(provider, 16, 0, threads).build(sink);
    const Recorded& got = sink->recorded;
    EXPECT_FALSE(got.finished) << threads;
    EXPECT_FALSE(got.failure) << threads;
    EXPECT_LE(readsAfterCancel.load(), threads) << threads;
    ASSERT_LT(got.starts.size(), all.size()) << threads;
    EXPECT_TRUE(std::equal(got.starts.begin(), got.starts.end(), all.begin())) << threads;
  }
}
