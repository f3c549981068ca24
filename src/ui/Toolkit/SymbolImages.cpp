#include "ui/Toolkit/SymbolImages.h"

#include <QFile>
#include <QPaintDevice>
#include <QSvgRenderer>
#include <map>
#include <memory>
#include <string>

#include "App/QuarnResources.h"

namespace quarn::SymbolImages {

namespace {

struct Library {
  Locator locator = [](std::string_view resource, std::string_view extension) {
    return QuarnResources::url(resource, extension);
  };
  // Null for a name without a readable symbol, so a missing file is looked for only once.
  std::map<std::string, std::unique_ptr<QSvgRenderer>, std::less<>> renderers;
};

Library& library() {
  static Library shared;
  return shared;
}

QSvgRenderer* renderer(std::string_view name) {
  Library& symbols = library();
  auto found = symbols.renderers.find(name);
  if (found != symbols.renderers.end()) return found->second.get();
  std::unique_ptr<QSvgRenderer> loaded;
  // A name is one file of the folder.
  const bool plain = name.find('/') == std::string_view::npos && !name.empty() && name.front() != '.';
  std::optional<std::filesystem::path> file;
  if (plain) file = symbols.locator("symbols/" + std::string(name), "svg");
  if (file) {
    loaded = std::make_unique<QSvgRenderer>(QFile::decodeName(file->c_str()));
    if (!loaded->isValid()) loaded.reset();
  }
  QSvgRenderer* result = loaded.get();
  symbols.renderers.emplace(std::string(name), std::move(loaded));
  return result;
}

}  // namespace

void useResources(Locator locator) {
  library().locator = std::move(locator);
  library().renderers.clear();
}

bool exists(std::string_view name) { return renderer(name) != nullptr; }

QImage image(std::string_view name, QSizeF size, const QColor& tint, qreal devicePixelRatio) {
  QSvgRenderer* symbol = renderer(name);
  if (!symbol || size.isEmpty()) return {};
  QImage canvas((size * devicePixelRatio).toSize(), QImage::Format_ARGB32_Premultiplied);
  canvas.setDevicePixelRatio(devicePixelRatio);
  canvas.fill(Qt::transparent);
  QPainter painter(&canvas);
  painter.setRenderHint(QPainter::Antialiasing);
  symbol->render(&painter, QRectF(QPointF(0, 0), size));
  // The shapes keep their coverage and take the tint.
  painter.setCompositionMode(QPainter::CompositionMode_SourceIn);
  painter.fillRect(QRectF(QPointF(0, 0), size), tint);
  return canvas;
}

bool draw(QPainter& painter, const QRectF& rect, std::string_view name, const QColor& tint) {
  const qreal ratio = painter.device() ? painter.device()->devicePixelRatioF() : 1;
  QImage drawn = image(name, rect.size(), tint, ratio);
  if (drawn.isNull()) return false;
  painter.drawImage(rect.topLeft(), drawn);
  return true;
}

}  // namespace quarn::SymbolImages
