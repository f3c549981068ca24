/*
 * Turns scroller actions and size changes into a row position and a horizontal offset that stay
 * within their limits. Each setter stores its value first and then clamps both positions against
 * the new limits, so a shrinking row count or a widening viewport pulls the position back at once.
 * Scroller actions work out a new position and go through the same setters. In the other
 * direction, the state is turned into knob fractions for display.
 */
#include "Rendering/VirtualScrollModel.h"

#include <algorithm>
#include <cmath>

namespace quarn {

namespace {

// A NaN is tested first because std::clamp would hand it back unchanged. The upper limit must not
// be negative, which both limit functions ensure.
double clamped(double value, double upper) { return std::isnan(value) ? 0 : std::clamp(value, 0.0, upper); }

}  // namespace

double VirtualScrollModel::maxTopPosition() const { return double(std::max<int64_t>(lineCount - 1, 0)); }

double VirtualScrollModel::maxXOffset() const {
  double range = contentWidth - viewportWidth;
  return std::isnan(range) ? 0 : std::max(range, 0.0);
}

void VirtualScrollModel::clamp() {
  topPosition = clamped(topPosition, maxTopPosition());
  xOffset = clamped(xOffset, maxXOffset());
}

void VirtualScrollModel::setLineCount(int64_t count) {
  lineCount = count;
  clamp();
}

void VirtualScrollModel::setViewportWidth(double width) {
  viewportWidth = width;
  clamp();
}

void VirtualScrollModel::setContentWidth(double width) {
  contentWidth = width;
  clamp();
}

void VirtualScrollModel::setTopPosition(double top) {
  topPosition = top;
  clamp();
}

void VirtualScrollModel::setXOffset(double offset) {
  xOffset = offset;
  clamp();
}

// A NaN position fails these comparisons and so counts as a violation.
bool VirtualScrollModel::satisfiesInvariants() const {
  return topPosition >= 0 && topPosition <= maxTopPosition() && xOffset >= 0 && xOffset <= maxXOffset();
}

double VirtualScrollModel::pageRows() const {
  // With 10.6 rows visible a page moves 9, so a row of the old page stays in view.
  double rows = std::isnan(visibleLineCount) ? 0 : std::floor(visibleLineCount) - 1;
  return std::max(rows, 1.0);
}

VirtualScrollModel::ScrollerState VirtualScrollModel::verticalScroller() const {
  ScrollerState state;
  state.enabled = lineCount >= 2;
  state.knobProportion = lineCount < 1 ? 1 : std::clamp(visibleLineCount / double(lineCount), 0.0, 1.0);
  // Inverse of the knob case in scrollVertically: with 101 rows, top 25 gives 0.25, and a knob at
  // 0.25 gives row 25 again. A single row would divide by zero.
  state.value = lineCount - 1 < 1 ? 0 : std::clamp(topPosition / double(lineCount - 1), 0.0, 1.0);
  return state;
}

VirtualScrollModel::ScrollerState VirtualScrollModel::horizontalScroller() const {
  ScrollerState state;
  double range = maxXOffset();
  state.enabled = range > 0;
  state.knobProportion = contentWidth > 0 ? std::clamp(viewportWidth / contentWidth, 0.0, 1.0) : 1;
  double difference = contentWidth - viewportWidth;
  state.value = difference > 0 ? std::clamp(xOffset / difference, 0.0, 1.0) : 0;
  return state;
}

bool VirtualScrollModel::scrollVertically(ScrollerPart part, double value) {
  double top = topPosition;
  switch (part) {
    case ScrollerPart::decrementPage: top -= pageRows(); break;
    case ScrollerPart::incrementPage: top += pageRows(); break;
    case ScrollerPart::decrementLine: top -= 1; break;
    case ScrollerPart::incrementLine: top += 1; break;
    case ScrollerPart::knob:
    case ScrollerPart::knobSlot: top = value * maxTopPosition(); break;
    case ScrollerPart::other: return false;
  }
  // Steps past either end need no check above, since the setter clamps them.
  setTopPosition(top);
  return true;
}

bool VirtualScrollModel::scrollHorizontally(ScrollerPart part, double value, double charWidth) {
  double offset = xOffset;
  switch (part) {
    case ScrollerPart::decrementPage: offset -= 0.8 * viewportWidth; break;
    case ScrollerPart::incrementPage: offset += 0.8 * viewportWidth; break;
    case ScrollerPart::decrementLine: offset -= charWidth; break;
    case ScrollerPart::incrementLine: offset += charWidth; break;
    case ScrollerPart::knob:
    case ScrollerPart::knobSlot: offset = std::max(value * maxXOffset(), 0.0); break;
    case ScrollerPart::other: return false;
  }
  setXOffset(offset);
  return true;
}

}  // namespace quarn
