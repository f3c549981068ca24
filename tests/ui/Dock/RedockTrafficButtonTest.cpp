/*
 * Takes one redock button from a floating panel's controller through its resting, hovered and
 * clicked states. The first two are checked by drawing the button offscreen and comparing pixels;
 * the resting picture is the reference for both the hovered one and the one drawn after the
 * pointer leaves.
 */
#include "ui/Dock/RedockTrafficButton.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QEnterEvent>
#include <QImage>

#include "ui/Dock/FloatingPanelWindowController.h"

using namespace quarn;

namespace {

QImage rendered(QWidget& widget) {
  QImage image(widget.size(), QImage::Format_ARGB32_Premultiplied);
  image.fill(Qt::transparent);
  // Leaving out DrawWindowBackground keeps the widget's backdrop out of the image, so unpainted
  // pixels stay at alpha 0, as the corner check needs.
  widget.render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
  return image;
}

}  // namespace

TEST(RedockTrafficButtonTest, ABlueCircleThatShowsItsArrowsOnlyUnderThePointer) {
  FloatingPanelWindowController floating({"Shell", {640, 200}, "QuarnDock.shell", nullptr, {}}, nullptr);
  RedockTrafficButton& button = *floating.redockButton();
  EXPECT_EQ(button.objectName().toStdString(), "redock");
  EXPECT_EQ(button.toolTip().toStdString(), "Dock this panel back into the window");
  EXPECT_EQ(button.size(), QSize(15, 15));

  const QImage idle = rendered(button);
  EXPECT_EQ(idle.pixelColor(7, 7), QColor(79, 140, 255));
  EXPECT_EQ(idle.pixelColor(0, 0).alpha(), 0);

  QEnterEvent enter(QPointF(7, 7), QPointF(7, 7), QPointF(7, 7));
  QApplication::sendEvent(&button, &enter);
  EXPECT_TRUE(button.hovering());
  const QImage hovered = rendered(button);
  // At least five of the 81 pixels scanned must lose more than 20 in lightness.
  int darker = 0;
  for (int y = 3; y < 12; ++y)
    for (int x = 3; x < 12; ++x)
      if (hovered.pixelColor(x, y).lightness() < idle.pixelColor(x, y).lightness() - 20) ++darker;
  EXPECT_GT(darker, 4);

  QEvent leave(QEvent::Leave);
  QApplication::sendEvent(&button, &leave);
  EXPECT_FALSE(button.hovering());
  EXPECT_EQ(rendered(button), idle);

  int redocks = 0;
  floating.onRedock = [&] { ++redocks; };
  button.click();
  EXPECT_EQ(redocks, 1);
}
