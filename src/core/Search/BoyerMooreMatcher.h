#pragma once
// The literal matcher of document search and of the lenses' row filters. It is the agent's
// matcher, so a local and a remote search of the same bytes find exactly the same starts: every
// start where Boyer-Moore-Horspool over the folded bytes would match, overlapping ones included.
#include <array>
#include <cstdint>
#include <span>

#include "Model/ByteRange.h"
#include "Search/AgentSearchMatcher.h"

namespace quarn {

class BoyerMooreMatcher {
 public:
  static constexpr size_t kNone = AgentSearchMatcher::kNone;

  // When not case-sensitive the pattern is stored with A-Z folded to a-z.
  BoyerMooreMatcher(std::span<const uint8_t> pattern, bool caseSensitive) : fast_(pattern, caseSensitive) {}

  const Bytes& pattern() const { return fast_.pattern(); }
  bool caseSensitive() const { return fast_.caseSensitive(); }
  const std::array<int64_t, 256>& skip() const { return fast_.skip(); }

  // An empty pattern is in every slice, the empty one included.
  bool contains(std::span<const uint8_t> slice) const {
    return pattern().empty() || fast_.nextMatch(slice, 0) != kNone;
  }
  // The first start at or after `from` where the pattern matches, or kNone.
  size_t nextMatch(std::span<const uint8_t> window, size_t from) const { return fast_.nextMatch(window, from); }
  // Calls found(i) for every matching start in the window, in increasing order.
  template <class Found>
  void scan(std::span<const uint8_t> window, Found&& found) const {
    fast_.scan(window, std::forward<Found>(found));
  }

 private:
  AgentSearchMatcher fast_;
};

}  // namespace quarn
