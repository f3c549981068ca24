/*
 * Checks how a recovery plan, a list of original ranges and added bytes, is turned back into a
 * document. The size of the plan is worked out first, which rejects negative ranges and sums
 * beyond int64_t; then the ranges are read from a provider in chunks and joined with the added
 * bytes. ScriptedProvider stands between the reassembler and the true bytes so that a test can
 * shorten, empty or lengthen an answer. Failures are compared by both message and byte offset.
 */
#include "Persistence/JournalReassembler.h"

#include <gtest/gtest.h>

#include <limits>

#include "Model/DocumentReadError.h"
#include "support/TestFiles.h"
#include "support/TestProviders.h"

using namespace quarn;
using namespace quarn::test;

namespace {

constexpr int64_t kMax = std::numeric_limits<int64_t>::max();

// Pairs a message with an offset so that one comparison covers both, and prints itself when a test
// fails. The default of -1 marks a result without an offset, so the "no failure" value cannot
// equal an expected error.
struct Failure {
  std::string message;
  int64_t byteOffset = -1;
  friend bool operator==(const Failure&, const Failure&) = default;
  friend std::ostream& operator<<(std::ostream& out, const Failure& f) {
    return out << f.message << " @" << f.byteOffset;
  }
};

// Turns a DocumentReadError into a value that can sit in a table. Exceptions of other types pass
// through and fail the test.
template <class Body>
Failure failureOf(Body body) {
  try {
    body();
    return {"no failure"};
  } catch (const DocumentReadError& error) {
    return {error.message, error.byteOffset};
  }
}

// The text is 45 bytes long with its newline, the number that the ranges below count on: [0, 45)
// is all of it and 46 is one past the end.
const Bytes& original() {
  static const Bytes bytes = toBytes("The quick brown fox jumps over the lazy dog.\n");
  return bytes;
}

}  // namespace

TEST(JournalReassemblerTest, SizesPlansAndRefusesImpossibleOnes) {
  using JournalReassembler::reconstructedSize;
  EXPECT_EQ(reconstructedSize({}), 0);
  // The range [4, 9) gives 5 bytes and "abc" gives 3, while the empty range and the empty addition
  // give none, which makes 8.
  EXPECT_EQ(reconstructedSize({SaveSegment::original({4, 9}), SaveSegment::added(toBytes("abc")),
                               SaveSegment::original({0, 0}), SaveSegment::added({})}),
            8);
  EXPECT_EQ(reconstructedSize({SaveSegment::original({0, kMax})}), kMax);

  // The last two plans both come to one byte more than int64_t holds: kMax + 1, and (kMax - 1) +
  // 2. The excess must be noticed before adding, because signed overflow is undefined.
  struct Case {
    std::vector<SaveSegment> plan;
    Failure failure;
  } cases[] = {
      {{SaveSegment::original({-1, 3})}, {"Invalid recovery range", 0}},
      {{SaveSegment::added(toBytes("x")), SaveSegment::original({-5, -2})}, {"Invalid recovery range", 0}},
      {{SaveSegment::original({0, kMax}), SaveSegment::added(toBytes("x"))}, {"Recovered document is too large", 0}},
      {{SaveSegment::original({1, kMax}), SaveSegment::original({0, 2})}, {"Recovered document is too large", 0}},
  };
  for (const Case& c : cases) EXPECT_EQ(failureOf([&] { reconstructedSize(c.plan); }), c.failure);
}

TEST(JournalReassemblerTest, RebuildsOriginalRangesAndAddedBytesInAnyChunkSize) {
  // Leaves out [4, 9), which is "quick", and puts "slow" in its place. The empty addition and the
  // empty range [3, 3) must add nothing and must not stop the rebuild.
  const std::vector<SaveSegment> plan = {SaveSegment::original({0, 4}),   SaveSegment::added(toBytes("slow")),
                                         SaveSegment::original({9, 44}),  SaveSegment::added({}),
                                         SaveSegment::original({44, 45}), SaveSegment::original({3, 3})};
  for (int64_t chunk : {int64_t(1), int64_t(2), int64_t(3), int64_t(7), JournalReassembler::kReadChunkSize}) {
    ScriptedProvider provider(original());
    EXPECT_EQ(toString(JournalReassembler::reconstruct(plan, provider, chunk)),
              "The slow brown fox jumps over the lazy dog.\n")
        << chunk;
  }
}

TEST(JournalReassemblerTest, AcceptsShortReadsAndContinuesWhereTheyEnded) {
  // Every answer holds at most 5 bytes.
  ScriptedProvider provider(original(), [](UByteRange, Bytes honest) {
    if (honest.size() > 5) honest.resize(5);
    return honest;
  });
  EXPECT_EQ(JournalReassembler::reconstruct({SaveSegment::original({0, 45})}, provider), original());
  // 45 bytes at no more than 5 an answer take 9 reads, so no byte is asked for again once it has
  // arrived.
  EXPECT_EQ(provider.reads(), 9);
}

TEST(JournalReassemblerTest, FailsWhereTheFileOnDiskCannotSupplyTheRange) {
  // Decides by where a read starts: one that begins below the limit is answered in full even if it
  // runs past it. With 7-byte chunks, the reads at 0, 7 and 14 succeed and the one at 21 gets
  // nothing.
  auto failing = [](uint64_t from) {
    return [from](UByteRange range, Bytes honest) { return range.lower >= from ? Bytes{} : honest; };
  };
  auto overlong = [](UByteRange, Bytes honest) {
    honest.push_back('!');
    return honest;
  };
  // The expected offset is a place in the original file, not in the rebuilt document. In the first
  // case one added byte comes before the range, yet the error names 40, the start of the range.
  struct Case {
    const char* what;
    std::vector<SaveSegment> plan;
    ScriptedProvider::Script script;
    int64_t chunk;
    Failure failure;
  } cases[] = {
      {"range past the end",
       {SaveSegment::added(toBytes("a")), SaveSegment::original({40, 46})},
       nullptr,
       1 << 20,
       {"Recovery range exceeds the original file", 40}},
      {"read fails midway",
       {SaveSegment::original({0, 45})},
       failing(21),
       7,
       {"Could not read the complete recovery baseline", 21}},
      {"read fails at once",
       {SaveSegment::original({10, 20})},
       failing(0),
       1 << 20,
       {"Could not read the complete recovery baseline", 10}},
      {"read returns too much",
       {SaveSegment::original({0, 4})},
       overlong,
       1 << 20,
       {"Could not read the complete recovery baseline", 0}},
  };
  for (const Case& c : cases) {
    ScriptedProvider provider(original(), c.script);
    EXPECT_EQ(failureOf([&] { JournalReassembler::reconstruct(c.plan, provider, c.chunk); }), c.failure) << c.what;
  }

  // Size errors come before any read.
  ScriptedProvider provider(original());
  // The bad range comes second, so checking ranges one by one while reading would already have
  // read the first.
  EXPECT_EQ(
      failureOf([&] {
        JournalReassembler::reconstruct({SaveSegment::original({0, 5}), SaveSegment::original({-1, 2})}, provider);
      }),
      (Failure{"Invalid recovery range", 0}));
  EXPECT_EQ(provider.reads(), 0);
}
