/*
 * Drives and paints a loading shimmer. While active, a timer advances the phase and calls onTick,
 * through which the owner repaints; drawBar derives the band's place from that phase, so drawing
 * alone never moves the animation.
 */
#include "ui/Rendering/ShimmerAnimator.h"

#include <QPainter>
#include <QPainterPath>
#include <QThread>
#include <cmath>

#include "Rendering/ShimmerBand.h"

namespace quarn {

ShimmerAnimator::ShimmerAnimator(QObject* parent) : QObject(parent) {}

void ShimmerAnimator::setActive(bool active) {
  if (active == isActive()) return;
  if (!active) {
    timer_.reset();
    return;
  }
  // Owned by the animator: it stops when the animator goes and never ticks into a dead one.
  timer_ = std::make_unique<QTimer>();
  timer_->setTimerType(Qt::PreciseTimer);
  // At thirty ticks a second this comes to 33 ms.
  timer_->setInterval(std::lround(1000 / ShimmerBand::kTicksPerSecond));
  connect(timer_.get(), &QTimer::timeout, this, &ShimmerAnimator::tick);
  timer_->start();
}

void ShimmerAnimator::tick() {
  Q_ASSERT(QThread::currentThread() == thread());
  phase = ShimmerBand::advanced(phase);
  if (onTick) onTick();
}

void ShimmerAnimator::drawBar(QPainter& painter, const QRectF& bar, const QColor& color) const {
  // Written as negated comparisons so that a NaN size is rejected too.
  if (!(bar.width() > 0) || !(bar.height() > 0)) return;
  QPainterPath rounded;
  rounded.addRoundedRect(bar, ShimmerBand::kCornerRadius, ShimmerBand::kCornerRadius);
  QColor barColor = color;
  barColor.setAlphaF(float(color.alphaF() * ShimmerBand::kBarAlpha));
  painter.fillPath(rounded, barColor);

  double bandX = ShimmerBand::bandX(bar.x(), bar.width(), phase);
  QRectF band = QRectF(bandX, bar.y(), ShimmerBand::bandWidth(bar.width()), bar.height()).intersected(bar);
  if (band.isEmpty() || !(band.width() > 0)) return;
  QColor bandColor = color;
  bandColor.setAlphaF(float(color.alphaF() * ShimmerBand::kBandAlpha));
  painter.save();
  // The band is a plain rectangle; the clip keeps it inside the rounded corners, and save and
  // restore keep that clip from reaching later drawing.
  painter.setClipPath(rounded, Qt::IntersectClip);
  painter.fillRect(band, bandColor);
  painter.restore();
}

}  // namespace quarn
