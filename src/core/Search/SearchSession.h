#pragma once
// The state behind the find bar: it starts the searches of one window's document, feeds their
// results to the target view, and keeps the matches found so far with the total and the index of
// the current match. Every cancel raises a generation counter and every callback carries the
// generation it was started under, so results of an abandoned search never reach the view.
//
// Results that did not look at every byte (a file truncated on disk, a remote host that did not
// answer) are never taken for complete: the count is not stored, `failure` says why, and
// Replace All refuses. Main thread only.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Search/DocumentSearch.h"
#include "Search/SearchQuery.h"
#include "Search/SearchTarget.h"

namespace quarn {

struct ReplaceAllOutcome {
  // How many matches were replaced; none when nothing was (no match, the document changed meanwhile,
  // the search was superseded or incomplete).
  std::optional<int64_t> replaced;
  // Why nothing was replaced, when the user must be told.
  std::optional<std::string> message;
  friend bool operator==(const ReplaceAllOutcome&, const ReplaceAllOutcome&) = default;
};

class SearchSession : public std::enable_shared_from_this<SearchSession> {
 public:
  static constexpr const char* kReplaceAllActionName = "Replace All";

  // Without a target; its search finds nothing until the find bar installs the document's.
  static std::shared_ptr<SearchSession> create();
  ~SearchSession();

  std::weak_ptr<SearchTarget> target;
  // Called after the state the find bar shows has changed.
  std::function<void()> onChange;
  std::shared_ptr<DocumentSearch> documentSearch;

  // The highlight-all scan's matches so far, in document order, at most DocumentSearch::kMatchCap.
  const std::vector<Match>& matches() const { return matches_; }
  // The number of matches once the scan has completed; 0 before.
  int64_t totalCount() const { return totalCount_; }
  bool scanComplete() const { return scanComplete_; }
  // The position of the target's current match in `matches`, if it is there.
  std::optional<int64_t> currentIndex() const { return currentIndex_; }
  // Why the search could not look at every byte; none when nothing went wrong.
  const std::optional<std::string>& failure() const { return failure_; }
  // While Replace All builds the new document: the matches done and their number.
  struct ReplaceProgress {
    int64_t done = 0;
    int64_t total = 0;
  };
  const std::optional<ReplaceProgress>& replacing() const { return replacing_; }

  // Called once the match a run or a step looks for has been selected, found missing, or given up
  // (another search, a cancel): what the user does next may go on then.
  using Settled = std::function<void()>;
  // Selects the first match at or after the caret and highlights all matches.
  void run(const SearchQuery& query, Settled settled = {});
  // To the next match (direction > 0) or the previous one, wrapping around the document.
  void step(const SearchQuery& query, int direction, Settled settled = {});
  // Replaces every match as one undo step, provided the document has not changed since the call;
  // the new document is built off the interface thread (replacing() meanwhile), and cancel()
  // stops it. The completion is called exactly once, unless the call does nothing at all (an
  // empty pattern, no target, a read-only view).
  void replaceAll(const SearchQuery& query, std::string replacement,
                  std::function<void(const ReplaceAllOutcome&)> completion);
  // Abandons the running work; the results shown so far stay.
  void cancel();
  // Abandons the running work and forgets every result.
  void reset();

 private:
  struct PendingReplace {
    std::function<void(const ReplaceAllOutcome&)> completion;
  };

  SearchSession();
  int64_t caret(const SearchTarget& target) const;
  void cancelScan();
  void recomputeCurrentIndex();
  void noteFailure(const SearchStatus& status);
  void changed() const;
  // The navigation under way has landed or is given up.
  void settleNavigation();

  std::vector<Match> matches_;
  int64_t totalCount_ = 0;
  bool scanComplete_ = false;
  std::optional<int64_t> currentIndex_;
  std::optional<std::string> failure_;
  std::optional<ReplaceProgress> replacing_;
  std::shared_ptr<Cancellable> scan_;
  std::shared_ptr<Cancellable> nav_;
  Settled navSettled_;
  std::shared_ptr<PendingReplace> replace_;
  int64_t generation_ = 0;
};

}  // namespace quarn
