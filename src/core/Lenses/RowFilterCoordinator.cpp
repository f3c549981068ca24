/*
 * Runs at most one filter over a row source and passes its progress to the view. Starting a filter
 * cancels the one before, and each report hops to the main queue, where it is compared with the
 * current filter before a callback runs.
 */
#include "Lenses/RowFilterCoordinator.h"

#include "platform/Dispatch.h"

namespace quarn {

// The coordinator holds the lasting reference to this pointer, so once it is destroyed the weak
// copies in queued reports no longer lock.
RowFilterCoordinator::RowFilterCoordinator() : self_(std::make_shared<RowFilterCoordinator*>(this)) {}

RowFilterCoordinator::~RowFilterCoordinator() { cancel(); }

void RowFilterCoordinator::cancel() {
  if (filter_) filter_->cancel();
  filter_.reset();
}

bool RowFilterCoordinator::missesRowsOf(const RowSource& base, int64_t rowsWhenApplied) const {
  if (!filter_) return base.rowCount() > rowsWhenApplied;
  // A complete filter that judged 1,000 rows of a base now holding 1,200 misses 200; a running one
  // answers false.
  return filter_->isComplete() && base.rowCount() > filter_->judgedRows();
}

std::shared_ptr<RowSource> RowFilterCoordinator::apply(const std::optional<std::string>& query,
                                                       std::shared_ptr<RowSource> base,
                                                       std::shared_ptr<DocumentByteReader> reader,
                                                       const SetSource& setSource,
                                                       std::function<void()> rowCountDidChange, CountCallback onCount) {
  cancel();
  if (!query || query->empty()) {
    if (base) setSource(base);
    return base;
  }
  if (!base) return nullptr;
  if (!reader) {
    setSource(base);
    return base;
  }
  auto filter = FilteredRowSource::substring(*query, base, std::move(reader));
  // Both are held weakly: a strong filter pointer in its own progress callback would keep the
  // filter alive for ever.
  std::weak_ptr<RowFilterCoordinator*> weakSelf = self_;
  std::weak_ptr<FilteredRowSource> weakFilter = filter;
  filter->setOnProgress([weakSelf, weakFilter, rowCountDidChange = std::move(rowCountDidChange),
                         onCount = std::move(onCount)](int64_t count, bool complete) {
    MainQueue::async([weakSelf, weakFilter, rowCountDidChange, onCount, count, complete] {
      auto self = weakSelf.lock();
      auto filter = weakFilter.lock();
      // Checked when the report runs, not when it is queued, because the filter may be replaced in
      // between.
      if (!self || !filter || (*self)->filter_ != filter) return;
      if (rowCountDidChange) rowCountDidChange();
      if (onCount) onCount(count, complete);
    });
  });
  // Stored before the scan starts, since reports are matched against filter_.
  filter_ = filter;
  setSource(filter);
  filter->build(std::make_shared<SerialQueue>(queueLabel(".filter")));
  return filter;
}

}  // namespace quarn
