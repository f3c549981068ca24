#pragma once
// The update feed: the JSON object at the feed address that names the newest published version,
// its package and, for the download's verification, the package's size and SHA-256. A check made
// without being asked posts it with "quarn.updateAvailable"; the window offers it in its banner
// and hands it back to the update client's approved download, which checks the package before
// anything is offered for installation.
#include <any>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace quarn {

struct UpdateFeed {
  std::string version;
  // The package's address.
  std::string url;
  // The release notes' address.
  std::optional<std::string> notes;
  // Without both of these, or with a size below one byte, the package is never downloaded.
  std::optional<std::string> sha256;
  std::optional<int64_t> size;

  // The feed in the JSON text: an object with the texts "version" and "url", and, each when
  // present and not null, the texts "notes" and "sha256" and the integer "size"; other keys are
  // ignored. Nothing for anything else (a missing key, another type, a size beyond 64 bits).
  static std::optional<UpdateFeed> decode(std::string_view json);

  friend bool operator==(const UpdateFeed&, const UpdateFeed&) = default;
};

// The update client's approved download of a feed's package; none until a client is installed.
using UpdateDownloader = std::function<void(const UpdateFeed&)>;

namespace UpdateOffer {

inline constexpr const char* kDownloadTitle = "Download";
inline constexpr const char* kLaterTitle = "Later";

// The feed a notification carries; none for any other object.
std::optional<UpdateFeed> feed(const std::any& object);
// "Quarn 2.0 is available."
std::string message(const UpdateFeed& feed);
// Only the active window offers it, and only while no other banner shows.
constexpr bool shouldOffer(bool isActiveWindow, bool bannerShowing) { return isActiveWindow && !bannerShowing; }

}  // namespace UpdateOffer

}  // namespace quarn
