#include "Model/AddBuffer.h"

#include <gtest/gtest.h>

#include <random>
#include <string>

#include "support/TestFiles.h"

using namespace quarn;
using quarn::test::toBytes;
using quarn::test::toString;

namespace {

const size_t kBlockSizes[] = {1, 2, 3, 7, AddBuffer::kDefaultBlockSize};

int64_t appendIndexed(AddBuffer& buffer, std::string_view text) {
  Bytes bytes = toBytes(text);
  int64_t start = buffer.append(bytes);
  return buffer.indexNewlines(start);
}

// What the buffer must answer, computed from a plain string.
void expectMatches(const AddBuffer& buffer, const std::string& model) {
  ASSERT_EQ(buffer.byteCount(), int64_t(model.size()));
  EXPECT_EQ(toString(buffer.bytes({0, int64_t(model.size())})), model);
  std::vector<int64_t> newlines;
  for (size_t i = 0; i < model.size(); ++i) {
    if (model[i] == '\n') newlines.push_back(int64_t(i));
  }
  ASSERT_EQ(buffer.newlineCount(), int64_t(newlines.size()));
  for (size_t i = 0; i < newlines.size(); ++i) EXPECT_EQ(buffer.newlineAt(int64_t(i)), newlines[i]);
  for (int64_t at = 0; at <= int64_t(model.size()); ++at) {
    int64_t below = std::count(model.begin(), model.begin() + at, '\n');
    EXPECT_EQ(buffer.newlinesBelow(at), below) << at;
  }
}

}  // namespace

TEST(AddBufferTest, IndexesLineFeedsOfAppends) {
  for (size_t blockSize : kBlockSizes) {
    AddBuffer buffer(blockSize);
    Bytes bytes = toBytes("a\nb\n");
    EXPECT_EQ(buffer.append(bytes), 0);
    EXPECT_EQ(buffer.indexNewlines(0), 2) << blockSize;
    EXPECT_EQ(buffer.newlineAt(0), 1);
    EXPECT_EQ(buffer.newlineAt(1), 3);
    EXPECT_EQ(buffer.newlineOffset(0, {2, 4}), 1);
    EXPECT_EQ(buffer.newlineOffset(1, {2, 4}), std::nullopt);
    EXPECT_EQ(buffer.newlineOffset(1, {0, 4}), 3);
    EXPECT_EQ(buffer.newlineOffset(0, {2, 3}), std::nullopt);
    // Indexing again does not count the same line feeds twice.
    EXPECT_EQ(buffer.indexNewlines(0), 0);
    EXPECT_EQ(buffer.newlineCount(), 2);
  }
}

TEST(AddBufferTest, ReadsAcrossBlocks) {
  for (size_t blockSize : kBlockSizes) {
    std::mt19937_64 rng(blockSize);
    AddBuffer buffer(blockSize);
    std::string model;
    for (int i = 0; i < 60; ++i) {
      std::string text;
      size_t n = 1 + rng() % 9;
      for (size_t j = 0; j < n; ++j) text += "ab\ncd\r\n\xC3\xA9"[rng() % 10];
      appendIndexed(buffer, text);
      model += text;
    }
    expectMatches(buffer, model);
    for (int i = 0; i < 50; ++i) {
      int64_t from = int64_t(rng() % (model.size() + 3));
      uint8_t out[13] = {};
      int64_t got = buffer.copyBytes(from, out);
      int64_t expected = std::clamp<int64_t>(int64_t(model.size()) - from, 0, 13);
      ASSERT_EQ(got, expected);
      EXPECT_EQ(std::string(reinterpret_cast<char*>(out), size_t(got)),
                model.substr(size_t(std::min<int64_t>(from, int64_t(model.size()))), size_t(got)));
    }
  }
}

// A copy keeps its length while the original grows, and a copy that appends gets storage of its
// own instead of writing where the original writes.
TEST(AddBufferTest, CopiesAreIndependent) {
  for (size_t blockSize : kBlockSizes) {
    AddBuffer live(blockSize);
    appendIndexed(live, "one\ntwo");
    AddBuffer copy = live;
    appendIndexed(live, "\nthree\n");
    expectMatches(copy, "one\ntwo");
    expectMatches(live, "one\ntwo\nthree\n");

    appendIndexed(copy, "X\nY");
    expectMatches(copy, "one\ntwoX\nY");
    expectMatches(live, "one\ntwo\nthree\n");
    appendIndexed(live, "four");
    expectMatches(live, "one\ntwo\nthree\nfour");
    expectMatches(copy, "one\ntwoX\nY");
  }
}

// Bytes gathered apart and then adopted read back as if appended: from an empty buffer, one that
// ends inside a block and one that ends on a block's end, in pieces that cross blocks.
TEST(AddBufferTest, AdoptedRunsReadBackAsAppends) {
  const std::string heads[] = {"", "ab\nc", "0123456\n"};
  for (size_t blockSize : kBlockSizes) {
    for (const std::string& head : heads) {
      SCOPED_TRACE(std::to_string(blockSize) + " after " + std::to_string(head.size()) + " bytes");
      AddBuffer buffer(blockSize);
      appendIndexed(buffer, head);
      AddBuffer before = buffer;
      AddBuffer::Run run(buffer);
      EXPECT_EQ(run.start(), int64_t(head.size()));
      std::string added;
      for (int i = 0; i < 40; ++i) {
        const std::string piece = std::string(size_t(i % 5), 'x') + (i % 3 == 0 ? "\n" : "y") + std::to_string(i);
        EXPECT_EQ(run.append(toBytes(piece)), i % 3 == 0 ? 1 : 0);
        added += piece;
      }
      EXPECT_EQ(run.byteCount(), int64_t(added.size()));
      ASSERT_TRUE(buffer.adopt(run));
      EXPECT_EQ(run.byteCount(), 0);
      expectMatches(buffer, head + added);
      // A copy made before keeps what it had; appends go on after the adopted bytes.
      expectMatches(before, head);
      appendIndexed(buffer, "z\n");
      expectMatches(buffer, head + added + "z\n");
    }
  }
}

// A run made before the buffer grew no longer follows on from it: refused, nothing changes.
TEST(AddBufferTest, ARunOvertakenByAnAppendIsRefused) {
  AddBuffer buffer(3);
  appendIndexed(buffer, "a\n");
  AddBuffer::Run run(buffer);
  run.append(toBytes("late\n"));
  appendIndexed(buffer, "b");
  EXPECT_FALSE(buffer.adopt(run));
  expectMatches(buffer, "a\nb");
}
