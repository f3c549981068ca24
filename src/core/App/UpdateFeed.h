#pragma once
// The update feed as the window sees it: what the update client posts with
// "quarn.updateAvailable" when a check it made without being asked finds a newer version. The
// window offers it in its banner and hands it back to the client's approved-download path, which
// checks the package's size and SHA-256 before anything is installed; nothing here downloads.
#include <any>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

namespace quarn {

struct UpdateFeed {
  std::string version;
  std::string url;
  std::string notes;
  std::string sha256;
  int64_t size = 0;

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
