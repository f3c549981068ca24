#pragma once
// One side of a two-sided line diff: a gutter of line labels, the lines in the editor font with
// their syntax colours and the changed part highlighted, and filler rows where the other side has
// lines this side lacks. Immutable once made; every paint reads the current theme. Only the rows
// and, on a long line, the stretch of characters that meet the painted area are laid out, so a
// side of thousands of lines or a line of megabytes scrolls as cheaply as a short one.
#include <QWidget>
#include <cstdint>
#include <vector>

#include "Edits/DiffPaneRow.h"
#include "UI/ThemeColor.h"
#include "platform/NotificationCenter.h"

namespace quarn {

class DiffPaneView : public QWidget {
  Q_OBJECT

 public:
  using Row = DiffPaneRow;

  // The tint fills the whole pane; the host picks it.
  DiffPaneView(std::vector<Row> rows, ThemeColor tint, QWidget* parent = nullptr);

  const std::vector<Row>& rows() const { return rows_; }
  const ThemeColor& tint() const { return tint_; }
  // The most characters of any row's gutter label; 0 without rows.
  int64_t gutterColumns() const { return gutterColumns_; }
  // cw × (gutterColumns + 1 + longest text) + 8 by lh × max(rows, 1) + 8, in the theme's metrics.
  QSize contentSize() const;
  // Where the text of every row starts.
  double textX() const;

  QSize sizeHint() const override { return contentSize(); }
  QSize minimumSizeHint() const override { return contentSize(); }

 protected:
  void paintEvent(QPaintEvent* event) override;
  void changeEvent(QEvent* event) override;

 private:
  void paintRow(class QPainter& painter, const Row& row, double y, double left, double right) const;

  std::vector<Row> rows_;
  ThemeColor tint_;
  int64_t gutterColumns_ = 0;
  int64_t longestText_ = 0;
  NotificationCenter::Token themeChanged_;
};

}  // namespace quarn
