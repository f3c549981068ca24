#pragma once
// The current filter of one row view: a new query cancels the old filter and starts a new one on
// a serial queue of its own ("org.quarn.Quarn.filter"), and progress of a filter that has been
// replaced reaches nobody. Main thread only.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "Lenses/FilterReadout.h"
#include "Lenses/FilteredRowSource.h"

namespace quarn {

class RowFilterCoordinator {
 public:
  using SetSource = std::function<void(std::shared_ptr<RowSource>)>;
  using CountCallback = std::function<void(int64_t matches, bool complete)>;

  RowFilterCoordinator();
  ~RowFilterCoordinator();
  RowFilterCoordinator(const RowFilterCoordinator&) = delete;
  RowFilterCoordinator& operator=(const RowFilterCoordinator&) = delete;

  // Cancels the current filter and forgets it.
  void cancel();

  // Replaces the current filter by one for the query and answers the source the view now shows.
  // Without a query (or an empty one) the view shows the base and no scan starts; without a base
  // there is nothing to show; without a reader the base is shown unfiltered. setSource is called
  // before this returns; rowCountDidChange, then onCount, are called on the main queue as the new
  // filter publishes, and never for a filter that has been replaced.
  std::shared_ptr<RowSource> apply(const std::optional<std::string>& query, std::shared_ptr<RowSource> base,
                                   std::shared_ptr<DocumentByteReader> reader, const SetSource& setSource,
                                   std::function<void()> rowCountDidChange, CountCallback onCount);

  const std::shared_ptr<FilteredRowSource>& filter() const { return filter_; }
  // Whether the base has rows the current filter will never judge, so that only running it again
  // shows them: a running filter follows its base as it grows, a complete one has judged every row
  // it had. Without a filter, whether the base has more rows than when the query was applied.
  bool missesRowsOf(const RowSource& base, int64_t rowsWhenApplied) const;

 private:
  std::shared_ptr<FilteredRowSource> filter_;
  // Lets queued progress find out whether the coordinator is still there.
  std::shared_ptr<RowFilterCoordinator*> self_;
};

}  // namespace quarn
