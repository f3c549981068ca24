/*
 * Checks the shimmer's clock and its drawing apart from each other: the first test steps the phase
 * by raising the timer's signal itself, the second sets the phase by hand and probes the pixels of
 * one bar. The phase belongs to the animator and outlives the timer, which exists only while the
 * animator is active.
 */
#include "ui/Rendering/ShimmerAnimator.h"

#include <gtest/gtest.h>

#include <QImage>
#include <QPainter>

#include "Rendering/ShimmerBand.h"

using namespace quarn;

TEST(ShimmerAnimatorTest, OneTimerAtThirtyTicksAndThePhaseSurvivesAPause) {
  ShimmerAnimator animator;
  int ticks = 0;
  animator.onTick = [&] { ++ticks; };
  EXPECT_FALSE(animator.timer());
  animator.setActive(true);
  const QTimer* timer = animator.timer();
  ASSERT_TRUE(timer);
  animator.setActive(true);
  EXPECT_EQ(animator.timer(), timer) << "activating twice keeps the one timer";
  EXPECT_EQ(timer->interval(), 33);
  EXPECT_TRUE(timer->isActive());

  // Each tick moves the phase by a twentieth and wraps at 1.
  for (int i = 0; i < 3; ++i) QMetaObject::invokeMethod(const_cast<QTimer*>(timer), "timeout");
  // No event loop runs here, so the count comes from the raised signals alone.
  EXPECT_EQ(ticks, 3);
  EXPECT_NEAR(animator.phase, 0.15, 1e-12);
  animator.setActive(false);
  EXPECT_FALSE(animator.timer());
  EXPECT_NEAR(animator.phase, 0.15, 1e-12);
  animator.setActive(true);
  for (int i = 0; i < 17; ++i) QMetaObject::invokeMethod(const_cast<QTimer*>(animator.timer()), "timeout");
  // 3 + 17 steps of 0.05 make one full turn. The sum carries rounding errors, and they must not
  // leave the phase just under 1 instead of wrapped.
  EXPECT_NEAR(animator.phase, 0, 1e-9);
  EXPECT_LT(animator.phase, 1);
  EXPECT_EQ(ShimmerBand::bandWidth(40), 20);
  EXPECT_EQ(ShimmerBand::bandWidth(400), 100);
}

TEST(ShimmerAnimatorTest, BarWithItsBandClippedToIt) {
  ShimmerAnimator animator;
  animator.phase = 0.5;
  QImage image(200, 20, QImage::Format_ARGB32_Premultiplied);
  image.fill(Qt::white);
  QPainter painter(&image);
  // 100 wide: a 25-point band at 0 − 25 + 125 × 0.5 = 37.5 from the bar's start.
  animator.drawBar(painter, QRectF(10, 2, 100, 16), Qt::black);
  animator.drawBar(painter, QRectF(150, 2, 0, 16), Qt::black);
  painter.end();
  // The bar starts at x = 10, so x = 20 lies before the band and x = 60 near its middle, at 50 of
  // 37.5 to 62.5.
  const QColor bar = image.pixelColor(20, 10), band = image.pixelColor(10 + 50, 10);
  EXPECT_NE(bar, QColor(Qt::white));
  EXPECT_LT(band.lightness(), bar.lightness());
  EXPECT_EQ(image.pixelColor(10 + 37 - 2, 10), bar);
  EXPECT_EQ(image.pixelColor(10 + 63 + 1, 10), bar);
  EXPECT_EQ(image.pixelColor(5, 10), QColor(Qt::white));
  EXPECT_EQ(image.pixelColor(20, 0), QColor(Qt::white));
  EXPECT_EQ(image.pixelColor(155, 10), QColor(Qt::white)) << "a bar without width draws nothing";
  // 0.18 of black over white.
  EXPECT_NEAR(bar.redF(), 1 - ShimmerBand::kBarAlpha, 0.01);
}
