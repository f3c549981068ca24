/*
 * Turns an update notification into a banner whose two button callbacks can run long after offer
 * has returned.
 */
#include "ui/Chrome/UpdateBanner.h"

#include <QPointer>

#include "ui/Chrome/BannerView.h"

namespace quarn::UpdateBanner {

bool offer(BannerView& banner, const Notification& notification, bool isActiveWindow, UpdateDownloader download) {
  std::optional<UpdateFeed> feed = UpdateOffer::feed(notification.object);
  // Refusing here leaves the banner as it was, so one already showing keeps its text and buttons.
  if (!feed || !UpdateOffer::shouldOffer(isActiveWindow, banner.isShowing())) return false;
  QPointer<BannerView> weak(&banner);
  banner.configure(UpdateOffer::message(*feed),
                   BannerButton{UpdateOffer::kDownloadTitle,
                                [weak, feed = *feed, download = std::move(download)] {
                                  if (!weak) return;
                                  weak->setShowing(false);
                                  if (download) download(feed);
                                }},
                   BannerButton{UpdateOffer::kLaterTitle, [weak] {
                                  if (weak) weak->setShowing(false);
                                }});
  banner.setShowing(true);
  return true;
}

}  // namespace quarn::UpdateBanner
