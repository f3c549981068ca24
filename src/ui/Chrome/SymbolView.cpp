/*
 * Paints a named symbol over the whole of a fixed-size widget; the tint is resolved to a colour at
 * each paint, so setSymbol only stores the name and asks for a repaint.
 */
#include "ui/Chrome/SymbolView.h"

#include <QPainter>

#include "ui/Chrome/ChromeStyle.h"
#include "ui/Toolkit/SymbolImages.h"

namespace quarn {

SymbolView::SymbolView(QSize size, SystemColor tint, QWidget* parent) : QWidget(parent), tint_(tint) {
  setFixedSize(size);
}

void SymbolView::setSymbol(std::string name) {
  symbol_ = std::move(name);
  update();
}

void SymbolView::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  SymbolImages::draw(painter, QRectF(rect()), symbol_, ChromeStyle::color(tint_, this));
}

}  // namespace quarn
