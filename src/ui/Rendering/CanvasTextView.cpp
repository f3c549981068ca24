/*
 * Paints a weakly held text buffer through a wrapped or an unwrapped renderer and turns clicks on
 * fold glyphs, change bars and sticky lines into callbacks. Arriving bytes, shimmer ticks and
 * theme changes merely request an update, so drawing happens in the paint event alone. The click
 * handlers return whether they used the click, so a caller can try one after another. Change
 * statuses and search matches are gathered per visible line or byte window, and colours are worked
 * out per slice of cells.
 */
#include "ui/Rendering/CanvasTextView.h"

#include <QCursor>
#include <QEvent>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>
#include <algorithm>
#include <set>

#include "UI/Theme.h"
#include "platform/HostWait.h"
#include "ui/Rendering/CanvasColors.h"
#include "ui/Rendering/NoWrapCanvasRenderer.h"
#include "ui/Rendering/ShimmerAnimator.h"
#include "ui/Rendering/WrappedCanvasRenderer.h"
#include "ui/Toolkit/ThemeColors.h"

namespace quarn {

CanvasTextView::CanvasTextView(QWidget* parent) : QWidget(parent) {
  // Qt no longer clears the background before painting, so the paint event has to fill the exposed
  // area itself.
  setAttribute(Qt::WA_OpaquePaintEvent);
  // Without tracking, move events arrive only while a button is held, and the cursor would not
  // change on hovering over the gutter.
  setMouseTracking(true);
  // The token dies with the view, so the observer never outlives it.
  themeChanged_ = NotificationCenter::defaultCenter().addObserver(std::string(kThemeChangedNotification),
                                                                  [this](const Notification&) { themeChanged(); });
}

// The ready callback holds the canvas weakly; another canvas may have wired the source since.
CanvasTextView::~CanvasTextView() = default;

// Moves the ready callback to the source of the buffer bound now. It has to run after the buffer
// changes, or arriving bytes of the new one request no repaint. With no buffer or no source, the
// previous source is just unhooked.
void CanvasTextView::rebindProgressiveRedraw() {
  std::shared_ptr<TextBuffer> bound = buffer.lock();
  std::shared_ptr<ProgressiveByteSource> source = bound ? bound->progressiveByteSource() : nullptr;
  if (auto previous = wiredProgressiveSource_.lock(); previous && previous != source) previous->setOnReady({});
  wiredProgressiveSource_ = source;
  if (source) {
    // The source may outlive the canvas; the guarded pointer turns null with it, and a late call
    // does nothing.
    source->setOnReady([canvas = QPointer<CanvasTextView>(this)] {
      if (canvas) canvas->update();
    });
  }
}

ShimmerAnimator& CanvasTextView::shimmerAnimator() {
  if (!shimmerAnimator_) {
    // Created at the first request and parented to the canvas, which deletes it.
    shimmerAnimator_ = new ShimmerAnimator(this);
    shimmerAnimator_->onTick = [canvas = QPointer<CanvasTextView>(this)] {
      if (canvas) canvas->update();
    };
  }
  return *shimmerAnimator_;
}

NoWrapCanvasRenderer& CanvasTextView::noWrapRenderer() {
  if (!noWrapRenderer_) noWrapRenderer_ = std::make_unique<NoWrapCanvasRenderer>(*this);
  return *noWrapRenderer_;
}

WrappedCanvasRenderer& CanvasTextView::wrappedRenderer() {
  if (!wrappedRenderer_) wrappedRenderer_ = std::make_unique<WrappedCanvasRenderer>(*this);
  return *wrappedRenderer_;
}

WrapLayout CanvasTextView::wrapLayout(double textAreaWidth) const {
  return WrapLayout::forTextArea(textAreaWidth, Theme::charWidth(), Theme::tabWidth());
}

double CanvasTextView::gutterWidth() const {
  std::shared_ptr<TextBuffer> bound = buffer.lock();
  return EditorGeometry::gutterWidth(bound ? bound->displayLineCount() : 0, Theme::charWidth());
}

Qt::CursorShape CanvasTextView::cursorShape(QPointF at) const {
  return at.x() < std::min(double(width()), gutterWidth()) ? Qt::ArrowCursor : Qt::IBeamCursor;
}

void CanvasTextView::updateCursor(QPointF at) {
  Qt::CursorShape shape = cursorShape(at);
  // Moves come in a steady stream, so the cursor is set only when its shape differs.
  if (cursor().shape() != shape) setCursor(shape);
}

void CanvasTextView::mouseMoveEvent(QMouseEvent* event) {
  updateCursor(event->position());
  // The editor around the canvas handles the gesture itself.
  event->ignore();
}

void CanvasTextView::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  // A resize under a resting pointer sends no move event, so the shape is worked out from the
  // pointer's global position.
  if (underMouse()) updateCursor(mapFromGlobal(QCursor::pos()));
}

void CanvasTextView::paintEvent(QPaintEvent* event) {
  QPainter painter(this);
  // Comes before the buffer check, so a canvas without a buffer still paints its background rather
  // than leaving stale pixels.
  painter.fillRect(event->rect(), ThemeColors::resolve(Theme::palette().backgroundColor, this));
  std::shared_ptr<TextBuffer> bound = buffer.lock();
  if (!bound) return;
  // The rows whose pages were pending are drawn as loading; a page let go since the frame looked
  // reads as nothing here and is asked for again, and its row shows once it has come.
  const HostWait::WithoutWaiting withoutWaiting;
  // Folds, decorations and sticky lines exist only in the unwrapped frame.
  if (wrapEnabled) {
    wrappedRenderer().draw(painter, *bound);
  } else {
    noWrapRenderer().draw(painter, *bound);
  }
}

void CanvasTextView::changeEvent(QEvent* event) {
  QWidget::changeEvent(event);
  // The surroundings switched between light and dark: colours resolve differently now.
  if (event->type() == QEvent::PaletteChange) update();
}

void CanvasTextView::themeChanged() {
  // The listener runs first, so it can adapt to the new metrics before the frame is drawn.
  if (onThemeMetricsChanged) onThemeMetricsChanged();
  update();
}

std::optional<int64_t> CanvasTextView::logicalLine(double atCanvasY, const TextBuffer& bound) {
  int64_t count = bound.displayLineCount();
  if (wrapEnabled) return wrappedRenderer().logicalLine(atCanvasY, bound);
  std::optional<int64_t> line = noWrapRenderer().makeLayout(count).logicalLine(atCanvasY);
  if (!line || *line >= count) return std::nullopt;
  return line;
}

// Takes a click only in the leftmost 14 points and on a foldable header line. Such a click counts
// as handled even when no toggle callback is set.
bool CanvasTextView::handleFoldGutterClick(QPointF at) {
  constexpr double kFoldGlyphWidth = 14;
  std::shared_ptr<TextBuffer> bound = buffer.lock();
  if (!bound || !(at.x() < kFoldGlyphWidth)) return false;
  if (!foldMap && foldableHeaderLines.empty()) return false;
  std::optional<int64_t> line = noWrapRenderer().makeLayout(bound->displayLineCount()).logicalLine(at.y());
  if (!line || !foldableHeaderLines.contains(*line)) return false;
  if (onToggleFold) onToggleFold(*line);
  return true;
}

bool CanvasTextView::handleChangeBarClick(QPointF at) {
  // Starts where the fold glyphs' strip ends, so no point belongs to both handlers.
  constexpr double kChangeBarStart = 14;
  std::shared_ptr<TextBuffer> bound = buffer.lock();
  if (!showChangeBars || !onRevertChangeBar || !bound || !changeRegionProvider) return false;
  if (!(at.x() >= kChangeBarStart && at.x() < gutterWidth())) return false;
  std::optional<int64_t> line = logicalLine(at.y(), *bound);
  // Displayed lines and the buffer's own lines are counted separately; one beyond the latter has
  // no byte offset to look up.
  if (!line || *line >= bound->lineCount()) return false;
  int64_t start = bound->byteOffset(*line);
  int64_t end;
  // Up to the next line's start, so the range includes the line break and a change to it counts
  // for this line.
  if (*line + 1 < bound->lineCount()) {
    end = bound->byteOffset(*line + 1);
  } else if (dynamic_cast<const EditableTextBuffer*>(bound.get())) {
    end = bound->byteCount();
  } else {
    // The whole text, not the decoded and cut line text, whose length is not the bytes'.
    std::optional<ByteRange> text = bound->textByteRange(*line);
    // An unknown range becomes an empty one at the line's start.
    end = text ? text->upper : start;
  }
  if (end < start) return false;
  // An empty range would ask for nothing, so the query covers at least one byte: an empty line at
  // 40 asks for 40 to 41. The status is still judged on the true range, 40 to 40.
  std::vector<SelfDiff::ChangeRegion> regions = changeRegionProvider({start, std::max(start + 1, end)});
  SelfDiff::LineStatus status = lineChangeStatus({start, end}, regions);
  if (!status.deletion && !status.modified) return false;
  onRevertChangeBar(*line);
  return true;
}

bool CanvasTextView::handleStickyClick(QPointF at) {
  if (stickyLines.empty() || buffer.expired()) return false;
  double lineHeight = Theme::lineHeight();
  // With a line height of 20 and 3 sticky lines, y 45 gives index 2 and y 60 falls outside. A
  // height of zero fails this test, so the division below never sees it.
  if (!(at.y() >= 0 && at.y() < lineHeight * double(stickyLines.size()))) return false;
  size_t index = size_t(EditorGeometry::truncated(at.y() / lineHeight));
  if (index >= stickyLines.size()) return false;
  if (onStickyClicked) onStickyClicked(stickyLines[index].offset);
  return true;
}

std::map<int64_t, SelfDiff::LineStatus> CanvasTextView::changeStatuses(const std::vector<int64_t>& forVisibleLines,
                                                                       const TextBuffer& bound) const {
  return quarn::changeStatuses(forVisibleLines, bound, showChangeBars, changeRegionProvider);
}

// Collects the matches touching the windows, without duplicates, in the order they are first met.
// The provider is asked per window: an empty list is an answer, while no value falls back to the
// stored matches.
std::vector<Match> CanvasTextView::matchesIn(std::span<const ByteRange> windows) const {
  std::vector<Match> matches;
  if (searchMatches.empty() && !visibleMatchProvider) return matches;
  // A match reaching over several lines is reported for each of their windows.
  std::set<std::pair<int64_t, int64_t>> taken;
  auto take = [&](const Match& match) {
    if (taken.insert({match.range.lower, match.range.upper}).second) matches.push_back(match);
  };
  for (const ByteRange& window : windows) {
    std::optional<std::vector<Match>> provided;
    if (visibleMatchProvider) provided = visibleMatchProvider(window);
    if (provided) {
      for (const Match& match : *provided) take(match);
      continue;
    }
    // The binary search and the early stop need the stored matches sorted by position. With
    // matches 0 to 5, 8 to 12 and 20 to 22 and a window of 10 to 20, the search lands on 8 to 12
    // and the loop stops at 20, since upper bounds are exclusive.
    auto first = std::partition_point(searchMatches.begin(), searchMatches.end(),
                                      [&](const Match& match) { return match.range.upper <= window.lower; });
    for (auto it = first; it != searchMatches.end() && it->range.lower < window.upper; ++it) take(*it);
  }
  return matches;
}

// Returns one colour per cell from first up to last, counted from first. Cells no span covers keep
// the text colour, and where spans overlap the later one wins.
std::vector<QColor> CanvasTextView::colorize(const RowCells& slice, size_t first, size_t last, int64_t lineStartByte,
                                             std::span<const HighlightSpan> spans, const CanvasColors& colors) {
  // The end is cut to the cells present; a start at or beyond it gives an empty result, which
  // returns before any cell is read.
  last = std::min(last, slice.cells.size());
  std::vector<QColor> result(last > first ? last - first : 0, colors.text);
  if (result.empty()) return result;
  // The cells are the row's byte → character map: a span colours the characters whose first
  // byte it covers, so one that starts inside a character leaves that character alone.
  const int64_t sliceStart = lineStartByte + slice.cells[first].byte;
  const int64_t sliceEnd = lineStartByte + slice.cells[last - 1].endByte();
  for (const HighlightSpan& span : spans) {
    if (span.range.lower >= sliceEnd || span.range.upper <= sliceStart || span.range.isEmpty()) continue;
    // Spans use document offsets and cells use offsets within the line, hence the subtraction. For
    // cells 10 to 20, a span over cells 5 to 12 is clipped to 10 and 11, which are entries 0 and 1
    // of the result.
    size_t from = std::max(slice.firstCell(span.range.lower - lineStartByte), first);
    size_t to = std::min(slice.firstCell(span.range.upper - lineStartByte), last);
    const QColor& color = colors.kind(span.kind);
    for (size_t i = from; i < to; ++i) result[i - first] = color;
  }
  return result;
}

}  // namespace quarn
