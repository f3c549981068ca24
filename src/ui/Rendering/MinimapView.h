#pragma once
// The narrow strip along the editor's right edge that shows the whole document at once: a profile
// of line lengths, one sample per point of height; bars at lines that differ from the saved file;
// marks at lines with search matches; and a band over the lines the editor shows. A press or drag
// scrolls the editor to the line under the pointer. It holds only the numbers its editor assigns
// (MinimapModel computes them) and never reads the document; whoever assigns calls update().
#include <QWidget>
#include <cstdint>
#include <functional>
#include <vector>

#include "Rendering/MinimapModel.h"
#include "Rendering/MinimapOverlayScheduler.h"
#include "platform/NotificationCenter.h"

namespace quarn {

class MinimapView : public QWidget {
  Q_OBJECT

 public:
  static constexpr double kWidth = MinimapModel::kWidth;

  explicit MinimapView(QWidget* parent = nullptr);

  // The profile, top to bottom, each sample 0 … 1.
  std::vector<double> shape;
  // The display lines the strip stands for.
  int64_t lineCount = 0;
  int64_t firstVisibleLine = 0;
  int64_t visibleLineCount = 0;
  // Lines with a match mark, ascending and distinct.
  std::vector<int64_t> matchLines;
  // Changed lines, both ends of each range changed.
  std::vector<ClosedLineRange> changeRanges;
  // Asks the editor to scroll to a line.
  std::function<void(int64_t line)> onScrollToLine;

  QSize sizeHint() const override;

 protected:
  void paintEvent(QPaintEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void changeEvent(QEvent* event) override;

 private:
  void scrollTo(const QMouseEvent& event);

  NotificationCenter::Token themeChanged_;
};

}  // namespace quarn
