#pragma once
// The free-standing scrollers of a document view and the scroll model they mirror. The view draws
// only the rows the model says are visible; the host places an always-visible vertical scroller
// (and a horizontal one when asked), turns their actions into model changes and writes the model
// back into them. Scroller positions live on a fixed integer range, so a document of any length
// maps onto them without overflow.
#include <QObject>
#include <QPointer>
#include <QRect>
#include <QScrollBar>
#include <functional>

#include "Rendering/VirtualScrollModel.h"

class QWidget;

namespace quarn {

class ScrollHost : public QObject {
  Q_OBJECT

 public:
  // Scroller values run over 0 … kScrollerRange; the knob's share of the track is set through the
  // page step.
  static constexpr int kScrollerRange = 1 << 20;

  // The scrollers become children of `in`, start disabled and are placed by layoutScrollers.
  ScrollHost(QWidget* in, bool horizontal, std::function<void()> onScroll);

  VirtualScrollModel model;
  QPointer<QScrollBar> verticalScroller;
  // Null unless built with `horizontal`.
  QPointer<QScrollBar> horizontalScroller;
  // After every scroller action: the owner redraws and reports its new top row.
  std::function<void()> onScroll;
  // Offered every vertical action first, with the part, the scroller's value (0 … 1) and the
  // page in rows; returning true means the owner took it.
  std::function<bool(ScrollerPart part, double value, double page)> onVerticalScroll;

  // The scrollers' width: the style's scroll bar extent.
  int scrollerWidth() const;
  // Places the scrollers inside the rectangle of the host view and returns the rectangle left for
  // content. The top inset shortens the vertical scroller, not the content.
  QRect layoutScrollers(const QRect& in, int topInset = 0);
  // Writes the model into the vertical scroller, then the horizontal one.
  void sync();
  void syncHorizontal();

  // Scroller positions for a knob proportion and a value, on the fixed range.
  static int pageStep(double knobProportion);
  static double valueOf(const QScrollBar& scroller);

 private:
  void verticalScrollerChanged(int action);
  void horizontalScrollerChanged(int action);
  static void write(QScrollBar& scroller, const VirtualScrollModel::ScrollerState& state);
};

// The part of a scroller a Qt slider action stands for. The start and end actions (keyboard or the
// scroller's menu) put the knob at 0 or 1.
ScrollerPart scrollerPart(int sliderAction);

}  // namespace quarn
