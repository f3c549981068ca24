#include "Remote/SequentialReadAhead.h"

#include <gtest/gtest.h>

#include <atomic>
#include <random>
#include <stdexcept>
#include <thread>

using namespace quarn;

namespace {

// A file of `size` bytes (byte i is i % 251) read through a function that counts its calls, comes
// up short at random, and fails from the read at `failAt` on.
struct ScriptedFile {
  explicit ScriptedFile(int64_t size, uint64_t seed = 1) : size(size), random(seed) {}
  SequentialReadAhead::Read reader() {
    return [this](int64_t offset, std::span<uint8_t> into) -> size_t {
      const int64_t call = reads++;
      const int64_t ahead = call - consumed.load();
      maxAhead = std::max<int64_t>(maxAhead, ahead);
      if (call >= failAt) throw std::runtime_error("disk on fire");
      if (random() % 4 == 0) std::this_thread::sleep_for(std::chrono::microseconds(random() % 300));
      size_t n = std::min<size_t>(into.size(), size_t(std::max<int64_t>(size - offset, 0)));
      if (shortReads && n > 1 && random() % 3 == 0) n = 1 + random() % (n - 1);
      for (size_t i = 0; i < n; ++i) into[i] = uint8_t((offset + int64_t(i)) % 251);
      return n;
    };
  }
  const int64_t size;
  std::mt19937_64 random;
  std::atomic<int64_t> reads{0};
  std::atomic<int64_t> consumed{0};
  std::atomic<int64_t> maxAhead{0};
  int64_t failAt = INT64_MAX;
  bool shortReads = true;
};

TEST(SequentialReadAheadTest, ChunksComeInFileOrderWithTheirBytes) {
  struct Case {
    int64_t from, end;
    size_t chunk, headroom;
  };
  for (const Case& c : std::vector<Case>{{0, 100'000, 4096, 0}, {17, 50'000, 1000, 5}, {0, 3, 1, 2}, {5, 5, 64, 0},
                                         {0, 1, 1 << 20, 0}}) {
    ScriptedFile file(200'000);
    SequentialReadAhead chunks(file.reader(), c.from, c.end, c.chunk, c.headroom, 3);
    int64_t expected = c.from;
    for (;;) {
      const SequentialReadAhead::Chunk chunk = chunks.next();
      ASSERT_FALSE(chunk.error);
      if (chunk.bytes.empty()) break;
      ASSERT_EQ(chunk.offset, expected);
      ASSERT_LE(chunk.bytes.size(), c.chunk);
      for (size_t i = 0; i < chunk.bytes.size(); ++i) ASSERT_EQ(chunk.bytes[i], uint8_t((expected + int64_t(i)) % 251));
      // The room before the bytes is the consumer's to write.
      for (size_t i = 1; i <= c.headroom; ++i) chunk.bytes.data()[-int64_t(i)] = 0xEE;
      expected += int64_t(chunk.bytes.size());
      ++file.consumed;
    }
    EXPECT_EQ(expected, c.end);
    EXPECT_TRUE(chunks.next().bytes.empty()) << "the end stays the end";
    // Three buffers: the reader was never more than two chunks ahead of the one being consumed.
    EXPECT_LE(file.maxAhead.load(), 2);
  }
}

TEST(SequentialReadAheadTest, AFailedReadEndsTheStreamAfterTheChunksBeforeIt) {
  ScriptedFile file(100'000);
  file.shortReads = false;
  file.failAt = 5;
  SequentialReadAhead chunks(file.reader(), 0, 100'000, 1000);
  for (int i = 0; i < 5; ++i) {
    const SequentialReadAhead::Chunk chunk = chunks.next();
    ASSERT_FALSE(chunk.error) << i;
    EXPECT_EQ(chunk.offset, i * 1000);
    EXPECT_EQ(chunk.bytes.size(), 1000u);
  }
  const SequentialReadAhead::Chunk failed = chunks.next();
  EXPECT_EQ(failed.error, "disk on fire");
  EXPECT_EQ(failed.offset, 5000);
  const SequentialReadAhead::Chunk after = chunks.next();
  EXPECT_FALSE(after.error);
  EXPECT_TRUE(after.bytes.empty());
  EXPECT_EQ(file.reads.load(), 6) << "nothing is read after a failure";
}

// A file shorter than the range: the read of nothing ends the stream without an error.
TEST(SequentialReadAheadTest, AShortFileEndsTheStreamQuietly) {
  ScriptedFile file(2500);
  file.shortReads = false;
  SequentialReadAhead chunks(file.reader(), 0, 10'000, 1000);
  int64_t total = 0;
  for (SequentialReadAhead::Chunk chunk; !(chunk = chunks.next()).bytes.empty();) total += int64_t(chunk.bytes.size());
  EXPECT_EQ(total, 2500);
  EXPECT_EQ(file.reads.load(), 4);
}

// A consumer that stops early: the reader stops too, holding no more than its buffers ahead, and
// the read function is never called once the stream is gone.
TEST(SequentialReadAheadTest, StoppingEarlyStopsTheReader) {
  ScriptedFile file(1 << 24);
  file.shortReads = false;
  {
    SequentialReadAhead chunks(file.reader(), 0, 1 << 24, 4096, 0, 4);
    ASSERT_EQ(chunks.next().bytes.size(), 4096u);
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_LE(file.reads.load(), 4);
  }
  const int64_t reads = file.reads.load();
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_EQ(file.reads.load(), reads);
}

}  // namespace
