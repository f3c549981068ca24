#pragma once
// The visual rows of one frame with soft wrap on: from the anchor down, each line wrapped on its
// own from its raw bytes, until the view is full. Nothing wraps the whole document. Built from
// plain values, so the canvas, its renderer and hit testing lay out the same rows.
#include <cstdint>
#include <optional>
#include <unordered_map>
#include <vector>

#include "Model/ByteRange.h"
#include "Model/ProgressiveByteSource.h"
#include "Model/TextBuffer.h"
#include "Rendering/MeasuredLine.h"
#include "Rendering/ProgressiveViewport.h"
#include "Rendering/RowCells.h"
#include "Rendering/WrapAnchor.h"
#include "Rendering/WrapLayout.h"

namespace quarn {

struct WrappedRowLayout {
  // Sizes in points.
  struct Metrics {
    double lineHeight = 0;
    double charWidth = 0;
    double gutterWidth = 0;
    double textAreaWidth = 0;
    double height = 0;
    WrapLayout layout;
  };

  struct Anchor {
    int64_t line = 0;
    int64_t subRow = 0;
    double fraction = 0;
  };

  // One wrapped logical line.
  struct Line {
    // The line's bytes as drawing and clicking measure them: all of a line that wraps; of a giant
    // line only what a frame shows is read.
    MeasuredLine measure;
    std::vector<int64_t> starts;  // row starts from the line start, first 0
    bool isGiant = false;

    const Bytes& bytes() const { return measure.bytes(); }
    int64_t byteLength() const { return measure.length(); }  // the whole line without terminator
  };

  struct RowSlot {
    int64_t line = 0;
    int64_t rowIndex = 0;
    int64_t byteStart = 0;  // from the line start
    int64_t byteEnd = 0;    // exclusive; a giant row ends at the line's whole length
    bool isFirstRow = false;
    bool isGiant = false;
    double y = 0;
    bool pending = false;
  };

  struct Plan {
    std::vector<RowSlot> slots;  // top to bottom, one lineHeight apart
    // Every line the pass wrapped; pending lines are not.
    std::unordered_map<int64_t, Line> lines;
    // One past the line of the last slot; the first line walked when there is none.
    int64_t endLine = 0;
    bool hasGiantRows = false;
    // charWidth × the display columns of the widest giant line (a bound never narrower for its
    // measured prefix, 1 column per byte past it); 0 without giant lines.
    double widestGiantWidth = 0;
  };

  // What a frame is laid out from.
  struct Inputs {
    double width = 0;  // view bounds
    double height = 0;
    WrapAnchor anchor;
    int64_t lineCount = 0;  // the document's display line count
    double lineHeight = 0;  // theme metrics
    double charWidth = 0;
    int64_t tabWidth = 4;
  };

  Metrics metrics;
  Anchor anchor;

  static WrappedRowLayout makeLayout(const Inputs& inputs);

  // The pending bytes of the lines the frame can show (trunc(height / lineHeight) + 2 lines from
  // the anchor's), warming them while any are pending.
  ProgressiveViewport progressiveViewport(const TextBuffer& buffer, ProgressiveByteSource* source) const;
  Plan makePlan(const TextBuffer& buffer, const ProgressiveViewport& viewport) const;
  // One line as the plan wraps it: giant when its text is longer than the layout's threshold.
  static Line wrappedLine(const TextBuffer& buffer, int64_t line, const WrapLayout& layout);
  // The line of the first slot whose band holds y, or nothing.
  std::optional<int64_t> logicalLine(double atCanvasY, const Plan& in) const;

  // The row of a line holding a byte column: the first whose next row starts beyond it, else the
  // last. A column right at a row start belongs to the row that starts there.
  static int64_t rowIndex(const std::vector<int64_t>& starts, int64_t byteColumn);

  // Where a caret at a byte column of a line is drawn: the slot of the row holding the column (row
  // 0 of a giant line), and the display columns from the row's start to it (from the line's start
  // on a giant row). Nothing when the line or that row is not in the plan.
  struct CaretPlace {
    const RowSlot* slot = nullptr;
    int64_t columns = 0;
  };
  std::optional<CaretPlace> caretPlace(const Plan& plan, int64_t line, int64_t byteColumn) const;
  // The drawn characters of a slot that is not pending, bytes counted from the line's start. A
  // wrapped row has all its characters, columns from the row's start (tab stops restart there); a
  // giant row those of the line reaching into [fromColumn, toColumn), columns from the line's start.
  static RowCells rowCells(const Line& line, const RowSlot& slot, int64_t fromColumn, int64_t toColumn);
  // Where display column c of a slot's row lies: counted from the row's start, or for a giant row
  // from the line's start, shifted by the horizontal scroll offset.
  double x(const RowSlot& slot, int64_t column, double xOffset) const;
};

}  // namespace quarn
