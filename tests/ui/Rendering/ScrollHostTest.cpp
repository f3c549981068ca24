/*
 * Drives a ScrollHost through real scroll bars in both directions: the sync calls turn the model
 * into ranges, page steps and values, and an action on a bar moves the model and calls the owner
 * back. The tests change model fields first and sync afterwards, so the bars agree with the model
 * before an action is triggered. The second test also checks how the bars divide a rectangle with
 * the content.
 */
#include "ui/Rendering/ScrollHost.h"

#include <gtest/gtest.h>

#include <QStyle>
#include <QWidget>

using namespace quarn;

namespace {

// The knob fills one page step out of the range plus one page step, so 20.5 visible lines of 100
// must come out as 0.205.
double knobShare(const QScrollBar& scroller) {
  return double(scroller.pageStep()) / double(scroller.maximum() - scroller.minimum() + scroller.pageStep());
}

}  // namespace

TEST(ScrollHostTest, ScrollersMirrorTheModelAndTheirActionsMoveIt) {
  QWidget view;
  view.resize(300, 200);
  int scrolled = 0;
  ScrollHost host(&view, true, [&] { ++scrolled; });
  ASSERT_TRUE(host.verticalScroller && host.horizontalScroller);
  EXPECT_FALSE(host.verticalScroller->isEnabled());
  EXPECT_EQ(host.verticalScroller->parentWidget(), &view);

  struct Case {
    const char* what;
    int64_t lines;
    double visible;
    double top;
    QAbstractSlider::SliderAction action;
    int position;  // for moves of the knob
    bool enabled;
    double expectedTop;
  };
  const int end = ScrollHost::kScrollerRange;
  // With 20.5 lines visible a page moves 19 lines, and the top position stays within 0 and
  // lineCount − 1: 90 + 19 is held at 99, while 30 − 19 gives 11.
  const Case cases[] = {
      {"one line", 1, 20, 0, QAbstractSlider::SliderPageStepAdd, 0, false, 0},
      {"a page of 19 rows", 100, 20.5, 0, QAbstractSlider::SliderPageStepAdd, 0, true, 19},
      {"paging down from 90 stops at 99", 100, 20.5, 90, QAbstractSlider::SliderPageStepAdd, 0, true, 99},
      {"paging up", 100, 20.5, 30, QAbstractSlider::SliderPageStepSub, 0, true, 11},
      {"a line down", 100, 20.5, 30, QAbstractSlider::SliderSingleStepAdd, 0, true, 31},
      {"a line up", 100, 20.5, 30, QAbstractSlider::SliderSingleStepSub, 0, true, 29},
      {"the knob at the end", 100, 20.5, 0, QAbstractSlider::SliderMove, end, true, 99},
      {"the knob halfway", 101, 20.5, 0, QAbstractSlider::SliderMove, end / 2, true, 50},
      {"to the end", 100, 20.5, 3, QAbstractSlider::SliderToMaximum, 0, true, 99},
      {"to the start", 100, 20.5, 50, QAbstractSlider::SliderToMinimum, 0, true, 0},
  };
  for (const Case& c : cases) {
    host.model = {};
    host.model.lineCount = c.lines;
    host.model.visibleLineCount = c.visible;
    host.model.topPosition = c.top;
    host.sync();
    EXPECT_EQ(host.verticalScroller->isEnabled(), c.enabled) << c.what;
    if (!c.enabled) {
      EXPECT_EQ(host.verticalScroller->value(), 0) << c.what;
      EXPECT_GT(knobShare(*host.verticalScroller), 0.99) << c.what;
      continue;
    }
    EXPECT_NEAR(knobShare(*host.verticalScroller), std::min(c.visible / double(c.lines), 1.0), 1e-6) << c.what;
    scrolled = 0;
    // SliderMove needs a new position to go with it, and setting the slider position raises that
    // action by itself.
    if (c.action == QAbstractSlider::SliderMove) {
      host.verticalScroller->setSliderPosition(c.position);
    } else {
      host.verticalScroller->triggerAction(c.action);
    }
    EXPECT_DOUBLE_EQ(host.model.topPosition, c.expectedTop) << c.what;
    EXPECT_EQ(scrolled, 1) << c.what;
    EXPECT_EQ(host.verticalScroller->value(), int(std::lround(c.expectedTop / double(c.lines - 1) * end))) << c.what;
  }

  // The owner may take vertical actions over; the model is then left to it.
  host.model = {};
  host.model.lineCount = 100;
  host.model.visibleLineCount = 20.5;
  host.sync();
  std::vector<std::pair<ScrollerPart, double>> offered;
  // Returning true claims the action: the page of 19 is offered once and the top stays 0, yet the
  // scroll callback still runs.
  host.onVerticalScroll = [&](ScrollerPart part, double, double page) {
    offered.push_back({part, page});
    return true;
  };
  scrolled = 0;
  host.verticalScroller->triggerAction(QAbstractSlider::SliderPageStepAdd);
  EXPECT_EQ(offered, (std::vector<std::pair<ScrollerPart, double>>{{ScrollerPart::incrementPage, 19}}));
  EXPECT_EQ(host.model.topPosition, 0);
  EXPECT_EQ(scrolled, 1);
}

TEST(ScrollHostTest, HorizontalScrollerAndLayout) {
  QWidget view;
  ScrollHost host(&view, true, [] {});
  host.model.viewportWidth = 400;
  host.model.setContentWidth(300);  // narrower than the viewport
  host.syncHorizontal();
  EXPECT_FALSE(host.horizontalScroller->isEnabled());
  EXPECT_EQ(host.model.xOffset, 0);

  host.model.setContentWidth(2000);
  host.syncHorizontal();
  EXPECT_TRUE(host.horizontalScroller->isEnabled());
  EXPECT_NEAR(knobShare(*host.horizontalScroller), 0.2, 1e-6);
  host.horizontalScroller->triggerAction(QAbstractSlider::SliderPageStepAdd);
  // A sideways page is 320, four fifths of the 400 in view, and the furthest offset is 2000 − 400
  // = 1600.
  EXPECT_DOUBLE_EQ(host.model.xOffset, 320);
  host.horizontalScroller->setSliderPosition(ScrollHost::kScrollerRange);
  EXPECT_DOUBLE_EQ(host.model.xOffset, 1600);

  const int w = host.scrollerWidth();
  EXPECT_EQ(w, view.style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, host.verticalScroller));
  // The 10 moves only the vertical scroller's top down; the content rectangle still starts at 0.
  QRect content = host.layoutScrollers(QRect(0, 0, 300, 200), 10);
  EXPECT_EQ(content, QRect(0, 0, 300 - w, 200 - w));
  EXPECT_EQ(host.verticalScroller->geometry(), QRect(300 - w, 10, w, 200 - 10 - w));
  EXPECT_EQ(host.horizontalScroller->geometry(), QRect(0, 200 - w, 300 - w, w));

  QWidget plain;
  ScrollHost vertical(&plain, false, [] {});
  EXPECT_FALSE(vertical.horizontalScroller);
  EXPECT_EQ(vertical.layoutScrollers(QRect(0, 0, 100, 50)), QRect(0, 0, 100 - w, 50));
  // Without lines, lineCount − 1 is negative; sync() only has to get through that.
  vertical.model.lineCount = 0;
  vertical.sync();
}
