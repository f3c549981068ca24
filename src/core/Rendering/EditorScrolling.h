#pragma once
// The editor's scrolling that is not a direct drag of a scroller: what a navigation key asks of a
// read-only viewer, keeping the caret in view, going to a line and the wrapped scroller. Unwrapped
// the position is the scroll model's fractional top row and x offset; with soft wrap on it is the
// wrap anchor, moved a row at a time from where it is, so no call ever counts the rows of the
// whole document: a wrapped reveal counts at most the visible rows plus kWrappedRevealLines lines.
#include <cstdint>
#include <functional>
#include <optional>

#include "Rendering/FoldMap.h"
#include "Rendering/VirtualScrollModel.h"
#include "Rendering/WrapAnchor.h"
#include "Rendering/WrapRowCounter.h"

namespace quarn {

// The navigation keys a viewer scrolls with.
enum class NavigationKey { up, down, left, right, pageUp, pageDown, home, end };

// What a navigation key asks a read-only viewer to do.
struct ViewerScrollIntent {
  enum class Kind { rows, columns, home, end };
  Kind kind = Kind::rows;
  // Rows for `rows` (visual rows with soft wrap on), character cells for `columns`.
  double amount = 0;

  static ViewerScrollIntent rows(double count) { return {Kind::rows, count}; }
  static ViewerScrollIntent columns(int64_t count) { return {Kind::columns, double(count)}; }
  static ViewerScrollIntent home() { return {Kind::home, 0}; }
  static ViewerScrollIntent end() { return {Kind::end, 0}; }
  // The arrows a row or a cell, the page keys `page` rows, Home and End the document's ends.
  static ViewerScrollIntent forKey(NavigationKey key, double page);

  friend bool operator==(const ViewerScrollIntent&, const ViewerScrollIntent&) = default;
};

// The scroll state of one editor view, and the moves that are pure arithmetic over it.
struct EditorScrollState {
  VirtualScrollModel& model;
  WrapAnchor& anchor;
  bool isWrapEnabled = false;
  // Over the current wrap layout; none without a buffer (the anchor does not move then).
  const WrapRowCounter* rows = nullptr;
  double charWidth = 0;

  // The intent applied to the position; the caller refreshes. End puts the last row at the top.
  void apply(const ViewerScrollIntent& intent);
  // The top row or the anchor moved by rows (visual rows with soft wrap on), clamped.
  void scrollRows(double count);
  // The anchor on the last visual row of the last line, fraction 0.
  void scrollWrapToEnd();
  // The wrapped scroller's parts: pages and lines move the anchor by rows, the knob maps its value
  // onto logical lines, rounding halves away from zero. False with soft wrap off, where the
  // scroll host moves the top row itself.
  bool wrappedScroller(ScrollerPart part, double value, double page);
};

namespace EditorScrolling {

// A caret farther below the anchor's line than the visible rows plus this many lines is not
// scrolled to but put at the top at once.
inline constexpr int64_t kWrappedRevealLines = 64;

// The header rows pinned over the top of the text while the row is at the top.
using PinnedRows = std::function<int64_t(int64_t topRow)>;

// The top row that shows `row` without margins: unchanged when it is already in view, else the
// row at the top (above) or as the last row fully in view (below); clamped to the document.
double revealedTop(const VirtualScrollModel& model, int64_t row);
// The same below the pinned rows, which hide the rows they cover: a row under them is shown as the
// first row below them, from the nearest top above it whose pinned rows leave it uncovered.
double revealedTop(const VirtualScrollModel& model, int64_t row, const PinnedRows& pinned);
// That nearest top: the largest top row at or above `row` whose pinned rows end at or above it.
int64_t topUncovering(int64_t row, const PinnedRows& pinned);
// The x offset that shows a caret cell starting at `x` points into the text: unchanged when the
// whole cell is in view; clamped.
double revealedXOffset(const VirtualScrollModel& model, double x, double charWidth);
// The anchor that shows the caret's visual row (`caretRow` of `caretLine`) in a view of
// `visibleRows` whole rows; unchanged when it is in view.
WrapAnchor revealedAnchor(WrapAnchor anchor, int64_t caretLine, int64_t caretRow, int64_t visibleRows,
                          const WrapRowCounter& rows);
// The top row that puts the line at the top: its visible row through the fold map, clamped.
double topForLine(int64_t line, const std::optional<FoldMap>& foldMap, int64_t rowCount);
// Whether a collapsed fold of the map hides the line.
bool isHidden(int64_t line, const FoldMap& foldMap);

}  // namespace EditorScrolling

}  // namespace quarn
