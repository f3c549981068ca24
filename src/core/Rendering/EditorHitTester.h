#pragma once
// Turns a point of the text canvas into a byte offset of the document, in the geometry the canvas
// draws in, and moves a caret by one visual row with soft wrap on. A plain value built from the
// editor's state for one event and dropped afterwards; it reads the document and changes nothing.
//
// Both layouts measure lines as drawing does (MeasuredLine: the raw bytes, their first 262,144
// through the tab arithmetic and one column per byte past them), so every click lands in the cell
// drawn under it.
#include <cstdint>
#include <optional>

#include "Model/ByteRange.h"
#include "Model/TextBuffer.h"
#include "Rendering/FoldMap.h"
#include "Rendering/MeasuredLine.h"
#include "Rendering/WrapAnchor.h"
#include "Rendering/WrapLayout.h"

namespace quarn {

class EditorHitTester {
 public:
  explicit EditorHitTester(const EditableTextBuffer& buffer) : buffer(buffer) {}

  const EditableTextBuffer& buffer;
  // The editor's wrap layout: its tab width and giant threshold measure lines in both layouts.
  WrapLayout layout;
  bool isWrapEnabled = false;
  // charWidth × max(digits, 3) + 12 (EditorGeometry::gutterWidth).
  double gutterWidth = 0;
  double xOffset = 0;
  // The unwrapped scroll position in visible rows.
  double topPosition = 0;
  // Collapsed folds; absent when none is collapsed or soft wrap is on.
  std::optional<FoldMap> foldMap;
  WrapAnchor anchor;
  double lineHeight = 0;
  double charWidth = 0;

  // The offset under a point of the canvas (flipped: y grows downwards), in either layout.
  int64_t offset(double x, double y) const;
  int64_t wrappedOffset(double x, double y) const;
  // The line of the row at a height without soft wrap, through the fold map, clamped to the
  // document.
  int64_t lineNoWrap(double y) const;
  // The offset at a display column of a line, never inside a character or a grapheme cluster and
  // never past the line's content. Past the measured prefix each column is one byte.
  int64_t noWrapOffset(int64_t line, int64_t column, const MeasuredLine& prefix) const;

  // The offset one visual row up (−1) or down (+1) from the head, keeping the goal column, which
  // is a screen column (on giant lines counted from the text area's left edge): taken from
  // `desiredColumn` when set, else from the head and stored there. Nothing on the first and the
  // last visual rows of the document. The line changes by at most one.
  std::optional<int64_t> caretOffset(int64_t movingVisualRows, int64_t head,
                                     std::optional<int64_t>& desiredColumn) const;
  // The visual row of a line that holds a byte column: 0 for a giant line and past the document;
  // a column right at a row start belongs to the row that starts there.
  int64_t visualRowIndex(int64_t line, int64_t byteColumn) const;

  // The line's content: its line feed and a carriage return before one excluded (a lone carriage
  // return is content).
  ByteRange contentRange(int64_t line) const;
  // The line as drawing measures it: at most the first 262,144 bytes of its content are read, and
  // of a giant line only around what is asked.
  MeasuredLine lineBytes(int64_t line) const;

  // Rows walked at most to find the one under a point far below the view.
  static constexpr int64_t kMaxWalkedRows = 100000;

 private:
  struct RowHit {
    int64_t line = 0;
    int64_t rowIndex = 0;
    MeasuredLine bytes;
    bool hasBytes = false;
    bool isGiant = false;
  };
  RowHit rowHit(double y) const;
  // The line of position(byteCount): the document's last line.
  int64_t lastLine() const;
  const WrapLayout& tabMath() const;
  int64_t column(double points) const;
  // The offset at the column of a wrapped row of a line that is not giant.
  int64_t wrappedRowOffset(int64_t line, const MeasuredLine& bytes, int64_t row, int64_t column) const;
};

}  // namespace quarn
