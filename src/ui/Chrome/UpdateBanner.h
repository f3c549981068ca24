#pragma once
// Offers a found update in a window's banner: "Download" hides the banner and hands the feed to
// the update client's approved download (nothing happens without one), "Later" only hides it.
#include "Update/UpdateFeed.h"
#include "platform/NotificationCenter.h"

namespace quarn {

class BannerView;

namespace UpdateBanner {

// The handler of "quarn.updateAvailable": shows the offer when the notification carries a feed,
// the window is the active one and no banner shows; true when it did.
bool offer(BannerView& banner, const Notification& notification, bool isActiveWindow, UpdateDownloader download);

}  // namespace UpdateBanner

}  // namespace quarn
