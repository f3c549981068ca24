#include "ui/Chrome/UpdateBanner.h"

#include <gtest/gtest.h>

#include <QPushButton>
#include <QTest>

#include "ui/Chrome/BannerView.h"
#include "ui/Chrome/ChromeLabel.h"

using namespace quarn;

namespace {

const UpdateFeed kFeed{"2.0", "https://example.invalid/Quarn-2.0.tar.gz", "Notes", std::string(64, 'a'), 1234};

Notification available(std::any object) { return {"quarn.updateAvailable", std::move(object)}; }

}  // namespace

TEST(UpdateBannerTest, OnlyTheActiveWindowWithoutABannerOffersAFeed) {
  QWidget window;
  auto* banner = new BannerView(&window);
  window.show();
  std::vector<UpdateFeed> downloads;
  auto download = [&](const UpdateFeed& feed) { downloads.push_back(feed); };

  // Another object, or none, is ignored; so is a feed in a window that is not the active one.
  EXPECT_FALSE(UpdateBanner::offer(*banner, available(std::string("2.0")), true, download));
  EXPECT_FALSE(UpdateBanner::offer(*banner, available({}), true, download));
  EXPECT_FALSE(UpdateBanner::offer(*banner, available(kFeed), false, download));
  EXPECT_FALSE(banner->isShowing());

  // A banner already showing stays.
  banner->configure("“big.log” changed on disk.", BannerButton{"Reload", [] {}}, std::nullopt);
  banner->setShowing(true);
  EXPECT_FALSE(UpdateBanner::offer(*banner, available(kFeed), true, download));
  EXPECT_EQ(banner->messageLabel()->text(), "“big.log” changed on disk.");
  banner->setShowing(false);

  // "Later" hides it and downloads nothing.
  ASSERT_TRUE(UpdateBanner::offer(*banner, available(kFeed), true, download));
  EXPECT_TRUE(banner->isShowing());
  EXPECT_EQ(banner->height(), BannerView::kShownHeight);
  EXPECT_EQ(banner->messageLabel()->text(), "Quarn 2.0 is available.");
  EXPECT_EQ(banner->primaryButton()->text(), "Download");
  EXPECT_EQ(banner->secondaryButton()->text(), "Later");
  QTest::mouseClick(banner->secondaryButton(), Qt::LeftButton);
  EXPECT_FALSE(banner->isShowing());
  EXPECT_TRUE(downloads.empty());

  // "Download" hides it and hands the whole feed to the approved download.
  ASSERT_TRUE(UpdateBanner::offer(*banner, available(kFeed), true, download));
  QTest::mouseClick(banner->primaryButton(), Qt::LeftButton);
  EXPECT_FALSE(banner->isShowing());
  EXPECT_EQ(downloads, std::vector<UpdateFeed>{kFeed});

  // Without an update client the button only hides the banner.
  ASSERT_TRUE(UpdateBanner::offer(*banner, available(kFeed), true, nullptr));
  QTest::mouseClick(banner->primaryButton(), Qt::LeftButton);
  EXPECT_FALSE(banner->isShowing());
}
