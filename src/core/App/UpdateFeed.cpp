/*
 * Unpacks an update feed from a notification's object without throwing on other types, and words
 * the offer.
 */
#include "App/UpdateFeed.h"

namespace quarn::UpdateOffer {

std::optional<UpdateFeed> feed(const std::any& object) {
  if (const auto* found = std::any_cast<UpdateFeed>(&object)) return *found;
  return std::nullopt;
}

std::string message(const UpdateFeed& feed) { return "Quarn " + feed.version + " is available."; }

}  // namespace quarn::UpdateOffer
