/*
 * Puts a banner in a shown parent window and checks its height, visibility, texts, tooltips and
 * button actions after calls to configure and setShowing. The two calls are independent:
 * setShowing opens or collapses the banner, configure swaps the message and the buttons. The
 * button actions write to local variables captured by reference, so the tests can compare which
 * ones ran and in what order.
 */
#include "ui/Chrome/BannerView.h"

#include <gtest/gtest.h>

#include <QPushButton>
#include <QTest>

#include "ui/Chrome/ChromeLabel.h"

using namespace quarn;

TEST(BannerViewTest, ConfiguresMessageAndButtons) {
  QWidget window;
  // The window is the parent and deletes the banner, so the test never does.
  BannerView* banner = new BannerView(&window);
  // In Qt isVisible() is true only when the ancestors are shown too, so without this the button
  // checks below would fail for the wrong reason.
  window.show();
  EXPECT_FALSE(banner->isShowing());
  EXPECT_EQ(banner->height(), 0);
  banner->setShowing(true);
  EXPECT_EQ(banner->height(), BannerView::kShownHeight);
  EXPECT_EQ(BannerView::kShownHeight, 30);

  std::vector<std::string> pressed;
  banner->configure("“big.log” changed on disk.", BannerButton{"Reload", [&] { pressed.push_back("Reload"); }},
                    std::nullopt);
  EXPECT_EQ(banner->messageLabel()->text(), "“big.log” changed on disk.");
  EXPECT_EQ(banner->messageLabel()->toolTip(), "“big.log” changed on disk.");
  EXPECT_TRUE(banner->primaryButton()->isVisible());
  EXPECT_FALSE(banner->secondaryButton()->isVisible());
  EXPECT_EQ(banner->primaryButton()->text(), "Reload");
  // The tooltip is the button title joined to the whole message, so it must be rebuilt on each
  // configure; the second call below checks this with new texts.
  EXPECT_EQ(banner->primaryButton()->toolTip(), "Reload — “big.log” changed on disk.");

  banner->configure("Decompressing “big.log.gz”…", BannerButton{"Cancel", [&] { pressed.push_back("Cancel"); }},
                    BannerButton{"Details", [&] { pressed.push_back("Details"); }});
  EXPECT_TRUE(banner->secondaryButton()->isVisible());
  EXPECT_EQ(banner->secondaryButton()->toolTip(), "Details — Decompressing “big.log.gz”…");
  // The primary button is the right-most.
  EXPECT_LT(banner->secondaryButton()->x(), banner->primaryButton()->x());
  QTest::mouseClick(banner->secondaryButton(), Qt::LeftButton);
  QTest::mouseClick(banner->primaryButton(), Qt::LeftButton);
  // Clicked in reverse of their order in configure, so a mix-up of the two actions would show. The
  // missing "Reload" proves the first primary action was replaced, not added to.
  EXPECT_EQ(pressed, (std::vector<std::string>{"Details", "Cancel"}));

  // Without buttons the stored actions go: a hidden button cannot run a stale one.
  banner->configure("Plain message", std::nullopt, std::nullopt);
  EXPECT_FALSE(banner->primaryButton()->isVisible());
  EXPECT_FALSE(banner->secondaryButton()->isVisible());
  // click() works on a hidden button where a user's mouse could not, so it would reach an action
  // still stored; the count stays at the 2 from above.
  banner->primaryButton()->click();
  banner->secondaryButton()->click();
  EXPECT_EQ(pressed.size(), 2u);

  banner->setShowing(false);
  EXPECT_EQ(banner->height(), 0);
  EXPECT_FALSE(banner->isVisible());
}

TEST(BannerViewTest, AnActionMayReconfigureTheBanner) {
  QWidget window;
  BannerView* banner = new BannerView(&window);
  window.show();
  banner->setShowing(true);
  int runs = 0;
  banner->configure("First",
                    BannerButton{"Go",
                                 [&] {
                                   ++runs;
                                   // This replaces the very action that is running, and the next
                                   // line still reads a capture of it, so the banner has to keep
                                   // the callable alive until it returns.
                                   banner->configure("", std::nullopt, std::nullopt);
                                   banner->setShowing(false);
                                 }},
                    std::nullopt);
  QTest::mouseClick(banner->primaryButton(), Qt::LeftButton);
  EXPECT_EQ(runs, 1);
  EXPECT_FALSE(banner->isShowing());
}
