#pragma once
// Where the rows of the assistant's transcript lie (user turns, the pieces of each reply) and where
// the view stands among them. A transcript can be taller than any widget may be, so the view keeps
// its place here, in 64-bit content coordinates, and shows only the rows near it. Two things keep
// it cheap and steady: the rows' tops are prefix sums recomputed only from the first row that
// changed (rows grow and change at the end, where a reply streams, or near the view, where rows are
// laid out again), and the view's place is a row and an offset into it, so rows above it that
// change height never move what is being read. While the view follows the end it stays there as
// rows come and grow.
#include <cstddef>
#include <cstdint>
#include <vector>

namespace quarn {

class TranscriptLayout {
 public:
  // Room above the first row and below the last.
  explicit TranscriptLayout(int64_t topInset = 0, int64_t bottomInset = 0);

  size_t count() const { return rows_.size(); }
  // A row of the given height at `at` (at most count()), `gapAbove` apart from the row before it
  // (the first row has none above it).
  void insert(size_t at, int64_t height, int64_t gapAbove);
  void erase(size_t at);
  void setHeight(size_t row, int64_t height);
  int64_t height(size_t row) const { return rows_[row].height; }

  // Where the row's own top lies, below its gap.
  int64_t top(size_t row) const;
  int64_t contentHeight() const;
  // The row whose extent (its gap and itself) holds y, the first or last beyond the ends; none
  // without rows.
  size_t rowAt(int64_t y) const;

  void setViewportHeight(int64_t height);
  int64_t viewportHeight() const { return viewport_; }
  // The content coordinate at the top of the view, 0 … maxScrollY().
  int64_t scrollY() const;
  int64_t maxScrollY() const;
  // Stops following the end unless y reaches it.
  void scrollTo(int64_t y);
  void scrollBy(int64_t dy) { scrollTo(scrollY() + dy); }
  void scrollToEnd() { following_ = true; }
  bool followsEnd() const { return following_; }

  // The rows that meet the view widened by `margin` above and below: [first, last).
  struct Span {
    size_t first = 0;
    size_t last = 0;
  };
  Span rowsNear(int64_t margin) const;

  // Every top agrees with the heights and gaps before it, the view's row exists: tests call it.
  bool check() const;

 private:
  struct Row {
    int64_t height;
    int64_t gap;
  };

  // Where the row's extent (its gap) begins.
  int64_t start(size_t row) const;
  int64_t gap(size_t row) const;
  void markChanged(size_t from);
  void update() const;

  int64_t topInset_;
  int64_t bottomInset_;
  std::vector<Row> rows_;
  // starts_[i] is where row i's extent begins; starts_[count()] is where the last one ends. Right
  // for the rows before stale_.
  mutable std::vector<int64_t> starts_;
  mutable size_t stale_ = 0;
  int64_t viewport_ = 0;
  // The view's top is anchorOffset_ below the start of anchorRow_'s extent.
  size_t anchorRow_ = 0;
  int64_t anchorOffset_ = 0;
  bool following_ = true;
};

}  // namespace quarn
