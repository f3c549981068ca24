#include "Rendering/WrapAnchor.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "Model/ContentProvider.h"
#include "Model/ProgressiveByteSource.h"
#include "support/TestBuffers.h"

using namespace quarn;
using quarn::test::openIndexed;

namespace {

// Ten lines without a final line feed; at 10 columns lines 3, 4 and 5 have 4, 2 and 3 rows, the
// others one.
std::string tenLines() {
  const int lengths[] = {5, 5, 5, 35, 15, 25, 5, 5, 5, 5};
  std::string text;
  for (int i = 0; i < 10; ++i) {
    if (i > 0) text += "\n";
    text += std::string(size_t(lengths[i]), char('a' + i));
  }
  return text;
}

WrapAnchor advanced(WrapAnchor anchor, double rows, const WrapRowCounter& counter) {
  anchor.advance(rows, counter);
  return anchor;
}

}  // namespace

TEST(WrapRowCounterTest, CountsRowsFromRawBytes) {
  std::string exactlyThreshold(65536, 'x');
  std::string giant(65537, 'x');
  std::string cutSequences;
  for (int i = 0; i < 10; ++i) cutSequences += "\xE2\x82";
  auto buffer = openIndexed("short\n" + std::string(25, 'y') + "\n" + cutSequences + "\n" + exactlyThreshold + "\r\n" +
                            giant + "\n" + std::string(20, '\x82'));
  WrapRowCounter counter(*buffer, WrapLayout(10, 4));
  struct Case {
    int64_t line, rows;
  };
  const Case cases[] = {
      {0, 1},    {1, 3}, {2, 2},  // twenty cells: each byte of a cut sequence is one

      {3, 6554},  // at the threshold without its terminator: wrapped
      {4, 1},     // giant
      {5, 2},     // the last line, no terminator
      {-1, 1},   {6, 1}, {99, 1},
  };
  for (const Case& c : cases) EXPECT_EQ(counter.rowCount(c.line), c.rows) << c.line;
}

namespace {

// Bytes from memory of which some are said to be still arriving; reads that touch them counted.
class ArrivingProvider final : public ContentProvider, public ProgressiveByteSource {
 public:
  explicit ArrivingProvider(std::string text) : text_(std::move(text)) {}

  uint64_t byteCount() const override { return text_.size(); }
  Bytes bytes(UByteRange in) override {
    const uint64_t upper = std::min<uint64_t>(in.upper, text_.size());
    if (upper <= in.lower) return {};
    for (const ByteRange& range : arriving)
      if (int64_t(in.lower) < range.upper && range.lower < int64_t(upper)) ++readsOfArriving;
    return Bytes(text_.begin() + int64_t(in.lower), text_.begin() + int64_t(upper));
  }
  std::string storageDescription() override { return "arriving"; }

  std::vector<ByteRange> pendingRanges(ByteRange in) override {
    std::vector<ByteRange> inside;
    for (const ByteRange& range : arriving) {
      const ByteRange clipped{std::max(range.lower, in.lower), std::min(range.upper, in.upper)};
      if (!clipped.isEmpty()) inside.push_back(clipped);
    }
    return inside;
  }
  void warm(ByteRange) override {}
  std::function<void()> onReady() const override { return {}; }
  void setOnReady(std::function<void()>) override {}

  std::vector<ByteRange> arriving;
  int readsOfArriving = 0;

 private:
  std::string text_;
};

}  // namespace

// A line whose bytes are still arriving is drawn as one loading row: it counts as one and is not
// read, so scrolling past it never waits for it.
TEST(WrapRowCounterTest, ALineStillArrivingIsOneRowAndIsNotRead) {
  auto provider = std::make_shared<ArrivingProvider>(tenLines());
  auto buffer = openIndexed(provider);
  ASSERT_TRUE(buffer);
  provider->arriving = {{buffer->byteOffset(3) + 7, buffer->byteOffset(3) + 8}};
  WrapRowCounter counter(*buffer, WrapLayout(10, 4));
  EXPECT_TRUE(buffer->isLineArriving(3));
  EXPECT_FALSE(buffer->isLineArriving(4));
  EXPECT_EQ(counter.rowCount(3), 1);
  EXPECT_EQ(counter.rowCount(4), 2);
  EXPECT_EQ(provider->readsOfArriving, 0);
  provider->arriving.clear();
  EXPECT_EQ(counter.rowCount(3), 4);
}

TEST(WrapAnchorTest, AdvancingCarriesOverLines) {
  auto buffer = openIndexed(tenLines());
  ASSERT_EQ(buffer->displayLineCount(), 10);
  WrapRowCounter counter(*buffer, WrapLayout(10, 4));
  struct Case {
    WrapAnchor from;
    double rows;
    WrapAnchor to;
  };
  const Case cases[] = {
      {{5, 2, 0.5}, 1, {6, 0, 0.5}},  {{5, 0, 0}, -3, {3, 3, 0}},
      {{2, 0, 0}, 3.5, {3, 2, 0.5}},  {{0, 0, 0.75}, -0.5, {0, 0, 0.25}},
      {{0, 0, 0.5}, -5, {0, 0, 0}},  // stops at the top
      {{8, 0, 0}, 100, {9, 0, 0}},   // stops at the top of the last row
      {{9, 0, 0.5}, 0.25, {9, 0, 0}}, {{3, 0, 0}, 0, {3, 0, 0}},
      {{-4, 0, 0}, 1, {1, 0, 0}},   // a line before the document counts as the first
      {{40, 0, 0}, -1, {8, 0, 0}},  // and one past it as the last
      {{3, 7, 0}, -1, {5, 0, 0}},   // a row past its line's rows carries over too
      {{4, 1, 0}, NAN, {4, 1, 0}},    {{4, 1, 0}, INFINITY, {4, 1, 0}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(advanced(c.from, c.rows, counter), c.to)
        << c.from.line << "," << c.from.subRow << "," << c.from.fraction << " by " << c.rows;
  }

  auto empty = openIndexed("");
  WrapRowCounter emptyCounter(*empty, WrapLayout(10, 4));
  EXPECT_EQ(advanced({}, 5, emptyCounter), WrapAnchor{});
  EXPECT_EQ(advanced({}, -5, emptyCounter), WrapAnchor{});
}

TEST(WrapAnchorTest, ClampingPullsAnchorsBackIntoTheDocument) {
  auto buffer = openIndexed(tenLines());
  WrapRowCounter counter(*buffer, WrapLayout(10, 4));
  struct Case {
    WrapAnchor from, to;
  };
  const Case cases[] = {
      {{20, 2, 0.5}, {9, 0, 0}},  {{3, 9, 0.5}, {3, 3, 0}},
      {{9, 0, 0.5}, {9, 0, 0}},  // the last row of the document shows whole
      {{4, 1, 0.5}, {4, 1, 0.5}}, {{-2, 1, 0.5}, {0, 0, 0}},
      {{5, -1, 0.5}, {5, 0, 0}},
  };
  for (const Case& c : cases) {
    WrapAnchor anchor = c.from;
    anchor.clamp(counter);
    EXPECT_EQ(anchor, c.to) << c.from.line << "," << c.from.subRow;
  }

  // After the last lines are deleted an anchor beyond the end moves to the new last line.
  WrapAnchor anchor{8, 0, 0.5};
  buffer->deleteRange({buffer->byteOffset(6) - 1, buffer->byteCount()});
  anchor.clamp(counter);
  EXPECT_EQ(anchor, (WrapAnchor{5, 0, 0}));
}

TEST(WrapAnchorTest, AdvancingThereAndBackReturnsToTheSameAnchor) {
  const std::vector<std::string> pieces = {"a",       "bc", "\t", "\xE4\xB8\x80", "e\xCC\x81", "\xF0\x9F\x98\x80",
                                           "\xC3\x28"};
  std::mt19937 random(99);
  std::string text;
  for (int line = 0; line < 60; ++line) {
    for (int i = int(random() % 30); i > 0; --i) text += pieces[random() % pieces.size()];
    text += "\n";
  }
  auto buffer = openIndexed(text);
  WrapRowCounter counter(*buffer, WrapLayout(7, 4));
  for (int round = 0; round < 200; ++round) {
    WrapAnchor start{20 + int64_t(random() % 20), 0, double(random() % 8) / 8};
    start.subRow = int64_t(random()) % counter.rowCount(start.line);
    double rows = double(int(random() % 81) - 40) / 4;  // up to ten rows either way, in quarters
    WrapAnchor there = advanced(start, rows, counter);
    EXPECT_EQ(advanced(there, -rows, counter), start) << start.line << "," << start.subRow << " by " << rows;
  }
}
