/*
 * Picks the feed's address and orders version texts, without sending a request. A version passes
 * through components, which cuts it at the dots, and piece, which makes each part a number;
 * isNewer then lets the first differing number decide. The feedURL overload that takes stored text
 * does the choosing, so a caller can read the setting on one thread and have it parsed on another.
 */
#include "Update/UpdateChecker.h"

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <optional>
#include <vector>

#include "Update/HTTPSFetch.h"
#include "platform/DefaultsStore.h"

#ifndef QUARN_DEFAULT_UPDATE_FEED_URL
#define QUARN_DEFAULT_UPDATE_FEED_URL "https://updates.quarn.invalid/appcast.json"
#endif

namespace quarn::UpdateChecker {

namespace {

// from_chars takes a minus but no plus, so the plus is removed here; "+-5" is refused rather than
// read as -5.
int64_t piece(std::string_view text) {
  const bool plus = text.starts_with('+');
  if (plus) text.remove_prefix(1);
  if (text.empty() || (plus && text.starts_with('-'))) return 0;
  int64_t value = 0;
  auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  // The whole text must be used up: "3-beta" stops at the dash and gives 0, not 3.
  if (error != std::errc() || end != text.data() + text.size()) return 0;
  return value;
}

std::vector<int64_t> components(std::string_view version) {
  size_t first = version.find_first_not_of(" \t");
  if (first == std::string_view::npos) return {};
  version = version.substr(first, version.find_last_not_of(" \t") - first + 1);
  if (version.starts_with('v') || version.starts_with('V')) version.remove_prefix(1);
  std::vector<int64_t> numbers;
  while (!version.empty()) {
    size_t dot = version.find('.');
    std::string_view text = version.substr(0, dot);
    if (!text.empty()) numbers.push_back(piece(text));
    // Without a further dot nothing remains, which ends the loop.
    version = dot == std::string_view::npos ? std::string_view() : version.substr(dot + 1);
  }
  return numbers;
}

}  // namespace

std::string defaultFeedURL() { return QUARN_DEFAULT_UPDATE_FEED_URL; }

std::string feedURL(const DefaultsStore& defaults, const std::string& fallback) {
  return feedURL(defaults.string(kFeedURLKey), fallback);
}

std::string feedURL(const std::optional<std::string>& stored, const std::string& fallback) {
  // Any address is taken as written, so that one which is not https is refused, never replaced.
  if (stored && HTTPSFetch::schemeOf(*stored)) return *stored;
  return fallback;
}

bool isNewer(std::string_view candidate, std::string_view current) {
  const std::vector<int64_t> left = components(candidate);
  const std::vector<int64_t> right = components(current);
  // Runs to the longer list, with 0 for what the shorter lacks: "2.0.1" against "2" compares 2
  // with 2, 0 with 0, then 1 with 0, and is newer.
  for (size_t i = 0; i < std::max(left.size(), right.size()); ++i) {
    const int64_t a = i < left.size() ? left[i] : 0;
    const int64_t b = i < right.size() ? right[i] : 0;
    if (a != b) return a > b;
  }
  return false;
}

}  // namespace quarn::UpdateChecker
