#pragma once
// The view of the table lens: the records of a CSV, TSV or NDJSON document as aligned fixed-pitch
// columns in a RowLensView, under a header band of column names. It draws only through the row
// list's callbacks and never holds the document: each visible row is read (at most 262,144 bytes),
// split into cells and drawn. What it knows and decides lives in TableViewModel; this is the
// drawing, the scroll extent and the alert of a clicked row. Main thread only.
#include <QPointer>
#include <QWidget>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Lenses/TableViewModel.h"

class QFontMetricsF;
class QPainter;
class QString;

namespace quarn {

class RowLensView;

class TableView : public QWidget {
  Q_OBJECT

 public:
  explicit TableView(QWidget* parent = nullptr);
  ~TableView() override;

  // Binds a table; the reader is held weakly (the lens keeps its snapshot).
  void configure(std::shared_ptr<RowSource> source, const std::shared_ptr<DocumentByteReader>& reader,
                 TableRecordFormat mode, bool hasHeader);
  void applyFilter(const std::optional<std::string>& query);
  // The rows grew (index progress).
  void rowCountDidChange();
  // The filter runs again over rows it will not judge (TableViewModel::reapplyFilterIfBaseGrew);
  // the row at the top stays there.
  void reapplyFilterIfBaseGrew();
  std::shared_ptr<TabularSource> lazyQuerySource() { return model_.lazyQuerySource(); }
  // What a click on the row shows: to onInspect when set, else as a window-modal alert.
  void inspectRow(int64_t row);

  // Every readout change of the filter; none when it is cleared.
  std::function<void(std::optional<FilterReadout>)> onFilterReadout;
  std::function<void(const RecordInspection&)> onInspect;

  RowLensView* lens() const { return lens_; }
  TableViewModel& model() { return model_; }
  const std::optional<FilterReadout>& filterReadout() const { return model_.filterReadout(); }

  // The band's height: a text line and 4 points.
  static double headerHeight();
  // A column name as the header draws it: cut with an ellipsis where it would reach the next column.
  static QString headerText(const TableViewModel::PlacedText& name, const QFontMetricsF& metrics);

 private:
  // Lays out the header and every row of the frame before any is drawn: a column a row widens
  // moves the columns after it in every row, and the rows drawn must all stand in the same columns.
  // Rows `loading` names are not read: the lens draws them as loading.
  void prepareFrame(int64_t first, int64_t end, double width, double xOffset,
                    const std::function<bool(int64_t row)>& loading);
  void drawRow(QPainter& painter, int64_t row, const QRectF& rect, double xOffset);
  void drawHeader(QPainter& painter, const QRectF& band, double xOffset);
  TableViewModel::HeaderLayout layoutHeader(double width, double xOffset);
  void updateHorizontalExtent();
  void scheduleRedraw();

  RowLensView* lens_ = nullptr;
  TableViewModel model_;
  bool redrawScheduled_ = false;
  // The rows of the frame being drawn, laid out in its final columns.
  struct FrameRows {
    int64_t first = 0;
    double width = 0;
    double xOffset = 0;
    std::vector<TableViewModel::RowLayout> rows;
  };
  FrameRows frame_;
};

}  // namespace quarn
