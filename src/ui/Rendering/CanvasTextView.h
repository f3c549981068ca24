#pragma once
// The view that paints the editor's text. It holds everything a frame needs (buffer, scroll
// position, selections, matches, providers, folds, change bars, sticky header lines, outline
// settings) as plain fields, so setting one does not redraw: whoever changes one calls update().
// Each paint hands the frame to the unwrapped renderer, or with soft wrap on to the wrapped one; the view also answers
// the clicks that belong to the gutter and to the sticky header overlay. Only the visible rows are ever read.
#include <QPointer>
#include <QWidget>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <vector>

#include "Decorations/DecorationProvider.h"
#include "Editing/Selection.h"
#include "Edits/SelfDiff.h"
#include "Language/HighlightProvider.h"
#include "Model/TextBuffer.h"
#include "Outline/OutlineModel.h"
#include "Rendering/ChangeStatuses.h"
#include "Rendering/EditorGeometry.h"
#include "Rendering/FoldMap.h"
#include "Rendering/RowCells.h"
#include "Rendering/WrapLayout.h"
#include "Search/SearchQuery.h"
#include "platform/NotificationCenter.h"

namespace quarn {

class NoWrapCanvasRenderer;
class WrappedCanvasRenderer;
class ShimmerAnimator;
struct CanvasColors;

class CanvasTextView : public QWidget {
  Q_OBJECT

 public:
  // A header line pinned at the top of the view, and where a click on it goes.
  struct StickyLine {
    std::string text;
    int64_t offset = 0;
  };

  explicit CanvasTextView(QWidget* parent = nullptr);
  ~CanvasTextView() override;

  std::weak_ptr<TextBuffer> buffer;
  // Fractional index of the visible row at the top (rows, not lines, while folds are collapsed).
  double topPosition = 0;
  double xOffset = 0;
  std::optional<Selection> selection;
  std::vector<Selection> extraSelections;
  // Blink phase: carets are drawn only while true.
  bool caretVisible = false;
  // Ascending by position.
  std::vector<Match> searchMatches;
  std::optional<ByteRange> currentMatchRange;
  // Asked first for the matches of a byte window; nothing falls back to searchMatches.
  std::function<std::optional<std::vector<Match>>(ByteRange)> visibleMatchProvider;
  // After every frame: the width of the widest visible line in points.
  std::function<void(double)> onWidestVisibleLineChanged;
  bool wrapEnabled = false;
  int64_t wrapTopLine = 0;
  int64_t wrapTopSubRow = 0;
  double wrapTopFraction = 0;
  std::function<void(bool)> onWrapGiantLineVisibleChanged;
  static constexpr double leftPadding = EditorGeometry::kTextLeftPadding;
  std::shared_ptr<HighlightProvider> highlightProvider;
  std::shared_ptr<DecorationProvider> decorationProvider;
  std::vector<StickyLine> stickyLines;
  std::function<void(int64_t offset)> onStickyClicked;
  bool showChangeBars = false;
  ChangeRegionProvider changeRegionProvider;
  std::function<void(int64_t line)> onRevertChangeBar;
  bool outlineModeEnabled = false;
  int64_t outlineUnit = 4;
  std::string outlineGlyphs{OutlineModel::kDefaultGlyphs};
  std::optional<FoldMap> foldMap;
  std::set<int64_t> foldableHeaderLines;
  std::set<int64_t> collapsedHeaderLines;
  std::function<void(int64_t line)> onToggleFold;
  // The theme changed; called before the canvas redraws.
  std::function<void()> onThemeMetricsChanged;

  // Points the buffer's progressive byte source at this canvas, so arriving bytes redraw it; a
  // source replaced by another no longer calls it.
  void rebindProgressiveRedraw();

  // Each answers whether it took the click (canvas coordinates). The editor offers a press to them
  // in this order before treating it as a click in the text.
  bool handleFoldGutterClick(QPointF at);
  bool handleChangeBarClick(QPointF at);
  bool handleStickyClick(QPointF at);

  // The change state of every line from the first to the last of the visible lines.
  std::map<int64_t, SelfDiff::LineStatus> changeStatuses(const std::vector<int64_t>& forVisibleLines,
                                                         const TextBuffer& buffer) const;

  // The colour of each of cells [first, last) of a row whose line starts at document offset
  // `lineStartByte`: the text colour, or that of the kind of the last span covering the cell's
  // first byte. Spans may come in any order and reach outside the row.
  static std::vector<QColor> colorize(const RowCells& slice, size_t first, size_t last, int64_t lineStartByte,
                                      std::span<const HighlightSpan> spans, const CanvasColors& colors);

  // The matches of the windows, each once, in the windows' order: those the visibleMatchProvider
  // gives for a window, else those of the sorted searchMatches that overlap it.
  std::vector<Match> matchesIn(std::span<const ByteRange> windows) const;

  // The soft-wrap layout of a text area of the given width.
  WrapLayout wrapLayout(double textAreaWidth) const;
  // Created on first use; its tick redraws the canvas.
  ShimmerAnimator& shimmerAnimator();

  double gutterWidth() const;
  // The arrow over the gutter, the I-beam over the text.
  Qt::CursorShape cursorShape(QPointF at) const;

 protected:
  void paintEvent(QPaintEvent* event) override;
  void changeEvent(QEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  NoWrapCanvasRenderer& noWrapRenderer();
  WrappedCanvasRenderer& wrappedRenderer();
  std::optional<int64_t> logicalLine(double atCanvasY, const TextBuffer& buffer);
  void themeChanged();
  void updateCursor(QPointF at);

  std::weak_ptr<ProgressiveByteSource> wiredProgressiveSource_;
  std::unique_ptr<NoWrapCanvasRenderer> noWrapRenderer_;
  std::unique_ptr<WrappedCanvasRenderer> wrappedRenderer_;
  ShimmerAnimator* shimmerAnimator_ = nullptr;
  NotificationCenter::Token themeChanged_;
};

}  // namespace quarn
