/*
 * Settles what a scan's raw outcome means to its caller. The wrap pass is a function, so its scan
 * costs nothing when the first pass already decides the answer, and the collector turns too many
 * matches into a failure.
 */
#include "Search/DocumentSearch.h"

namespace quarn {

MatchResult withWrapAround(MatchResult firstPass, const std::function<MatchResult()>& wrapPass) {
  if (firstPass.match || firstPass.status.kind() == SearchStatus::Kind::cancelled ||
      firstPass.status.message() == SearchStatus::kConnectionClosedMessage) {
    return firstPass;
  }
  MatchResult wrapped = wrapPass();
  wrapped.status = SearchStatus::combined(firstPass.status, wrapped.status);
  return wrapped;
}

bool RangeCollector::add(const Match& match) {
  // With a limit of 3, three matches succeed and the fourth sets the flag.
  if (int64_t(ranges_.size()) >= limit_) {
    tooMany_ = true;
    return false;
  }
  ranges_.push_back(match.range);
  return true;
}

std::pair<std::vector<ByteRange>, SearchStatus> RangeCollector::take(SearchStatus scanned) {
  if (tooMany_) return {{}, SearchStatus::failed(DocumentSearch::kTooManyMatchesMessage)};
  return {std::move(ranges_), std::move(scanned)};
}

}  // namespace quarn
