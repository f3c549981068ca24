#pragma once
// The animated placeholder bars of rows whose bytes are still loading. One animator per view: a
// timer at thirty ticks a second moves the shared phase while anything visible is pending, and
// every bar of the view paints the band at that phase, so they shimmer in step.
#include <QColor>
#include <QObject>
#include <QRectF>
#include <QTimer>
#include <functional>
#include <memory>

class QPainter;

namespace quarn {

class ShimmerAnimator : public QObject {
  Q_OBJECT

 public:
  explicit ShimmerAnimator(QObject* parent = nullptr);

  // Where the band is, 0 ≤ phase < 1; kept across pauses.
  double phase = 0;
  // Set by the owning view to redraw itself.
  std::function<void()> onTick;

  // Starts or stops the timer; the same value again changes nothing.
  void setActive(bool active);
  bool isActive() const { return timer_ != nullptr; }
  // Present exactly while the animation runs.
  const QTimer* timer() const { return timer_.get(); }

  // One bar: the rounded rectangle in `color` at a low alpha, and the brighter band clipped to it.
  // Nothing for a rectangle without width or height.
  void drawBar(QPainter& painter, const QRectF& bar, const QColor& color) const;

 private:
  void tick();

  std::unique_ptr<QTimer> timer_;
};

}  // namespace quarn
