#include "ui/Toolkit/QuarnIconImage.h"

#include <QPainter>
#include <QPainterPath>
#include <QString>
#include <optional>

#include "App/QuarnResources.h"
#include "UI/QuarnIcon.h"
#include "ui/Toolkit/ThemeColors.h"

namespace quarn::QuarnIcon {

namespace {

QImage bundleImage(const char* resource) {
  std::optional<std::filesystem::path> file = QuarnResources::url(resource, "png");
  if (!file) return {};
  return QImage(QString::fromStdString(file->string()));
}

QColor colorOf(const ThemeColor& color) { return ThemeColors::toQColor(color.resolved(Appearance::light)); }

}  // namespace

const QImage& bundledImage() {
  static const QImage icon = bundleImage("AppIcon");
  return icon;
}

const QImage& drawnFallback() {
  static const QImage icon = [] {
    QImage canvas(1024, 1024, QImage::Format_ARGB32_Premultiplied);
    canvas.fill(Qt::transparent);
    QPainter painter(&canvas);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    QPainterPath tile;
    tile.addRoundedRect(QRectF(40, 40, 944, 944), 220, 220);
    painter.fillPath(tile, colorOf(obsidian()));
    QPainterPath diamond;
    diamond.moveTo(512, 180);
    diamond.lineTo(670, 480);
    diamond.lineTo(512, 844);
    diamond.lineTo(354, 480);
    diamond.closeSubpath();
    painter.fillPath(diamond, colorOf(silver()));
    QPainterPath bar;
    bar.addRoundedRect(QRectF(492, 280, 40, 360), 20, 20);
    painter.fillPath(bar, colorOf(quarnBlue()));
    return canvas;
  }();
  return icon;
}

const QImage& image() { return bundledImage().isNull() ? drawnFallback() : bundledImage(); }

const QImage& aboutLogo() {
  static const QImage logo = bundleImage("Logo");
  return logo.isNull() ? image() : logo;
}

QImage render(int side) {
  const QImage& icon = image();
  if (icon.width() == side && icon.height() == side) return icon;
  return icon.scaled(side, side, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
}

}  // namespace quarn::QuarnIcon
