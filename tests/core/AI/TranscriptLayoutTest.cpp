#include "AI/TranscriptLayout.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>

using namespace quarn;

namespace {

constexpr int64_t kInset = 10;

// The plain reading of a transcript: every extent (a row's gap above it, then the row) summed
// from the first row, which has no gap above it.
struct PlainRows {
  std::vector<int64_t> heights;
  std::vector<int64_t> gaps;
  // Where each extent starts, and where the last ends; summed again after every change.
  std::vector<int64_t> starts{kInset};

  void sum() {
    starts.assign(1, kInset);
    for (size_t i = 0; i < heights.size(); ++i) starts.push_back(starts.back() + (i == 0 ? 0 : gaps[i]) + heights[i]);
  }
  int64_t top(size_t row) const { return starts[row] + (row == 0 ? 0 : gaps[row]); }
  int64_t contentHeight() const { return starts.back() + kInset; }
  // The last row whose extent starts at or above y; the first above them all.
  size_t rowAt(int64_t y) const {
    size_t row = 0;
    for (size_t i = 0; i < heights.size(); ++i)
      if (starts[i] <= y) row = i;
    return row;
  }
};

}  // namespace

// Rows inserted anywhere (mostly at the end and before the last, as replies grow), dropped, and
// measured again, with the view moving among them: every top, the content's height and the row
// under a point agree with sums from the first row. Seeds 1 to 3, printed on failure.
TEST(TranscriptLayoutTest, AgreesWithSumsFromTheFirstRowThroughEveryChange) {
  for (unsigned seed : {1u, 2u, 3u}) {
    SCOPED_TRACE("seed " + std::to_string(seed));
    std::mt19937 random(seed);
    auto below = [&](size_t n) { return size_t(std::uniform_int_distribution<size_t>(0, n - 1)(random)); };
    TranscriptLayout layout(kInset, kInset);
    PlainRows plain;
    layout.setViewportHeight(500);
    for (int step = 0; step < 3000; ++step) {
      const size_t n = plain.heights.size();
      const int64_t height = int64_t(below(4000)), gap = below(2) == 0 ? 12 : 0;
      switch (below(8)) {
        case 0:
        case 1: {
          const size_t at = n == 0 ? 0 : (below(3) == 0 ? below(n + 1) : n - std::min<size_t>(n, below(2)));
          layout.insert(at, height, gap);
          plain.heights.insert(plain.heights.begin() + ptrdiff_t(at), height);
          plain.gaps.insert(plain.gaps.begin() + ptrdiff_t(at), gap);
          break;
        }
        case 2:
          if (n == 0) break;
          {
            const size_t at = below(n);
            layout.erase(at);
            plain.heights.erase(plain.heights.begin() + ptrdiff_t(at));
            plain.gaps.erase(plain.gaps.begin() + ptrdiff_t(at));
          }
          break;
        case 3:
        case 4:
          if (n == 0) break;
          {
            const size_t at = below(4) == 0 ? below(n) : n - 1;
            layout.setHeight(at, height);
            plain.heights[at] = height;
          }
          break;
        case 5: layout.scrollTo(int64_t(below(size_t(plain.contentHeight()) + 1))); break;
        case 6: layout.scrollBy(int64_t(below(4000)) - 2000); break;
        default: layout.scrollToEnd();
      }
      plain.sum();
      ASSERT_TRUE(layout.check()) << "step " << step;
      ASSERT_EQ(layout.count(), plain.heights.size());
      ASSERT_EQ(layout.contentHeight(), plain.contentHeight()) << "step " << step;
      ASSERT_EQ(layout.maxScrollY(), std::max<int64_t>(plain.contentHeight() - 500, 0));
      ASSERT_GE(layout.scrollY(), 0);
      ASSERT_LE(layout.scrollY(), layout.maxScrollY());
      if (plain.heights.empty()) continue;
      for (size_t probe : {size_t(0), below(plain.heights.size()), plain.heights.size() - 1}) {
        ASSERT_EQ(layout.top(probe), plain.top(probe)) << "step " << step << " row " << probe;
        const int64_t y = int64_t(below(size_t(plain.contentHeight()) + 1));
        ASSERT_EQ(layout.rowAt(y), plain.rowAt(y)) << "step " << step << " y " << y;
      }
      // The rows near the view run from the one at its top to the one at its bottom, widened by the
      // margin: every row that meets that band is among them.
      const TranscriptLayout::Span near = layout.rowsNear(100);
      const int64_t from = layout.scrollY() - 100, to = layout.scrollY() + 500 + 100;
      EXPECT_EQ(near.first, plain.rowAt(from));
      EXPECT_EQ(near.last, plain.rowAt(to - 1) + 1);
      for (size_t i = 0; i < plain.heights.size(); ++i) {
        const bool meets = plain.starts[i + 1] > from && plain.starts[i] < to;
        ASSERT_TRUE(!meets || (i >= near.first && i < near.last)) << "step " << step << " row " << i;
      }
    }
  }
}

// The view stands on a row: rows above it that grow, shrink, come or go leave what it shows where
// it was; following the end keeps the end in view however the rows grow, until the view is
// scrolled away from it, and scrolling back to the end follows it again.
TEST(TranscriptLayoutTest, TheViewKeepsItsRowAndFollowsTheEndUntilScrolledAway) {
  TranscriptLayout layout(kInset, kInset);
  layout.setViewportHeight(600);
  for (int i = 0; i < 100; ++i) layout.insert(layout.count(), 300, i % 10 == 0 ? 12 : 0);
  EXPECT_TRUE(layout.followsEnd());
  EXPECT_EQ(layout.scrollY(), layout.maxScrollY());

  layout.scrollTo(layout.top(50) + 40);
  EXPECT_FALSE(layout.followsEnd());
  const int64_t shown = layout.scrollY() - layout.top(50);
  layout.setHeight(10, 900);
  layout.insert(20, 500, 12);
  layout.erase(5);
  EXPECT_EQ(layout.scrollY() - layout.top(50), shown);
  // Rows below the view and at the end change nothing of it either.
  const int64_t y = layout.scrollY();
  layout.setHeight(70, 20);
  layout.insert(layout.count(), 5000, 12);
  EXPECT_EQ(layout.scrollY(), y);

  layout.scrollToEnd();
  layout.insert(layout.count(), 4000, 12);
  layout.setHeight(layout.count() - 1, 7000);
  EXPECT_EQ(layout.scrollY(), layout.maxScrollY());
  layout.scrollBy(-1);
  EXPECT_FALSE(layout.followsEnd());
  layout.scrollBy(1);
  EXPECT_TRUE(layout.followsEnd());
  ASSERT_TRUE(layout.check());
}

// A transcript far taller than a widget or a 32-bit coordinate can be: its end is reached, and
// the rows near the view are its last ones.
TEST(TranscriptLayoutTest, ATranscriptTallerThanThirtyTwoBitsIsReadToItsEnd) {
  TranscriptLayout layout(kInset, kInset);
  layout.setViewportHeight(700);
  constexpr int64_t kRowHeight = 3'000'000;
  for (int i = 0; i < 3000; ++i) layout.insert(layout.count(), kRowHeight, 12);
  EXPECT_GT(layout.contentHeight(), int64_t(1) << 33);
  layout.scrollToEnd();
  const TranscriptLayout::Span near = layout.rowsNear(700);
  EXPECT_EQ(near.last, layout.count());
  EXPECT_EQ(near.first, layout.count() - 1);
  EXPECT_EQ(layout.top(layout.count() - 1) + kRowHeight + kInset, layout.scrollY() + 700);
  layout.scrollTo(0);
  EXPECT_EQ(layout.rowsNear(0).first, 0u);
  layout.scrollTo(layout.top(2000));
  EXPECT_EQ(layout.rowAt(layout.scrollY()), 2000u);
}
