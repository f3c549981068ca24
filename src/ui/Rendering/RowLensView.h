#pragma once
// The drawing view of the row lenses: the rows of a RowSource under virtual scrolling, so a list
// of millions of rows costs only the rows on screen. The view draws nothing of a row itself; its
// host draws each row (and an optional header band) through callbacks. Rows whose bytes are still
// arriving are drawn as shimmering bars instead, and a frame never waits for a host: what the
// host reads while drawing comes from what is held (HostWait::WithoutWaiting). The top row is fractional; the view follows keys
// and the wheel, reports the top row and row clicks, and can stick to the bottom while rows keep
// arriving. Main thread only.
#include <QWidget>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

#include "platform/NotificationCenter.h"
#include "Model/ProgressiveByteSource.h"
#include "Rendering/RowSource.h"

class QPainter;
class QPixmap;

namespace quarn {

class ScrollHost;
class ShimmerAnimator;

class RowLensView : public QWidget {
  Q_OBJECT

 public:
  explicit RowLensView(QWidget* parent = nullptr);
  ~RowLensView() override;

  // Draws one row: its index, its rectangle and the horizontal offset in points.
  std::function<void(QPainter&, int64_t row, const QRectF& rect, double xOffset)> drawRow;
  std::function<void(int64_t row)> onRowClicked;
  // Once per change of the whole top row.
  std::function<void(int64_t row)> onTopRowChanged;
  // End was pressed before the source knew its last row (true), and the view has gone there or
  // given the request up (false).
  std::function<void(bool going)> onGoingToEndChanged;
  bool isGoingToEnd() const { return pendingEndTop_.has_value(); }
  // A later request for another place gives a waiting End up.
  void forgetEndRequest();
  // Draws the header band over the rows (with headerHeight above 0).
  std::function<void(QPainter&, const QRectF& band, double xOffset)> drawHeader;
  // Before a frame's rows are drawn: the rows first ..< end are in view, `width` wide and scrolled
  // by xOffset; those `loading` names are drawn as loading, not by the host. A host whose rows lay
  // each other out (the table's columns) settles them here for the whole frame, so that no row is
  // drawn in a layout a later row of the frame changes.
  using LoadingRows = std::function<bool(int64_t row)>;
  std::function<void(int64_t first, int64_t end, double width, double xOffset, const LoadingRows& loading)>
      prepareFrame;
  // Points; 0 is no header. The host updates the viewport after changing it (layout does).
  double headerHeight = 0;

  double rowHeight() const { return rowHeight_; }
  int64_t lastReportedTopRow() const { return lastReportedTopRow_; }
  ScrollHost& scroll() { return *scroll_; }

  // Held weakly; returns to the top row with no horizontal offset.
  void setSource(std::shared_ptr<RowSource> source);
  std::shared_ptr<RowSource> source() const { return source_.lock(); }
  // Arriving bytes redraw the view.
  void setProgressiveByteSource(std::shared_ptr<ProgressiveByteSource> source);
  std::shared_ptr<ProgressiveByteSource> progressiveByteSource() const { return progressiveByteSource_; }
  // The source has more rows; with stickToBottom the last row rests on the bottom edge. A pending
  // End is carried out once the source is complete, unless the view was moved meanwhile.
  void rowCountDidChange(bool stickToBottom);
  // The row at the top, clamped to the rows present. A row the source has not reached yet is gone
  // to once it has (or to its last row once it is complete), unless the view was moved meanwhile.
  void goToRow(int64_t row);
  // The first byte of the row at the top; nothing without rows.
  std::optional<int64_t> topByteOffset() const;
  // Where the reader is: the byte a goToRowHolding still waits for (unless the view was moved
  // meanwhile), else the first byte of the row at the top. New rows for the same place (a filter
  // run again over more rows) go back to it with goToRowHolding.
  std::optional<int64_t> readingPlace() const;
  // The row holding the document byte at the top (RowLookup::rowHolding). A row the source has
  // not reached yet is gone to once it has, unless the view was moved meanwhile; until then the
  // view shows the last whole row known (not an open one whose end the source has not found).
  void goToRowHolding(int64_t offset);
  // While goToRowHolding waits, the view shows this picture in place of the rows counted so far:
  // the lens it replaced, as it was, so that its first frame of rows is the row waited for. The
  // picture goes once the row is shown, the wait is given up (the view moved, another source) or
  // the user clicks it. Without a wait it is not shown.
  void showUntilPlaced(const QPixmap& picture);
  bool isShowingPictureUntilPlaced() const;
  // goToRowHolding waits for its row, and the view shows none of the reader's rows meanwhile: no
  // top row is reported until it is placed (or the wait is given up), which is reported then.
  bool isWaitingForPlace() const { return pendingOffset_.has_value(); }
  // The same for a fractional top row.
  void setTopRow(double top) { setTop(top); }
  // Rows that fit below the header (fractional), the viewport width, and the clamped offset.
  void updateViewport();

 protected:
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void wheelEvent(QWheelEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void changeEvent(QEvent* event) override;

 private:
  void refresh();
  void setTop(double top);
  // The scroller takes the source's row count as it is now: the source grows on its own thread and
  // its report of that may still be on its way, and a top set before it arrives is clamped by it.
  std::shared_ptr<RowSource> countRows();
  void themeChanged();
  // End on a source still growing: the view goes to the last row known, and on to the last row
  // once the source is complete, unless it was moved meanwhile.
  void goToEnd();
  ShimmerAnimator& shimmerAnimator();

  std::weak_ptr<RowSource> source_;
  std::shared_ptr<ProgressiveByteSource> progressiveByteSource_;
  ScrollHost* scroll_ = nullptr;
  ShimmerAnimator* shimmerAnimator_ = nullptr;
  double rowHeight_ = 0;
  // Where the rows' area ends: above the horizontal scroller.
  double rowsBottom_ = 0;
  int64_t lastReportedTopRow_ = -1;
  // Where a pending End left the view.
  std::optional<double> pendingEndTop_;
  // A byte whose row the source has not reached yet, and where the view was left meanwhile.
  struct PendingOffset {
    int64_t offset = 0;
    double top = 0;
  };
  std::optional<PendingOffset> pendingOffset_;
  // A row the source has not reached yet, and where the view was left meanwhile.
  struct PendingRow {
    int64_t row = 0;
    double top = 0;
  };
  std::optional<PendingRow> pendingRow_;
  // The picture shown while the row waited for is not known yet.
  class PictureUntilPlaced;
  PictureUntilPlaced* pictureUntilPlaced_ = nullptr;
  // Gives the wait up when the view is not where the wait left it; the picture goes with the wait.
  void keepPictureOnlyWhileWaiting();
  void dropPicture();
  NotificationCenter::Token themeChanged_;
};

}  // namespace quarn
