/*
 * Splits both lines into characters and compares them from the front, then from the back, which
 * leaves the differing middle.
 */
#include "Edits/IntralineDiff.h"

#include <algorithm>
#include <vector>

#include "Encoding/UnicodeCharacters.h"

namespace quarn::IntralineDiff {

namespace {

std::vector<std::string_view> characters(std::string_view text) {
  std::vector<std::string_view> out;
  size_t start = 0;
  for (size_t end : UnicodeCharacters::ends(text)) {
    out.push_back(text.substr(start, end - start));
    start = end;
  }
  return out;
}

}  // namespace

Change change(std::string_view old, std::string_view now) {
  const std::vector<std::string_view> a = characters(old);
  const std::vector<std::string_view> b = characters(now);
  const size_t shorter = std::min(a.size(), b.size());
  size_t prefix = 0;
  while (prefix < shorter && UnicodeCharacters::canonicallyEqual(a[prefix], b[prefix])) ++prefix;
  size_t suffix = 0;
  // The suffix must not reach into the prefix, or a range could end before it starts: aa to aaa
  // has prefix 2 and suffix 0, giving 2 to 2 in the old line and 2 to 3 in the new.
  while (suffix < shorter - prefix &&
         UnicodeCharacters::canonicallyEqual(a[a.size() - 1 - suffix], b[b.size() - 1 - suffix])) {
    ++suffix;
  }
  return Change{{int64_t(prefix), int64_t(a.size() - suffix)}, {int64_t(prefix), int64_t(b.size() - suffix)}};
}

}  // namespace quarn::IntralineDiff
