// The row lens view: scrolling by keys, wheel and stick-to-bottom, clicks, the top-row report,
// frames with a header band, and placeholder bars for rows whose bytes are still arriving.
#include "ui/Rendering/RowLensView.h"

#include <gtest/gtest.h>

#include <QTest>
#include <functional>

#include "ui/Rendering/CanvasTestSupport.h"
#include "ui/Rendering/ScrollHost.h"
#include "ui/Rendering/ShimmerAnimator.h"

using namespace quarn;
using namespace quarn::test;

namespace {

// Rows of ten bytes each; the test sets how many exist.
class TenByteRows final : public RowSource {
 public:
  explicit TenByteRows(int64_t count) : count(count) {}
  int64_t rowCount() const override { return count; }
  bool isComplete() const override { return complete; }
  ByteRange byteRange(int64_t row) const override {
    return row >= 0 && row < count ? ByteRange{row * 10, row * 10 + 10} : ByteRange{};
  }
  int64_t count;
  bool complete = true;
};

class RowLensViewTest : public CanvasTest {
 protected:
  void SetUp() override {
    CanvasTest::SetUp();
    view = std::make_unique<RowLensView>();
    view->drawRow = [this](QPainter& painter, int64_t row, const QRectF& rect, double xOffset) {
      drawn.push_back({row, rect, xOffset});
      painter.fillRect(rect, rowColor);
    };
    resizeForRows(20.5);
    view->show();
  }
  void TearDown() override {
    view.reset();
    CanvasTest::TearDown();
  }

  double top() const { return view->scroll().model.topPosition; }
  // Room for that many rows above the horizontal scroller, which covers the bottom of the view.
  void resizeForRows(double rows) { view->resize(400, int(rows * kLineHeight) + view->scroll().scrollerWidth()); }
  QImage render() {
    drawn.clear();
    QImage image(view->size(), QImage::Format_ARGB32_Premultiplied);
    view->render(&image);
    return image;
  }

  struct Drawn {
    int64_t row;
    QRectF rect;
    double xOffset;
  };
  std::unique_ptr<RowLensView> view;
  std::vector<Drawn> drawn;
  const QColor rowColor{0x20, 0x80, 0x40};
};

}  // namespace

TEST_F(RowLensViewTest, StickToBottomAndANewSourceStartsAtTheTop) {
  auto rows = std::make_shared<TenByteRows>(10);
  view->setSource(rows);
  EXPECT_DOUBLE_EQ(view->scroll().model.visibleLineCount, 20.5);
  view->rowCountDidChange(true);
  EXPECT_EQ(top(), 0) << "ten rows fit";
  rows->count = 100;
  view->rowCountDidChange(true);
  EXPECT_DOUBLE_EQ(top(), 79.5);
  // The last row rests on the horizontal scroller, whole.
  render();
  ASSERT_FALSE(drawn.empty());
  EXPECT_EQ(drawn.back().row, 99);
  EXPECT_DOUBLE_EQ(drawn.back().rect.bottom(), double(view->height() - view->scroll().scrollerWidth()));
  rows->count = 120;
  view->rowCountDidChange(false);
  EXPECT_DOUBLE_EQ(top(), 79.5) << "more rows without sticking leave the top alone";
  EXPECT_EQ(view->scroll().model.lineCount, 120);

  // A header takes its height from the rows that fit.
  view->headerHeight = 2.5 * kLineHeight;
  view->updateViewport();
  view->rowCountDidChange(true);
  EXPECT_DOUBLE_EQ(top(), 102);

  view->setSource(std::make_shared<TenByteRows>(50));
  EXPECT_EQ(top(), 0);
  EXPECT_EQ(view->scroll().model.lineCount, 50);
}

TEST_F(RowLensViewTest, KeysAndTheTopRowReport) {
  std::vector<int64_t> reported;
  view->onTopRowChanged = [&](int64_t row) { reported.push_back(row); };
  resizeForRows(10.5);
  auto rows = std::make_shared<TenByteRows>(100);
  view->setSource(rows);
  view->goToRow(3);
  view->scroll().model.setTopPosition(3.25);
  struct Step {
    Qt::Key key;
    double top;
  };
  const Step steps[] = {{Qt::Key_PageDown, 12.25}, {Qt::Key_Down, 13.25}, {Qt::Key_Up, 12.25},
                        {Qt::Key_PageUp, 3.25},    {Qt::Key_PageUp, 0},   {Qt::Key_Up, 0},
                        {Qt::Key_End, 89.5},       {Qt::Key_Down, 90.5},  {Qt::Key_Home, 0}};
  for (const Step& step : steps) {
    QTest::keyClick(view.get(), step.key);
    EXPECT_DOUBLE_EQ(top(), step.top) << QKeySequence(step.key).toString().toStdString();
  }
  EXPECT_EQ(reported, (std::vector<int64_t>{3, 12, 13, 12, 3, 0, 89, 90, 0}))
      << "once per whole-row change; the fractional move inside row 3 and the refused moves report nothing";

  // A viewport of 1.5 rows pages by one; End on an empty source stays at 0.
  resizeForRows(1.5);
  QTest::keyClick(view.get(), Qt::Key_PageDown);
  EXPECT_EQ(top(), 1);
  auto none = std::make_shared<TenByteRows>(0);
  view->setSource(none);
  QTest::keyClick(view.get(), Qt::Key_End);
  EXPECT_EQ(top(), 0);
}

// End, with or without Ctrl, ends as the text lens does: the last row on the bottom edge, a page
// of rows above it; fewer rows than the view holds stay at the top.
TEST_F(RowLensViewTest, EndPutsTheLastRowAtTheBottomOfTheView) {
  resizeForRows(10);
  for (Qt::KeyboardModifiers modifiers : {Qt::KeyboardModifiers(Qt::NoModifier), Qt::KeyboardModifiers(Qt::ControlModifier)}) {
    for (int64_t count : {100, 4}) {
      SCOPED_TRACE(std::to_string(count) + " rows, modifiers " + std::to_string(int(modifiers)));
      auto rows = std::make_shared<TenByteRows>(count);
      view->setSource(rows);
      QTest::keyClick(view.get(), Qt::Key_End, modifiers);
      EXPECT_DOUBLE_EQ(top(), std::max<double>(count - 10, 0));
      render();
      ASSERT_FALSE(drawn.empty());
      EXPECT_EQ(drawn.front().row, std::max<int64_t>(count - 10, 0));
      EXPECT_EQ(drawn.back().row, count - 1);
      if (count > 10) {
        EXPECT_DOUBLE_EQ(drawn.back().rect.bottom(), 10 * kLineHeight);
      }
    }
  }
}

TEST_F(RowLensViewTest, EndOnAGrowingSourceGoesToTheLastRowOnceItIsKnown) {
  struct Case {
    const char* what;
    std::vector<Qt::Key> keys;  // pressed while the source still grows
    bool stick;                 // the growth reports stick to the bottom (follow mode)
    double held;                // the top row while it grows
    double top;                 // once complete
  };
  const Case cases[] = {
      {"End", {Qt::Key_End}, false, 100 - 20.5, 500 - 20.5},
      {"End twice", {Qt::Key_End, Qt::Key_End}, false, 100 - 20.5, 500 - 20.5},
      {"End, then up a page", {Qt::Key_End, Qt::Key_PageUp}, false, 100 - 20.5 - 19, 100 - 20.5 - 19},
      {"End, then Home", {Qt::Key_End, Qt::Key_Home}, false, 0, 0},
      {"End while following", {Qt::Key_End}, true, 100 - 20.5, 500 - 20.5},
  };
  for (const Case& c : cases) {
    auto rows = std::make_shared<TenByteRows>(100);
    rows->complete = false;
    view->setSource(rows);
    std::vector<bool> said;
    view->onGoingToEndChanged = [&](bool going) { said.push_back(going); };
    for (Qt::Key key : c.keys) QTest::keyClick(view.get(), key);
    EXPECT_DOUBLE_EQ(top(), c.held) << c.what;
    rows->count = 300;
    view->rowCountDidChange(c.stick);
    rows->count = 500;
    rows->complete = true;
    view->rowCountDidChange(c.stick);
    EXPECT_DOUBLE_EQ(top(), c.top) << c.what;
    EXPECT_FALSE(view->isGoingToEnd()) << c.what;
    ASSERT_FALSE(said.empty()) << c.what;
    EXPECT_TRUE(said.front()) << c.what;
    EXPECT_FALSE(said.back()) << c.what;
  }
  // On a complete source End goes at once and promises nothing.
  auto done = std::make_shared<TenByteRows>(40);
  view->setSource(done);
  bool said = false;
  view->onGoingToEndChanged = [&](bool) { said = true; };
  QTest::keyClick(view.get(), Qt::Key_End);
  EXPECT_EQ(top(), 40 - 20.5);
  EXPECT_FALSE(said);
}

TEST_F(RowLensViewTest, TheRowHoldingAByteGoesToTheTopOnceTheSourceHasIt) {
  struct Case {
    const char* what;
    int64_t offset;
    std::vector<Qt::Key> keys;  // pressed while the source still grows
    double held;                // the top row while it grows
    double top;                 // once complete
  };
  const Case cases[] = {
      {"a row already known", 455, {}, 45, 45},
      {"a row the source reaches later", 2345, {}, 99, 234},
      {"the last row", 4999, {}, 99, 499},
      {"a byte past the last row", 9999, {}, 99, 499},
      {"moved meanwhile", 2345, {Qt::Key_PageUp}, 99 - 19, 99 - 19},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    auto rows = std::make_shared<TenByteRows>(100);
    rows->complete = false;
    view->setSource(rows);
    view->goToRowHolding(c.offset);
    for (Qt::Key key : c.keys) QTest::keyClick(view.get(), key);
    EXPECT_DOUBLE_EQ(top(), c.held);
    // The place is the byte still waited for, until the view is moved or reaches it.
    const bool waiting = c.keys.empty() && c.held != c.top;
    EXPECT_EQ(view->readingPlace(), waiting ? c.offset : int64_t(c.held) * 10);
    rows->count = 300;
    view->rowCountDidChange(false);
    rows->count = 500;
    rows->complete = true;
    view->rowCountDidChange(false);
    EXPECT_DOUBLE_EQ(top(), c.top);
    EXPECT_EQ(view->topByteOffset(), int64_t(c.top) * 10);
    EXPECT_EQ(view->readingPlace(), view->topByteOffset());
  }
  view->setSource(std::make_shared<TenByteRows>(0));
  EXPECT_EQ(view->topByteOffset(), std::nullopt);
}

// A source grows on its own thread and tells the view on the main queue later: a request made in
// between goes by the rows the source has, not by the count the view was last told.
TEST_F(RowLensViewTest, RequestsGoByTheRowsTheSourceHasBeforeItsReportArrives) {
  struct Case {
    const char* what;
    std::function<void(RowLensView&)> request;
    double top;
  };
  const Case cases[] = {
      {"a row", [](RowLensView& v) { v.goToRow(1400); }, 1400},
      {"the row holding a byte", [](RowLensView& v) { v.goToRowHolding(14005); }, 1400},
      {"the end", [](RowLensView& v) { QTest::keyClick(&v, Qt::Key_End); }, 3000 - 20.5},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    auto rows = std::make_shared<TenByteRows>(0);
    rows->complete = false;
    view->setSource(rows);
    rows->count = 3000;
    rows->complete = true;
    c.request(*view);
    EXPECT_DOUBLE_EQ(top(), c.top);
    // The report, when it comes, leaves the row where it is.
    view->rowCountDidChange(false);
    EXPECT_DOUBLE_EQ(top(), c.top);
  }
}

TEST_F(RowLensViewTest, ClicksAndTheWheel) {
  std::vector<int64_t> clicked;
  view->onRowClicked = [&](int64_t row) { clicked.push_back(row); };
  view->headerHeight = kLineHeight;
  view->updateViewport();
  auto rows = std::make_shared<TenByteRows>(30);
  view->setSource(rows);
  view->scroll().model.setTopPosition(10.5);
  auto click = [&](double y) { QTest::mouseClick(view.get(), Qt::LeftButton, {}, QPoint(50, int(y))); };
  click(kLineHeight - 1);
  EXPECT_TRUE(clicked.empty()) << "the header band takes no clicks";
  click(kLineHeight + 4);
  click(kLineHeight + kLineHeight / 2 + 1);
  view->scroll().model.setTopPosition(25);
  click(kLineHeight + 4.5 * kLineHeight);
  click(kLineHeight + 5.5 * kLineHeight);
  EXPECT_EQ(clicked, (std::vector<int64_t>{10, 11, 29})) << "below the last row nothing";

  // A precise scroll of one row height in points moves exactly one row; notches move lines.
  auto wheel = [&](QPoint pixels, QPoint angle) {
    QWheelEvent event(QPointF(50, 50), view->mapToGlobal(QPointF(50, 50)), pixels, angle, Qt::NoButton, {},
                      Qt::NoScrollPhase, false);
    QApplication::sendEvent(view.get(), &event);
  };
  wheel(QPoint(0, -int(kLineHeight)), QPoint(0, -120));
  EXPECT_DOUBLE_EQ(top(), 26);
  wheel(QPoint(), QPoint(0, 120));
  EXPECT_DOUBLE_EQ(top(), 26 - QApplication::wheelScrollLines());
  // Sideways only as far as the host's content reaches.
  view->scroll().model.setContentWidth(500);
  wheel(QPoint(-30, 0), QPoint(-120, 0));
  EXPECT_EQ(view->scroll().model.xOffset, 30);
  wheel(QPoint(-300, 0), QPoint(-120, 0));
  EXPECT_EQ(view->scroll().model.xOffset, 100);
}

TEST_F(RowLensViewTest, RowsUnderAHeaderBand) {
  view->headerHeight = 2 * kLineHeight;
  view->updateViewport();
  QRectF headerBand;
  view->drawHeader = [&](QPainter&, const QRectF& band, double) { headerBand = band; };
  auto rows = std::make_shared<TenByteRows>(100);
  view->setSource(rows);
  view->scroll().model.setTopPosition(40.25);
  view->scroll().model.setContentWidth(1000);
  view->scroll().model.setXOffset(35);
  const QImage image = render();
  // 18.5 rows fit under the header: rows 40 to 59, shifted up by a quarter row.
  ASSERT_EQ(drawn.size(), 20u);
  EXPECT_EQ(drawn.front().row, 40);
  EXPECT_EQ(drawn.front().rect, QRectF(0, 2 * kLineHeight - 4, 400, kLineHeight));
  EXPECT_EQ(drawn[1].rect.top(), 3 * kLineHeight - 4);
  EXPECT_EQ(drawn.front().xOffset, 35);
  EXPECT_EQ(headerBand, QRectF(0, 0, 400, 2 * kLineHeight));
  const CanvasColors c = CanvasColors::resolve(view.get());
  EXPECT_EQ(at(image, 100, 2 * kLineHeight - 6), c.gutterBackground) << "the band covers the row under it";
  EXPECT_EQ(at(image, 100, 2 * kLineHeight - 1), c.gutterSeparator);
  EXPECT_EQ(at(image, 100, 2 * kLineHeight + 1), rowColor);

  // No source, or one that is gone: only the background.
  {
    auto gone = std::make_shared<TenByteRows>(5);
    view->setSource(gone);
  }
  view->headerHeight = 0;
  const QImage empty = render();
  EXPECT_TRUE(drawn.empty());
  EXPECT_EQ(at(empty, 100, 20), c.background);
}

TEST_F(RowLensViewTest, PendingRowsGetBarsAndRedrawWhenTheyArrive) {
  auto progressive = std::make_shared<ControlledProgressiveSource>();
  progressive->pending = {{45, 62}};
  view->setProgressiveByteSource(progressive);
  auto source = std::make_shared<TenByteRows>(100);
  view->setSource(source);
  const QImage image = render();
  // Rows 4, 5 and 6 overlap the pending bytes: bars, and no row drawing for them.
  std::vector<int64_t> rows;
  for (const Drawn& d : drawn) rows.push_back(d.row);
  EXPECT_EQ(rows.size(), 19u);
  EXPECT_EQ(std::count(rows.begin(), rows.end(), 4) + std::count(rows.begin(), rows.end(), 5) +
                std::count(rows.begin(), rows.end(), 6),
            0);
  EXPECT_EQ(progressive->asked.back(), (ByteRange{0, 220})) << "rows 0 to 21: those in sight plus two";
  EXPECT_EQ(progressive->warmed.back(), (ByteRange{0, 220}));
  const CanvasColors c = CanvasColors::resolve(view.get());
  QColor bar = c.gutterText;
  bar.setAlphaF(float(bar.alphaF() * 0.18));
  const double y = 4 * kLineHeight + kLineHeight / 2;
  EXPECT_TRUE(near(at(image, 8, y), over(c.background, bar), 3));
  EXPECT_EQ(at(image, 4, y), c.background) << "bars start 6 points in";
  EXPECT_EQ(at(image, 0.6 * 400 + 2, y), c.background) << "and end at 60 % of the width";
  ShimmerAnimator* animator = view->findChild<ShimmerAnimator*>();
  ASSERT_TRUE(animator);
  EXPECT_TRUE(animator->isActive());

  progressive->pending.clear();
  ASSERT_TRUE(progressive->ready);
  progressive->ready();
  render();
  EXPECT_EQ(drawn.size(), 22u);
  EXPECT_FALSE(animator->isActive());
}
