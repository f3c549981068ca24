#include "ui/Toolkit/ScreenPlacement.h"

#include <QGuiApplication>
#include <QScreen>
#include <QWidget>
#include <algorithm>
#include <vector>

namespace quarn::ScreenPlacement {

std::optional<QRect> placed(const WindowFrame& kept, QSize minimum) {
  std::vector<WindowFrame> areas;
  for (const QScreen* screen : QGuiApplication::screens()) {
    const QRect area = screen->availableGeometry();
    areas.push_back({area.x(), area.y(), area.width(), area.height()});
  }
  std::optional<WindowFrame> frame = kept.placedOn(areas, std::max(minimum.width(), 0), std::max(minimum.height(), 0));
  if (!frame) return std::nullopt;
  return QRect(frame->x, frame->y, frame->width, frame->height);
}

QSize minimumSize(const QWidget& window) { return window.minimumSize().expandedTo(window.minimumSizeHint()); }

QRect onItsScreen(const QWidget& window) {
  const QRect frame = window.geometry();
  const QScreen* screen = window.screen();
  if (!screen) return frame;
  const QRect area = screen->availableGeometry();
  const QSize minimum = minimumSize(window);
  const WindowFrame fitted = WindowFrame{frame.x(), frame.y(), frame.width(), frame.height()}.fittedInto(
      {area.x(), area.y(), area.width(), area.height()}, std::max(minimum.width(), 0), std::max(minimum.height(), 0));
  return {fitted.x, fitted.y, fitted.width, fitted.height};
}

}  // namespace quarn::ScreenPlacement
