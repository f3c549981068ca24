/*
 * Edits move only rows_, the anchor and stale_; coordinates are worked out when a reader asks.
 * Everything that needs a position goes through start() or rowAt(), which rebuild the sums first
 * if an edit left them behind. scrollTo() turns a coordinate into a row and an offset, and
 * scrollY() turns them back against the current heights, so insert() and erase() must keep the
 * anchor on its row.
 */
#include "AI/TranscriptLayout.h"

#include <algorithm>

namespace quarn {

// One start exists even without rows, so contentHeight() works on an empty layout.
TranscriptLayout::TranscriptLayout(int64_t topInset, int64_t bottomInset)
    : topInset_(topInset), bottomInset_(bottomInset), starts_{topInset} {}

void TranscriptLayout::insert(size_t at, int64_t height, int64_t gapAbove) {
  at = std::min(at, rows_.size());
  // A row put before the view's row leaves the view on the row it was on.
  if (!rows_.empty() && at <= anchorRow_) ++anchorRow_;
  rows_.insert(rows_.begin() + ptrdiff_t(at), Row{std::max<int64_t>(height, 0), std::max<int64_t>(gapAbove, 0)});
  // The start at this index stays right, since it sums only the rows before it.
  markChanged(at);
}

void TranscriptLayout::erase(size_t at) {
  if (at >= rows_.size()) return;
  rows_.erase(rows_.begin() + ptrdiff_t(at));
  if (at < anchorRow_) {
    --anchorRow_;
  } else if (at == anchorRow_) {
    // The view's row went: the view stands at the top of what followed it.
    anchorRow_ = std::min(at, rows_.empty() ? 0 : rows_.size() - 1);
    anchorOffset_ = 0;
  }
  markChanged(at);
}

void TranscriptLayout::setHeight(size_t row, int64_t height) {
  height = std::max<int64_t>(height, 0);
  // An unchanged height leaves the sums valid and saves a rebuild.
  if (rows_[row].height == height) return;
  rows_[row].height = height;
  markChanged(row);
}

void TranscriptLayout::markChanged(size_t from) { stale_ = std::min(stale_, from); }

void TranscriptLayout::update() const {
  starts_.resize(rows_.size() + 1);
  starts_[0] = topInset_;
  // With an inset of 10 and rows of height 20 and 30, each with gap 5, the starts are 10, 30 and
  // 65, the first gap being ignored.
  for (size_t i = stale_; i < rows_.size(); ++i) starts_[i + 1] = starts_[i] + gap(i) + rows_[i].height;
  stale_ = rows_.size();
}

int64_t TranscriptLayout::start(size_t row) const {
  // The starts up to stale_ are right.
  if (row > stale_) update();
  return starts_[row];
}

int64_t TranscriptLayout::gap(size_t row) const { return row == 0 ? 0 : rows_[row].gap; }

int64_t TranscriptLayout::top(size_t row) const { return start(row) + gap(row); }

int64_t TranscriptLayout::contentHeight() const { return start(rows_.size()) + bottomInset_; }

size_t TranscriptLayout::rowAt(int64_t y) const {
  if (rows_.empty()) return 0;
  // The search reads starts_ directly, so it must be current and sized to the rows.
  update();
  // The first start past y belongs to the row after the one holding y.
  auto after = std::upper_bound(starts_.begin(), starts_.begin() + ptrdiff_t(rows_.size()), y);
  return after == starts_.begin() ? 0 : size_t(after - starts_.begin()) - 1;
}

void TranscriptLayout::setViewportHeight(int64_t height) { viewport_ = std::max<int64_t>(height, 0); }

int64_t TranscriptLayout::maxScrollY() const { return std::max<int64_t>(contentHeight() - viewport_, 0); }

int64_t TranscriptLayout::scrollY() const {
  if (following_ || rows_.empty()) return maxScrollY();
  // Rows that shrank can leave the anchor past the end, hence the clamp.
  return std::clamp<int64_t>(start(anchorRow_) + anchorOffset_, 0, maxScrollY());
}

void TranscriptLayout::scrollTo(int64_t y) {
  const int64_t end = maxScrollY();
  y = std::clamp<int64_t>(y, 0, end);
  following_ = y >= end;
  anchorRow_ = rowAt(y);
  // The offset is negative inside the top inset: y 0 with an inset of 10 gives -10.
  anchorOffset_ = rows_.empty() ? y : y - start(anchorRow_);
}

TranscriptLayout::Span TranscriptLayout::rowsNear(int64_t margin) const {
  if (rows_.empty()) return {};
  const int64_t y = scrollY();
  const int64_t from = y - margin, to = y + viewport_ + margin;
  // The lower edge is exclusive: a view of 50 at 100 without margin ends with the row holding 149.
  return {rowAt(from), std::min(rowAt(std::max(from, to - 1)) + 1, rows_.size())};
}

bool TranscriptLayout::check() const {
  int64_t at = topInset_;
  for (size_t i = 0; i < rows_.size(); ++i) {
    if (start(i) != at || rows_[i].height < 0 || rows_[i].gap < 0) return false;
    at += gap(i) + rows_[i].height;
  }
  return start(rows_.size()) == at && (rows_.empty() ? anchorRow_ == 0 : anchorRow_ < rows_.size());
}

}  // namespace quarn
