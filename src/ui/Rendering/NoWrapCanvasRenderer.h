#pragma once
// Paints one frame of the canvas when soft wrap is off: the visible rows with their highlight
// colours, matches, selections, decorations and carets, the gutter with line numbers, change bars
// and fold glyphs, and the sticky header overlay. The row layout decides the rows; highlight spans
// and decorations are asked only for the resident bytes of a window around the visible columns of
// each row, so a frame costs the same on any document. Rows still loading are shimmering bars.
// Nothing is kept between frames but the text painter of the current font.
#include <QFont>
#include <memory>
#include <utility>
#include <vector>

#include "Decorations/Decoration.h"
#include "Language/HighlightSpan.h"
#include "Model/TextBuffer.h"
#include "Rendering/NoWrapRowLayout.h"
#include "ui/Rendering/CanvasColors.h"
#include "ui/Rendering/NoWrapRow.h"

class QPainter;

namespace quarn {

class CanvasTextView;
class CellTextPainter;

class NoWrapCanvasRenderer {
 public:
  explicit NoWrapCanvasRenderer(CanvasTextView& canvas);
  ~NoWrapCanvasRenderer();

  void draw(QPainter& painter, const TextBuffer& buffer);
  // The layout of the canvas's current size and scroll position for a document of `lineCount`
  // display lines.
  NoWrapRowLayout makeLayout(int64_t lineCount) const;

 private:
  struct Frame {
    NoWrapRowLayout layout;
    NoWrapRowLayout::Plan plan;
    WrapLayout tabMath;
    std::vector<NoWrapRow> rows;
    std::vector<ByteRange> windows;
    // The row each window belongs to, and each row's part of the spans.
    std::vector<size_t> windowRows;
    std::vector<std::pair<size_t, size_t>> rowSpans;
    std::vector<HighlightSpan> spans;
    std::vector<Decoration> decorations;
    CanvasColors colors;
  };

  void buildRows(Frame& frame, const TextBuffer& buffer) const;
  void makeWindows(Frame& frame, const TextBuffer& buffer) const;
  void query(Frame& frame) const;
  void drawTextArea(QPainter& painter, Frame& frame, const TextBuffer& buffer);
  void drawSearchMatches(QPainter& painter, const Frame& frame) const;
  void drawSelections(QPainter& painter, const Frame& frame) const;
  // The text of every row in its colours (per drawn cell), with markers, bullets and loading bars.
  void drawRows(QPainter& painter, const Frame& frame, const std::vector<std::vector<QColor>>& rowColors);
  void drawCollapsedMarker(QPainter& painter, const Frame& frame, const NoWrapRow& row);
  void drawOutlineBullet(QPainter& painter, const Frame& frame, const NoWrapRow& row);
  void drawCaret(QPainter& painter, const Frame& frame, const TextBuffer& buffer, int64_t head);
  void drawGutter(QPainter& painter, const Frame& frame, const TextBuffer& buffer);
  void drawStickyOverlay(QPainter& painter, const Frame& frame);
  // Fills [lo, hi) of the document on every row it touches.
  void fillRange(QPainter& painter, const Frame& frame, ByteRange range, const QColor& color) const;
  // A string from its own origin, tabs from there; drawn at the text painter's next flush.
  void drawString(QPainter& painter, const Frame& frame, std::string_view text, double x, double y, const QColor& color,
                  int64_t maxColumns = INT64_MAX);
  CellTextPainter& text();

  CanvasTextView& canvas;
  std::unique_ptr<CellTextPainter> text_;
  std::vector<HighlightSpan> spanStore_;
  std::vector<Decoration> decorationStore_;
};

}  // namespace quarn
