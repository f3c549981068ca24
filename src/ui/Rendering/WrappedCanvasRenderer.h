#pragma once
// Paints one frame of the canvas with soft wrap on: the visual rows of the wrapped plan with their
// highlight colours, matches and selections, shimmer bars for lines still loading, carets, and the
// gutter with line numbers on first rows and change bars. Text sits on the cell grid, columns of a
// row counted from the row's start (tab stops restart on every row), so carets, selections and
// clicks agree with it. Giant lines are one row each, drawn unwrapped and shifted by the canvas's
// horizontal offset; only a window around their visible columns is read. Folds, decorations and
// sticky lines belong to the unwrapped frame. Nothing is kept between frames but the text painter
// of the current font.
#include <memory>
#include <vector>

#include "Language/HighlightSpan.h"
#include "Model/TextBuffer.h"
#include "Rendering/WrappedRowLayout.h"
#include "Search/SearchQuery.h"
#include "ui/Rendering/CanvasColors.h"

class QPainter;

namespace quarn {

class CanvasTextView;
class CellTextPainter;

class WrappedCanvasRenderer {
 public:
  explicit WrappedCanvasRenderer(CanvasTextView& canvas);
  ~WrappedCanvasRenderer();

  void draw(QPainter& painter, const TextBuffer& buffer);
  // The layout of the canvas's current size and wrap anchor over the buffer.
  WrappedRowLayout makeLayout(const TextBuffer& buffer) const;
  // The line of the row under y as the next frame lays it out, or nothing.
  std::optional<int64_t> logicalLine(double atCanvasY, const TextBuffer& buffer) const;

 private:
  struct Row {
    const WrappedRowLayout::RowSlot* slot = nullptr;
    const WrappedRowLayout::Line* line = nullptr;  // absent for a pending row
    int64_t lineStart = 0;                         // document offset of the line's first byte
    RowCells cells;                                // bytes from the line's start
    size_t firstDrawn = 0;
    size_t lastDrawn = 0;
    size_t window = SIZE_MAX;  // the query window of the row's line

    // Document offsets of the row's bytes.
    int64_t start() const { return lineStart + slot->byteStart; }
    int64_t end() const { return lineStart + slot->byteEnd; }
    bool isLastRow() const;
  };
  struct Frame {
    WrappedRowLayout layout;
    ProgressiveViewport viewport;
    WrappedRowLayout::Plan plan;
    std::vector<Row> rows;
    int64_t startColumn = 0;
    int64_t visibleColumns = 0;
    std::vector<ByteRange> windows;
    // Each window's part of the spans.
    std::vector<std::pair<size_t, size_t>> windowSpans;
    std::vector<HighlightSpan> spans;
    std::vector<Match> matches;
    CanvasColors colors;
  };

  void buildRows(Frame& frame, const TextBuffer& buffer) const;
  void makeWindows(Frame& frame, const TextBuffer& buffer) const;
  void querySpans(Frame& frame) const;
  void searchMatches(Frame& frame) const;
  void drawRows(QPainter& painter, const Frame& frame, const TextBuffer& buffer);
  void drawFills(QPainter& painter, const Frame& frame, const Row& row) const;
  void drawCaret(QPainter& painter, const Frame& frame, const TextBuffer& buffer, int64_t head) const;
  void drawGutter(QPainter& painter, const Frame& frame, const TextBuffer& buffer);
  // Columns [c0, c1) of a row, one line high.
  void fillColumns(QPainter& painter, const Frame& frame, const Row& row, int64_t c0, int64_t c1, double extra,
                   const QColor& color) const;
  CellTextPainter& text();

  CanvasTextView& canvas;
  std::unique_ptr<CellTextPainter> text_;
};

}  // namespace quarn
