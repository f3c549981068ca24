#pragma once
// The symbol images of the interface: small one-colour SVG icons in the resource bundle's
// "symbols" folder, named like the system symbols they stand for ("trash", "eye.slash"). A symbol
// is drawn in the colour asked for by composing that colour onto its shapes, so one file serves
// every tint. Main thread only.
#include <QImage>
#include <QPainter>
#include <filesystem>
#include <functional>
#include <optional>
#include <string_view>

namespace quarn::SymbolImages {

using Locator =
    std::function<std::optional<std::filesystem::path>(std::string_view resource, std::string_view extension)>;

// Where symbols are read from; the program's resource bundle until this is called. Forgets the
// symbols read so far.
void useResources(Locator locator);

bool exists(std::string_view name);

// The symbol at the size (in device-independent pixels) in the tint; a null image when there is
// no symbol of that name.
QImage image(std::string_view name, QSizeF size, const QColor& tint, qreal devicePixelRatio = 1);

// Draws the symbol into the rectangle; false, drawing nothing, when there is none of that name.
bool draw(QPainter& painter, const QRectF& rect, std::string_view name, const QColor& tint);

}  // namespace quarn::SymbolImages
