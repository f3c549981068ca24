#pragma once
// The rows of one unwrapped frame: which line each visible row shows, where it lies, its bytes and
// whether they are still loading. Built afresh for every frame from plain values (view size,
// scroll position, fold map, line count, theme metrics), so the canvas, its renderer and hit
// testing lay out the same rows. Only the visible lines are ever read.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "Model/ByteRange.h"
#include "Model/ProgressiveByteSource.h"
#include "Model/TextBuffer.h"
#include "Rendering/FoldMap.h"
#include "Rendering/MeasuredLine.h"
#include "Rendering/ProgressiveViewport.h"

namespace quarn {

struct NoWrapRowLayout {
  // Sizes in points.
  struct Metrics {
    double lineHeight = 0;
    double charWidth = 0;
    double gutterWidth = 0;
    double textAreaWidth = 0;  // view width minus gutter
    double height = 0;
    double xOffset = 0;
    int64_t startColumn = 0;  // first column that can be visible
    int64_t visibleColumns =
        0;  // columns drawn from startColumn on; negative when the view is narrower than its gutter
    int64_t tabWidth = 4;
  };

  // The visible row (after folding) at the top, and how much of it is scrolled out above.
  struct Anchor {
    int64_t firstRow = 0;
    double fraction = 0;
  };

  struct RowSlot {
    int64_t line = 0;
    double y = 0;  // top of the row, canvas coordinates (y down)
    // The measured bytes decoded for drawing, one character per scalar (WrapLayout::displayText);
    // left empty by plans made without text.
    std::string text;
    bool pending = false;
    // The line's bytes as drawing and clicking measure them; empty while pending. A long line's
    // bytes are read only around what the frame shows.
    MeasuredLine measure;
  };

  struct Plan {
    std::vector<int64_t> lines;  // the line of each row, top to bottom
    std::vector<RowSlot> slots;
    // The widest loaded row in display columns (tabs to their stops, wide characters 2, bytes past
    // the measured prefix 1 each); a row longer than its query window counts a bound never
    // narrower than its columns.
    int64_t widestChars = 0;
    bool hasPendingRows = false;
    ProgressiveViewport viewport;
  };

  // What a frame is laid out from.
  struct Inputs {
    double width = 0;  // view bounds
    double height = 0;
    double topPosition = 0;  // fractional visible row at the top; below 0 counts as 0
    double xOffset = 0;
    int64_t lineCount = 0;  // the document's display line count
    double lineHeight = 0;  // theme metrics
    double charWidth = 0;
    int64_t tabWidth = 4;
    std::optional<FoldMap> foldMap;
  };

  Metrics metrics;
  Anchor anchor;
  std::optional<FoldMap> foldMap;

  static NoWrapRowLayout makeLayout(const Inputs& inputs);

  // Drawing from the raw bytes needs no decoded text: `withText` false skips it, which on long
  // lines is a read and a copy of a quarter megabyte per row.
  Plan makePlan(const TextBuffer& buffer, ProgressiveByteSource* progressiveSource, bool withText = true) const;
  // The line of the row under y, through the fold map; not clamped to the document, nothing above
  // the first row's band.
  std::optional<int64_t> logicalLine(double atCanvasY) const;
  // The byte ranges of the plan's lines that a frame asks highlighting and decorations about:
  // nothing for an empty line, a window around the visible columns for a long one.
  std::vector<ByteRange> queryWindows(const Plan& plan, const TextBuffer& buffer) const;

  // At most this many rows are laid out: ceil(height / lineHeight) + 2.
  int64_t rowCapacity() const;
  // Where display column c of a line lies.
  double x(int64_t column) const;

 private:
  std::vector<int64_t> visibleLines(const TextBuffer& buffer) const;
  ProgressiveViewport progressiveViewport(const std::vector<int64_t>& lines, const TextBuffer& buffer,
                                          ProgressiveByteSource* source) const;
};

}  // namespace quarn
