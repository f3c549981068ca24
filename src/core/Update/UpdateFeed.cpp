/*
 * Turns the feed's JSON text into an UpdateFeed, with malformed text and wrong types answered by
 * an empty result, and recovers that feed from the std::any a notification carries. A member of
 * the wrong type, required or optional, rejects the feed as a whole.
 */
#include "Update/UpdateFeed.h"

#include <nlohmann/json.hpp>

namespace quarn {

namespace {

// A text member: absent or null gives none; false when it is there with another type.
bool optionalText(const nlohmann::json& object, const char* key, std::optional<std::string>& into) {
  auto found = object.find(key);
  if (found == object.end() || found->is_null()) return true;
  if (!found->is_string()) return false;
  into = found->get<std::string>();
  return true;
}

}  // namespace

std::optional<UpdateFeed> UpdateFeed::decode(std::string_view json) {
  // With exceptions turned off, malformed text yields a discarded value, which the next line tests
  // for.
  nlohmann::json parsed = nlohmann::json::parse(json, nullptr, false);
  if (parsed.is_discarded() || !parsed.is_object()) return std::nullopt;
  auto version = parsed.find("version");
  auto url = parsed.find("url");
  if (version == parsed.end() || !version->is_string() || url == parsed.end() || !url->is_string())
    return std::nullopt;
  UpdateFeed feed;
  feed.version = version->get<std::string>();
  feed.url = url->get<std::string>();
  if (!optionalText(parsed, "notes", feed.notes) || !optionalText(parsed, "sha256", feed.sha256)) return std::nullopt;
  if (auto size = parsed.find("size"); size != parsed.end() && !size->is_null()) {
    // nlohmann holds 9223372036854775808 as unsigned, and converting it to int64_t would make it
    // negative, so it is refused first; 1.5 fails the integer test below.
    if (size->is_number_unsigned() && size->get<uint64_t>() > uint64_t(INT64_MAX)) return std::nullopt;
    if (!size->is_number_integer()) return std::nullopt;
    feed.size = size->get<int64_t>();
  }
  return feed;
}

namespace UpdateOffer {

std::optional<UpdateFeed> feed(const std::any& object) {
  if (const auto* found = std::any_cast<UpdateFeed>(&object)) return *found;
  return std::nullopt;
}

std::string message(const UpdateFeed& feed) { return "Quarn " + feed.version + " is available."; }

}  // namespace UpdateOffer

}  // namespace quarn
