#pragma once
// What a check for updates decides, apart from the asking and showing: the feed's address and
// how two version texts compare.
#include <optional>
#include <string>
#include <string_view>

namespace quarn {

class DefaultsStore;

namespace UpdateChecker {

// A check the user asked for shows every outcome; the one at launch only announces a newer version.
enum class CheckPresentation { modal, quietBanner };

inline constexpr const char* kFeedURLKey = "update.feedURL";

// The built-in address (a build setting, path "/appcast.json").
std::string defaultFeedURL();
// "update.feedURL" when it holds an address (any scheme: the check refuses all but https with the
// HTTPS message), read anew each time; otherwise the fallback.
std::string feedURL(const DefaultsStore& defaults, const std::string& fallback = defaultFeedURL());
// The same from what "update.feedURL" holds (nothing when unset).
std::string feedURL(const std::optional<std::string>& stored, const std::string& fallback);

// Whether the candidate version is newer than the current one. Each text is trimmed of spaces and
// tabs and loses one leading "v" or "V"; its pieces between dots (empty ones dropped) are read as
// signed decimal integers, anything else (or beyond 64 bits) as 0, and a missing piece counts 0:
// "1.10" is newer than "1.2", "1.2.0" is not, and "1.3-beta" reads as 1.0.
bool isNewer(std::string_view candidate, std::string_view current);

}  // namespace UpdateChecker

}  // namespace quarn
