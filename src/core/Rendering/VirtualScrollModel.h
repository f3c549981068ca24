#pragma once
// The scroll state of a document view that draws only its visible rows: a row count, the rows that
// fit, a fractional top row and a horizontal offset. Documents have more rows than a scrolling
// container can measure, so views keep this model and mirror it in free-standing scrollers.
// Invariants, kept by every change made through the members below:
//   0 ≤ topPosition ≤ max(lineCount − 1, 0)   (the last row can reach the top edge)
//   0 ≤ xOffset ≤ max(contentWidth − viewportWidth, 0)
#include <cstdint>

namespace quarn {

// The parts of a scroller a user acts on.
enum class ScrollerPart { decrementPage, incrementPage, decrementLine, incrementLine, knob, knobSlot, other };

struct VirtualScrollModel {
  int64_t lineCount = 0;
  double visibleLineCount = 0;  // viewport height / row height, fractional
  double viewportWidth = 0;
  double contentWidth = 0;
  double topPosition = 0;
  double xOffset = 0;

  // What a scroller shows: knob proportion and value in 0 … 1.
  struct ScrollerState {
    bool enabled = false;
    double knobProportion = 1;
    double value = 0;
    friend bool operator==(const ScrollerState&, const ScrollerState&) = default;
  };

  double maxTopPosition() const;
  double maxXOffset() const;
  // Both invariants, a NaN counting as 0.
  void clamp();
  void setLineCount(int64_t count);
  void setViewportWidth(double width);
  void setContentWidth(double width);
  void setTopPosition(double top);
  void setXOffset(double offset);
  bool satisfiesInvariants() const;

  // Rows a page step moves: max(floor(visibleLineCount) − 1, 1).
  double pageRows() const;
  ScrollerState verticalScroller() const;
  ScrollerState horizontalScroller() const;

  // A scroller action with the scroller's value after it (used by the knob parts). False, with the
  // model unchanged, for a part that does not scroll.
  bool scrollVertically(ScrollerPart part, double value);
  // Line steps move by the character width, page steps by 80 % of the viewport.
  bool scrollHorizontally(ScrollerPart part, double value, double charWidth);
};

}  // namespace quarn
