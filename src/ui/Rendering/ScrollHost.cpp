/*
 * Keeps a view's Qt scroll bars and its scroll model in agreement, in both directions. A user
 * action on a bar arrives through actionTriggered, becomes a part and a value from 0 to 1 and
 * changes the model, whose resulting state is then written back into the bar. When the model
 * changes by other means, calling sync pushes it into the bars. Those writes don't raise
 * actionTriggered, so they don't come back as scroll actions.
 */
#include "ui/Rendering/ScrollHost.h"

#include <QStyle>
#include <QWidget>
#include <algorithm>
#include <climits>
#include <cmath>

#include "UI/Theme.h"

namespace quarn {

ScrollerPart scrollerPart(int sliderAction) {
  switch (sliderAction) {
    case QAbstractSlider::SliderSingleStepSub: return ScrollerPart::decrementLine;
    case QAbstractSlider::SliderSingleStepAdd: return ScrollerPart::incrementLine;
    case QAbstractSlider::SliderPageStepSub: return ScrollerPart::decrementPage;
    case QAbstractSlider::SliderPageStepAdd: return ScrollerPart::incrementPage;
    case QAbstractSlider::SliderMove:
    case QAbstractSlider::SliderToMinimum:
    case QAbstractSlider::SliderToMaximum: return ScrollerPart::knob;
    default: return ScrollerPart::other;
  }
}

ScrollHost::ScrollHost(QWidget* in, bool horizontal, std::function<void()> onScroll)
    : QObject(in), onScroll(std::move(onScroll)) {
  auto make = [&](Qt::Orientation orientation, QSize size, void (ScrollHost::*action)(int)) {
    auto* scroller = new QScrollBar(orientation, in);
    scroller->resize(size);
    scroller->setRange(0, kScrollerRange);
    scroller->setEnabled(false);
    scroller->setFocusPolicy(Qt::NoFocus);
    connect(scroller, &QAbstractSlider::actionTriggered, this, action);
    return scroller;
  };
  verticalScroller = make(Qt::Vertical, QSize(16, 100), &ScrollHost::verticalScrollerChanged);
  if (horizontal) horizontalScroller = make(Qt::Horizontal, QSize(100, 16), &ScrollHost::horizontalScrollerChanged);
}

int ScrollHost::scrollerWidth() const {
  return verticalScroller->style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, verticalScroller);
}

QRect ScrollHost::layoutScrollers(const QRect& in, int topInset) {
  const int w = scrollerWidth();
  const int below = horizontalScroller ? w : 0;
  // For a 300 × 200 rectangle at the origin, 16-wide scrollers in both directions and a top inset
  // of 20, the vertical one gets x 284, y 20 and height 164, the horizontal one y 184 and width
  // 284, and 284 × 184 is left for content.
  verticalScroller->setGeometry(in.x() + in.width() - w, in.y() + topInset, w,
                                std::max(in.height() - topInset - below, 0));
  if (horizontalScroller)
    horizontalScroller->setGeometry(in.x(), in.y() + in.height() - w, std::max(in.width() - w, 0), w);
  return QRect(in.x(), in.y(), std::max(in.width() - w, 0), std::max(in.height() - below, 0));
}

// Solves the knob's share for the page step: a proportion of 0.2 yields 262144, and 262144 /
// (1048576 + 262144) is 0.2 again. NaN counts as a full knob, and 0 is raised to a step of 1.
int ScrollHost::pageStep(double knobProportion) {
  // The knob covers pageStep / (range + pageStep) of the track.
  double p = std::isnan(knobProportion) ? 1 : std::clamp(knobProportion, 0.0, 1.0);
  // A full knob would divide by zero, so the step is capped; a quarter of INT_MAX leaves range
  // plus step well inside an int.
  constexpr double kLargest = INT_MAX / 4;
  double step = p >= 1 ? kLargest : std::min(p / (1 - p) * kScrollerRange, kLargest);
  return std::max(int(std::lround(step)), 1);
}

// Reads sliderPosition, not value: during actionTriggered Qt has moved the position but not yet
// passed it on to value.
double ScrollHost::valueOf(const QScrollBar& scroller) {
  return std::clamp(double(scroller.sliderPosition()) / kScrollerRange, 0.0, 1.0);
}

void ScrollHost::write(QScrollBar& scroller, const VirtualScrollModel::ScrollerState& state) {
  scroller.setEnabled(state.enabled);
  scroller.setPageStep(pageStep(state.knobProportion));
  scroller.setValue(int(std::lround(std::clamp(state.value, 0.0, 1.0) * kScrollerRange)));
}

void ScrollHost::sync() {
  write(*verticalScroller, model.verticalScroller());
  syncHorizontal();
}

void ScrollHost::syncHorizontal() {
  if (horizontalScroller) write(*horizontalScroller, model.horizontalScroller());
}

void ScrollHost::verticalScrollerChanged(int action) {
  ScrollerPart part = scrollerPart(action);
  double value = action == QAbstractSlider::SliderToMinimum   ? 0
                 : action == QAbstractSlider::SliderToMaximum ? 1
                                                              : valueOf(*verticalScroller);
  // An owner that takes the action skips both the model change and the write back, so the bar
  // keeps Qt's position unless the owner moves it.
  if (onVerticalScroll && onVerticalScroll(part, value, model.pageRows())) {
    if (onScroll) onScroll();
    return;
  }
  model.scrollVertically(part, value);
  // The slider has moved by its own step; put it where the model is.
  write(*verticalScroller, model.verticalScroller());
  if (onScroll) onScroll();
}

void ScrollHost::horizontalScrollerChanged(int action) {
  ScrollerPart part = scrollerPart(action);
  double value = action == QAbstractSlider::SliderToMinimum   ? 0
                 : action == QAbstractSlider::SliderToMaximum ? 1
                                                              : valueOf(*horizontalScroller);
  model.scrollHorizontally(part, value, Theme::charWidth());
  write(*horizontalScroller, model.horizontalScroller());
  if (onScroll) onScroll();
}

}  // namespace quarn
