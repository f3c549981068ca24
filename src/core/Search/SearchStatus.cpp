/*
 * Words the failure messages of a search and merges the statuses of its parts by severity.
 */
#include "Search/SearchStatus.h"

namespace quarn {

SearchStatus SearchStatus::unreadable(int64_t byte) {
  return failed("Search stopped: the document could not be read (byte " + std::to_string(byte) + ").");
}

SearchStatus SearchStatus::hostFailed(const std::string& text) {
  return failed("Search stopped: the remote host could not search the file (" + text + ").");
}

SearchStatus SearchStatus::combined(const SearchStatus& first, const SearchStatus& second) {
  auto rank = [](Kind kind) { return kind == Kind::cancelled ? 2 : kind == Kind::failed ? 1 : 0; };
  // Strictly greater, so a tie keeps the first status; complete then failed compares 1 > 0 and
  // gives the second.
  return rank(second.kind_) > rank(first.kind_) ? second : first;
}

}  // namespace quarn
