#include "ui/AI/ChatTranscriptView.h"

#include <gtest/gtest.h>

#include <QScrollBar>
#include <QTest>
#include <QWheelEvent>

#include "ui/QtMessagesHolding.h"
#include "ui/UITestSupport.h"

using namespace quarn;
using namespace quarn::test;

namespace {

// A row as tall as it says, at any width.
class TallRow final : public QWidget {
 public:
  TallRow(QWidget* parent, int height) : QWidget(parent), height_(height) {}
  QSize sizeHint() const override { return {10, height_}; }
  void setRowHeight(int height) {
    height_ = height;
    updateGeometry();
  }

 private:
  int height_;
};

constexpr int kRows = 2000;
constexpr int kRowHeight = 10'000;

struct Transcript {
  ChatTranscriptView view;
  std::vector<TallRow*> rows;

  Transcript() {
    view.resize(400, 600);
    view.show();
    for (int i = 0; i < kRows; ++i) {
      rows.push_back(new TallRow(view.rowHost(), kRowHeight));
      view.insertRow(view.rowCount(), rows.back(), i % 10 == 0);
    }
    QCoreApplication::processEvents();
  }
  std::vector<QWidget*> shown() const {
    std::vector<QWidget*> visible;
    for (TallRow* row : rows) {
      if (row->isVisible()) visible.push_back(row);
    }
    return visible;
  }
  // Where the row lies in the view, and whether the view holds it whole.
  QRect inView(QWidget* row) const { return QRect(row->mapTo(&view, QPoint(0, 0)), row->size()); }
  void key(QWidget* to, int key, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
    QTest::keyClick(to, Qt::Key(key), modifiers);
    QCoreApplication::processEvents();
  }
};

}  // namespace

// Two thousand rows of ten thousand pixels: more than a widget may be tall. The end is reached
// and shows the last row's bottom above the end margin; only the rows near the view are shown,
// each at the view's row width; Qt never hears of a widget past its largest size.
TEST(ChatTranscriptViewTest, ATranscriptTallerThanAnyWidgetIsReadToItsEndShowingOnlyRowsNearTheView) {
  const QtMessagesHolding tooLarge({"setMinimumSize", "largest allowed size"});
  Transcript t;
  EXPECT_GT(t.view.layout().contentHeight(), int64_t(QWIDGETSIZE_MAX));
  // It follows the end from the start.
  ASSERT_TRUE(t.view.followsEnd());
  QWidget* last = t.rows.back();
  ASSERT_TRUE(last->isVisible());
  EXPECT_EQ(t.inView(last).bottom() + 1, t.view.height() - ChatTranscriptView::kEndMargin);
  EXPECT_EQ(last->width(), t.view.rowWidth());
  EXPECT_LE(t.shown().size(), 2u);
  EXPECT_EQ(t.view.verticalScrollBar()->value(), t.view.verticalScrollBar()->maximum());

  // The keys of a row the transcript has reached go to the transcript.
  t.key(last, Qt::Key_Home, Qt::ControlModifier);
  ASSERT_TRUE(t.rows.front()->isVisible());
  EXPECT_EQ(t.inView(t.rows.front()).top(), ChatTranscriptView::kEndMargin);
  EXPECT_FALSE(last->isVisible());
  EXPECT_EQ(t.view.verticalScrollBar()->value(), 0);
  t.key(t.rows.front(), Qt::Key_End, Qt::ControlModifier);
  EXPECT_TRUE(last->isVisible());
  EXPECT_TRUE(t.view.followsEnd());

  // The scroller's knob dragged to its middle and to its end.
  QScrollBar* bar = t.view.verticalScrollBar();
  bar->setSliderPosition(bar->maximum() / 2);
  bar->triggerAction(QAbstractSlider::SliderMove);
  QCoreApplication::processEvents();
  // The view's row and at most the one next to it, within a viewport of the view.
  ASSERT_GE(t.shown().size(), 1u);
  EXPECT_LE(t.shown().size(), 2u);
  const auto middle = std::find(t.rows.begin(), t.rows.end(), t.shown().front()) - t.rows.begin();
  EXPECT_NEAR(double(middle), kRows / 2.0, 2);
  EXPECT_FALSE(t.view.followsEnd());
  bar->setSliderPosition(bar->maximum());
  bar->triggerAction(QAbstractSlider::SliderMove);
  QCoreApplication::processEvents();
  EXPECT_TRUE(last->isVisible());
  EXPECT_TRUE(t.view.followsEnd());
  EXPECT_EQ(tooLarge.messages(), std::vector<std::string>{});
}

// The view stands on a row: the wheel and the keys move it by pixels, rows above it that change
// height leave what it shows in place, and a new width reaches the rows near the view only.
TEST(ChatTranscriptViewTest, TheViewKeepsItsPlaceAndGivesANewWidthOnlyToRowsNearIt) {
  Transcript t;
  t.key(&t.view, Qt::Key_Home, Qt::ControlModifier);
  QWheelEvent wheel(QPointF(100, 100), t.view.mapToGlobal(QPointF(100, 100)), QPoint(), QPoint(0, -120), Qt::NoButton,
                    Qt::NoModifier, Qt::NoScrollPhase, false);
  // (Qt passes only a wheel event from the window system on to the parents of a row.)
  QCoreApplication::sendEvent(&t.view, &wheel);
  QCoreApplication::processEvents();
  const int wheelStep = QApplication::wheelScrollLines() * ChatTranscriptView::kLineStep;
  EXPECT_EQ(t.inView(t.rows.front()).top(), ChatTranscriptView::kEndMargin - wheelStep);
  t.key(&t.view, Qt::Key_PageDown);
  t.key(&t.view, Qt::Key_PageDown);
  const int top = t.inView(t.rows.front()).top();
  EXPECT_EQ(top, ChatTranscriptView::kEndMargin - wheelStep - 2 * (600 - ChatTranscriptView::kLineStep));

  // The view reads row 500; a row above it grows and another goes: what it shows stays.
  QScrollBar* bar = t.view.verticalScrollBar();
  bar->setSliderPosition(int(t.view.layout().top(500) + 100));
  bar->triggerAction(QAbstractSlider::SliderMove);
  QCoreApplication::processEvents();
  ASSERT_EQ(t.inView(t.rows[500]).top(), -100);
  t.rows[400]->setRowHeight(25'000);
  t.view.rowChanged(t.rows[400]);
  delete t.rows[300];
  t.rows.erase(t.rows.begin() + 300);
  QCoreApplication::processEvents();
  EXPECT_EQ(t.inView(t.rows[499]).top(), -100);

  // A narrower view: the rows near it take the new width, the others keep theirs until they come
  // near, and the view stays where it was.
  const int before = t.rows.front()->width();
  t.view.resize(300, 600);
  QCoreApplication::processEvents();
  EXPECT_EQ(t.rows[499]->width(), t.view.rowWidth());
  EXPECT_EQ(t.rows.front()->width(), before);
  EXPECT_EQ(t.inView(t.rows[499]).top(), -100);
  t.key(&t.view, Qt::Key_Home, Qt::ControlModifier);
  EXPECT_EQ(t.rows.front()->width(), t.view.rowWidth());
  EXPECT_TRUE(t.view.layout().check());
}
