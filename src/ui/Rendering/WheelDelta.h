#pragma once
// Turns a wheel event into the rows and points a view scrolls by. Touchpads report precise deltas
// in pixels; mouse wheels report notches, each worth the desktop's lines per notch. Positive values
// scroll towards the start, as the event's deltas do.
#include <QApplication>
#include <QWheelEvent>

namespace quarn::WheelDelta {

inline constexpr double kNotch = 120;

inline bool isPrecise(const QWheelEvent& event) { return !event.pixelDelta().isNull(); }

inline double rows(const QWheelEvent& event, double rowHeight) {
  if (isPrecise(event)) return rowHeight > 0 ? event.pixelDelta().y() / rowHeight : 0;
  return event.angleDelta().y() / kNotch * QApplication::wheelScrollLines();
}

inline double points(const QWheelEvent& event, double charWidth) {
  if (isPrecise(event)) return event.pixelDelta().x();
  return event.angleDelta().x() / kNotch * QApplication::wheelScrollLines() * charWidth;
}

}  // namespace quarn::WheelDelta
