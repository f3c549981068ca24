#include "ui/Toolkit/ScreenPlacement.h"

#include <QGuiApplication>
#include <QScreen>
#include <vector>

namespace quarn::ScreenPlacement {

std::optional<QRect> placed(const WindowFrame& kept) {
  std::vector<WindowFrame> areas;
  for (const QScreen* screen : QGuiApplication::screens()) {
    const QRect area = screen->availableGeometry();
    areas.push_back({area.x(), area.y(), area.width(), area.height()});
  }
  std::optional<WindowFrame> frame = kept.placedOn(areas);
  if (!frame) return std::nullopt;
  return QRect(frame->x, frame->y, frame->width, frame->height);
}

}  // namespace quarn::ScreenPlacement
