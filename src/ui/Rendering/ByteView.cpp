/*
 * Shows a document's bytes as rows of offset, units in the chosen radix and ASCII, and edits them
 * while an edit controller is attached. Reader and controller are held weakly and locked at each
 * use; without a controller the keys just scroll. Typed digits gather in pending_ until the unit
 * is full or a key move or click commits them early: commitPending parses them, commitUnit
 * overwrites or inserts, and replace checks the buffer afterwards. An edit then runs setCaret,
 * updateModel, revealCaret, sync and update, because the scroll model needs the new row count
 * before it is positioned. paintEvent reads the rows in sight and draws a shimmer bar over those
 * still loading.
 */
#include "ui/Rendering/ByteView.h"

#include <QApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QTextBoundaryFinder>
#include <QWheelEvent>
#include <algorithm>
#include <cmath>
#include <optional>

#include "Editing/EditController.h"
#include "Model/DocumentByteReader.h"
#include "Model/ProgressiveByteSource.h"
#include "Rendering/RowCells.h"
#include "Rendering/WrapLayout.h"
#include "UI/Theme.h"
#include "platform/HostWait.h"
#include "ui/Commands/QtKeyChord.h"
#include "ui/Rendering/CellTextPainter.h"
#include "ui/Rendering/ScrollHost.h"
#include "ui/Rendering/ShimmerAnimator.h"
#include "ui/Rendering/WheelDelta.h"
#include "ui/Toolkit/EditorFont.h"
#include "ui/Toolkit/ThemeColors.h"

namespace quarn {

ByteView::ByteView(QWidget* parent) : QWidget(parent), headerRowHeight_(Theme::lineHeight()) {
  // Qt no longer erases the background with this attribute, so paintEvent has to fill the whole
  // exposed area itself, even when there is no reader.
  setAttribute(Qt::WA_OpaquePaintEvent);
  setFocusPolicy(Qt::StrongFocus);
  beep = [] { QApplication::beep(); };
  // The scroll callback holds the view through a QPointer, so a call after the view is gone does
  // nothing.
  scroll_ = new ScrollHost(this, /*horizontal=*/false, [view = QPointer<ByteView>(this)] {
    if (view) view->update();
  });
  // The token dies with the view, so the observer never outlives it.
  themeChanged_ = NotificationCenter::defaultCenter().addObserver(std::string(kThemeChangedNotification),
                                                                  [this](const Notification&) { themeChanged(); });
}

// The ready callback left on the progressive source holds the view weakly; clearing it here could
// take it from another view of the same document that installed its own since.
ByteView::~ByteView() = default;

// Null when no controller was attached or its owner has let it go. Callers keep the returned
// pointer for the whole operation, so it can't vanish halfway through an edit.
std::shared_ptr<EditController> ByteView::controller() const { return editController_.lock(); }

// MARK: Geometry

int64_t ByteView::byteCount() const {
  // A missing reader and a negative count both read as an empty document, so callers can use the
  // result as an upper bound without a check of their own.
  auto reader = reader_.lock();
  return reader ? std::max<int64_t>(reader->byteCount(), 0) : 0;
}

int64_t ByteView::offsetDigits() const { return ByteGrid::offsetDigits(byteCount()); }
int64_t ByteView::unitsPerRow() const { return ByteGrid::unitsPerRow(bytesPerRow_, rawValue(unit_)); }
int64_t ByteView::unitDigits() const { return digits(radix_, rawValue(unit_)); }
int64_t ByteView::rowCount() const { return ByteGrid::rowCount(byteCount(), bytesPerRow_); }

// The offset column's width depends on the document's size, so the x positions derived from this
// can shift when the document grows or shrinks, not just when radix or unit change.
ByteGrid::Columns ByteView::columns() const { return {offsetDigits(), rawValue(unit_), unitDigits()}; }

double ByteView::unitColumnsX() const {
  return ByteGrid::kLeftPadding + Theme::charWidth() * double(columns().unitColumnsCell());
}

double ByteView::asciiOriginX() const {
  return ByteGrid::kLeftPadding + Theme::charWidth() * double(columns().asciiCell(unitsPerRow()));
}

// Rows that fit below the header, as a fraction: a height of 500 with a header and line height of
// 20 gives 24, and a height of 510 gives 24.5. A zero line height gives 0 instead of a division by
// zero.
double ByteView::visibleRows() const {
  const double lh = Theme::lineHeight();
  return lh > 0 ? std::max(double(height()) - headerRowHeight_, 0.0) / lh : 0;
}

int64_t ByteView::firstVisibleRow() const {
  return std::max<int64_t>(int64_t(std::floor(scroll_->model.topPosition)), 0);
}

// The y of a row's top edge; the first visible row may start above the header's lower edge. With a
// header and line height of 20 and a top position of 10.25, row 10 is at 20 - 5 = 15 and row 11 at
// 35. Whole rows are subtracted as integers first, which keeps the pixel arithmetic on small
// numbers however far down the document is.
double ByteView::rowY(int64_t row) const {
  const double lh = Theme::lineHeight(), t = scroll_->model.topPosition;
  const int64_t f = firstVisibleRow();
  return headerRowHeight_ + lh * double(row - f) - lh * (t - double(f));
}

// MARK: Binding and fitting

void ByteView::setDocument(std::shared_ptr<DocumentByteReader> reader, std::shared_ptr<EditController> editController) {
  // The view doesn't keep the reader or the controller alive; whoever owns them must. A null
  // reader leaves an empty view.
  reader_ = reader;
  editController_ = editController;
  std::shared_ptr<ProgressiveByteSource> source = reader ? reader->progressiveByteSource() : nullptr;
  // Unhooks the old source only if it is a different one. Binding the same source again just
  // replaces its callback below.
  if (auto previous = wiredProgressiveSource_.lock(); previous && previous != source) previous->setOnReady({});
  wiredProgressiveSource_ = source;
  if (source) {
    source->setOnReady([view = QPointer<ByteView>(this)] {
      if (view) view->update();
    });
  }
  // A fresh model drops the old document's scroll position. It comes before updateModel, which
  // puts the new row count into it.
  scroll_->model = VirtualScrollModel{};
  recomputeBytesPerRow();
  setCaret(0);
  caretInAscii_ = false;
  pending_.clear();
  updateModel();
  scroll_->sync();
  update();
}

void ByteView::setEditController(std::shared_ptr<EditController> editController) {
  editController_ = editController;
  update();
}

void ByteView::documentDidChange() {
  // The caret may stand at byteCount(), one past the last byte, which is where appending happens.
  // If the document shrank from 100 bytes to 60, a caret at 80 moves to 60.
  setCaret(std::min(caretByte_, byteCount()));
  pending_.clear();
  updateModel();
  scroll_->sync();
  update();
}

// Puts the offset's row at the top and the caret on exactly that byte. Unlike moveCaret it does
// not round down to the start of a unit. Half-typed digits are dropped, not written.
void ByteView::goToOffset(int64_t offset) {
  const int64_t c = std::clamp<int64_t>(offset, 0, byteCount());
  scroll_->model.setTopPosition(double(grid().row(c, byteCount())));
  setCaret(c);
  pending_.clear();
  scroll_->sync();
  update();
}

void ByteView::refit() {
  recomputeBytesPerRow();
  pending_.clear();
  updateModel();
  scroll_->sync();
  update();
}

void ByteView::setRadix(ByteRadix radix) {
  if (radix == radix_) return;
  radix_ = radix;
  refit();
}

void ByteView::setUnit(ByteUnit unit) {
  if (unit == unit_) return;
  unit_ = unit;
  // Rounds the caret down to the start of a unit of the new size: from byte 7, four-byte units
  // give 7 / 4 * 4 = 4.
  setCaret(caretByte_ / rawValue(unit) * rawValue(unit));
  refit();
}

// Byte order changes the digits shown but not their number, so the columns keep their places and a
// repaint is enough; no refit is needed.
void ByteView::setEndianness(ByteEndianness endianness) {
  if (endianness == endianness_) return;
  endianness_ = endianness;
  pending_.clear();
  update();
}

// Starts again from the radix's default, so when no count fits the width the row has that default
// and not what an earlier radix or width left behind.
void ByteView::recomputeBytesPerRow() {
  bytesPerRow_ = ByteGrid::defaultBytesPerRow(radix_);
  updateBytesPerRowForWidth();
}

// Returns true only when the row length really changed, which layoutView takes as the sign that
// every row was cut anew. When nothing fits, the current length stays.
bool ByteView::updateBytesPerRowForWidth() {
  const double available = double(width() - scroll_->scrollerWidth());
  std::optional<int64_t> fitting = columns().fittingBytesPerRow(available, Theme::charWidth());
  if (!fitting || *fitting == bytesPerRow_) return false;
  bytesPerRow_ = *fitting;
  return true;
}

// Has to run after anything that changes the byte count, the row length or the height, and before
// the scroll position is set from them.
void ByteView::updateModel() {
  scroll_->model.setLineCount(rowCount());
  scroll_->model.visibleLineCount = visibleRows();
}

void ByteView::layoutView() {
  scroll_->layoutScrollers(rect(), 0);
  if (updateBytesPerRowForWidth()) {
    // The rows were re-cut: keep the caret in sight by putting its row at the top.
    scroll_->model.setTopPosition(double(grid().row(caretByte_, byteCount())));
    // Digits typed so far are thrown away when the rows are re-cut, while a resize that keeps the
    // row length leaves them in place.
    pending_.clear();
  }
  updateModel();
  scroll_->sync();
  update();
}

void ByteView::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  layoutView();
}

void ByteView::themeChanged() {
  recomputeBytesPerRow();
  updateModel();
  layoutView();
}

void ByteView::changeEvent(QEvent* event) {
  QWidget::changeEvent(event);
  if (event->type() == QEvent::PaletteChange) update();
}

// Scrolls as little as possible. With 24 rows visible from row 10, the last one is 10 + 24 - 1 =
// 33; a caret on row 36 moves the top position by 3, from 10.25 to 13.25, keeping its fraction. At
// least one row counts as visible, so a very low view still follows the caret.
void ByteView::revealCaret() {
  VirtualScrollModel& model = scroll_->model;
  const int64_t row = grid().row(caretByte_, byteCount());
  const int64_t visible = std::max<int64_t>(int64_t(std::floor(visibleRows())), 1);
  const int64_t f = firstVisibleRow();
  if (row < f) {
    model.setTopPosition(double(row));
  } else if (row > f + visible - 1) {
    model.setTopPosition(model.topPosition + double(row - (f + visible - 1)));
  }
}

// Every change of caretByte_ goes through here, so the callback fires once per real change and not
// when the offset is the same. Nothing is clamped: callers pass an offset within 0 to byteCount().
// The callback runs at once, and in commitUnit or undo that is before the scroll model has the new
// row count.
void ByteView::setCaret(int64_t offset) {
  if (offset == caretByte_) return;
  caretByte_ = offset;
  if (onCaretByteChanged) onCaretByteChanged(offset);
}

// MARK: Drawing

CellTextPainter& ByteView::text() {
  QFont font = EditorFont::font();
  if (!text_ || text_->font() != font) text_ = std::make_unique<CellTextPainter>(font);
  return *text_;
}

void ByteView::drawText(QPainter& painter, const std::string& string, double x, double y, const QColor& color) {
  // Every character of the grid is ASCII: one cell each.
  RowCells cells = RowCells::ofString(string, WrapLayout(1, 1));
  // This only queues the text; nothing need appear until text().flush(). Fills meant to lie over
  // or under it depend on where that flush comes.
  text().queue(painter, cells, 0, cells.cells.size(), color, x, Theme::charWidth(), y);
}

void ByteView::drawHeaderLegend(QPainter& painter, const QColor& offsetColor) {
  painter.fillRect(QRectF(0, 0, width(), headerRowHeight_),
                   ThemeColors::resolve(Theme::palette().backgroundColor, this));
  drawText(painter, "Offset", ByteGrid::kLeftPadding, 0, offsetColor);
  drawText(painter, ByteGrid::legend(unitsPerRow(), rawValue(unit_), unitDigits()), unitColumnsX(), 0, offsetColor);
  drawText(painter, "ASCII", asciiOriginX(), 0, offsetColor);
  // The labels are flushed here because paintEvent next clips to the area below the header, which
  // would cut them off at a later flush.
  text().flush(painter);
  QColor line = offsetColor;
  line.setAlphaF(float(line.alphaF() * 0.3));
  painter.fillRect(QRectF(0, headerRowHeight_ - 1, width(), 1), line);
}

// Runs before the row text is flushed, so the characters are drawn over the highlight.
void ByteView::drawCaretHighlight(QPainter& painter, const QColor& selection) {
  const ByteGridLayout layout = grid();
  const int64_t n = byteCount(), row = layout.row(caretByte_, n), column = layout.byteColumn(caretByte_, n);
  if (row < firstVisibleRow()) return;
  const double cw = Theme::charWidth(), lh = Theme::lineHeight(), y = rowY(row);
  const int64_t u = rawValue(unit_), d = unitDigits();
  if (caretInAscii_) {
    painter.fillRect(QRectF(asciiOriginX() + cw * double(column), y, cw, lh), selection);
  } else {
    // Each unit takes its digits plus one blank cell. With two-byte units of 4 digits, a caret in
    // byte column 6 is in unit 6 / 2 = 3 and starts 3 * 5 = 15 cells into the unit columns. Only
    // the digits are filled, not the blank.
    painter.fillRect(QRectF(unitColumnsX() + cw * double(d + 1) * double(column / u), y, cw * double(d), lh),
                     selection);
  }
}

void ByteView::drawPendingAndCaret(QPainter& painter, const QColor& selection, const QColor& textColor) {
  const ByteGridLayout layout = grid();
  const int64_t n = byteCount(), row = layout.row(caretByte_, n), column = layout.byteColumn(caretByte_, n);
  if (row < firstVisibleRow()) return;
  const double cw = Theme::charWidth(), lh = Theme::lineHeight(), y = rowY(row);
  const int64_t u = rawValue(unit_), d = unitDigits();
  double x =
      caretInAscii_ ? asciiOriginX() + cw * double(column) : unitColumnsX() + cw * double(d + 1) * double(column / u);
  // The typed digits replace the look of the unit they are about to overwrite: the fill hides the
  // old digits, the new ones go on top, and the caret bar moves right by one cell for each digit
  // typed.
  if (!caretInAscii_ && !pending_.empty()) {
    painter.fillRect(QRectF(x, y, cw * double(d), lh), selection);
    drawText(painter, pending_, x, y, textColor);
    text().flush(painter);
    x += cw * double(pending_.size());
  }
  painter.fillRect(QRectF(x, y + 1, 2, lh - 2), ThemeColors::resolve(Theme::caretColor(), this));
}

void ByteView::paintEvent(QPaintEvent* event) {
  QPainter painter(this);
  const ThemePalette& palette = Theme::palette();
  painter.fillRect(event->rect(), ThemeColors::resolve(palette.backgroundColor, this));
  auto reader = reader_.lock();
  if (!reader) return;

  const double lh = Theme::lineHeight();
  const int64_t n = byteCount(), b = std::max<int64_t>(bytesPerRow_, 1), rows = rowCount();
  const int64_t f = firstVisibleRow();
  // Two extra rows cover the ones cut off at the top and bottom. With 23.9 rows visible from
  // position 10.9, the view reaches to 34.8, so rows 10 to 34 are needed, and 10 + 23 + 2 = 35 is
  // the exclusive end.
  const int64_t e = std::min(rows, f + int64_t(std::floor(visibleRows())) + 2);
  const QColor offsetColor = ThemeColors::resolve(palette.gutterTextColor, this);
  const QColor textColor = ThemeColors::resolve(palette.textColor, this);
  const QColor selection = ThemeColors::resolve(palette.selectionColor, this);
  std::shared_ptr<EditController> editor = controller();

  drawHeaderLegend(painter, offsetColor);
  // A row scrolled partly out at the top slides under the header, not over it.
  painter.setClipRect(QRectF(0, headerRowHeight_, width(), std::max(double(height()) - headerRowHeight_, 0.0)));
  if (editor) drawCaretHighlight(painter, selection);

  std::vector<ByteRange> pending;
  std::shared_ptr<ProgressiveByteSource> progressive = reader->progressiveByteSource();
  if (progressive && f < e) {
    // The bytes of all rows to be drawn, cut at the end of the document. With 16 bytes per row,
    // rows 10 and 11 and 180 bytes in total, this is 160 to 180 and not 192. An empty document
    // gives an empty span, for which nothing is asked.
    const ByteRange span{std::min(f * b, n), std::min(std::min((e - 1) * b, n) + b, n)};
    if (!span.isEmpty()) {
      pending = progressive->pendingRanges(span);
      if (!pending.empty()) progressive->warm(span);
    }
  }
  // The animator is created the first time something is pending. From then on each paint passes
  // here, so that it is switched off once the last range has arrived.
  if (shimmerAnimator_ || !pending.empty()) {
    if (!shimmerAnimator_) {
      shimmerAnimator_ = new ShimmerAnimator(this);
      shimmerAnimator_->onTick = [view = QPointer<ByteView>(this)] {
        if (view) view->update();
      };
    }
    shimmerAnimator_->setActive(!pending.empty());
  }

  const int64_t units = unitsPerRow(), digitsOfOffset = offsetDigits();
  const double unitsX = unitColumnsX(), asciiX = asciiOriginX();
  // One buffer serves all rows in turn. It must hold a full row, as each read below is given a
  // slice of up to b bytes.
  rowBuffer_.resize(size_t(b));
  // A page let go since it was looked at above reads as nothing and is asked for again.
  const HostWait::WithoutWaiting withoutWaiting;
  for (int64_t r = f; r < e; ++r) {
    const int64_t s = std::min(r * b, n), end = std::min(s + b, n);
    const double y = rowY(r);
    drawText(painter, ByteGrid::offsetLabel(s, digitsOfOffset), ByteGrid::kLeftPadding, y, offsetColor);
    // The ranges are half-open: one that ends exactly where the row starts does not make it
    // pending.
    const bool rowPending = std::any_of(pending.begin(), pending.end(),
                                        [&](const ByteRange& range) { return range.lower < end && range.upper > s; });
    if (rowPending) {
      const QRectF bar(unitsX, y + 2, std::max(double(width()) - unitsX - 8, 0.0), lh - 4);
      shimmerAnimator_->drawBar(painter, bar, offsetColor);
      continue;
    }
    int64_t count = 0;
    // A short or failed read shows fewer bytes, and the clamp keeps the span below within what was
    // asked for.
    if (end > s) count = std::clamp<int64_t>(reader->read(s, std::span(rowBuffer_).first(size_t(end - s))), 0, end - s);
    const std::span<const uint8_t> bytes(rowBuffer_.data(), size_t(count));
    drawText(painter, ByteGrid::unitsText(bytes, units, radix_, unit_, endianness_), unitsX, y, textColor);
    drawText(painter, ByteGrid::asciiText(bytes), asciiX, y, offsetColor);
  }
  // Must come before drawPendingAndCaret, whose fill has to cover the old digits of the caret's
  // unit.
  text().flush(painter);

  if (editor) drawPendingAndCaret(painter, selection, textColor);
}

// MARK: Scrolling

void ByteView::wheelEvent(QWheelEvent* event) {
  VirtualScrollModel& model = scroll_->model;
  // The delta is in rows and may be a fraction, so the view can stop partway through a row. The
  // caret stays where it is.
  model.setTopPosition(model.topPosition - WheelDelta::rows(*event, Theme::lineHeight()));
  scroll_->sync();
  update();
  event->accept();
}

// Moves the view without touching the caret, for a document shown with no edit controller.
void ByteView::scrollViewer(int key) {
  VirtualScrollModel& model = scroll_->model;
  const double t = model.topPosition, page = model.pageRows();
  double top = t;
  switch (key) {
    case Qt::Key_Up: top = t - 1; break;
    case Qt::Key_Down: top = t + 1; break;
    case Qt::Key_PageUp: top = t - page; break;
    case Qt::Key_PageDown: top = t + page; break;
    case Qt::Key_Home: top = 0; break;
    case Qt::Key_End: top = double(model.lineCount - 1); break;
    default: break;
  }
  model.setTopPosition(top);
  scroll_->sync();
  update();
}

// MARK: Keys and clicks

namespace {

// Ctrl+Z and Ctrl+Shift+Z, the view's own undo and redo: whether the press redoes.
std::optional<bool> undoChord(const QKeyEvent& key) {
  // Keypad and other modifiers are masked out and the rest must match exactly, so Ctrl+Alt+Z is
  // neither undo nor redo. The result has three states: no value for another key, false for undo,
  // true for redo. Test it with has_value or an if, never by the inner value alone.
  if (key.key() != Qt::Key_Z) return std::nullopt;
  const Qt::KeyboardModifiers held =
      key.modifiers() & (Qt::ControlModifier | Qt::ShiftModifier | Qt::AltModifier | Qt::MetaModifier);
  if (held == Qt::ControlModifier) return false;
  if (held == (Qt::ControlModifier | Qt::ShiftModifier)) return true;
  return std::nullopt;
}

}  // namespace

// Qt sends a ShortcutOverride before it tries shortcuts; accepting it makes the key arrive as an
// ordinary KeyPress. Tab has to be caught here because QWidget::event would use it to move the
// focus. Without a controller both are left to Qt, so Tab leaves a view that can't be edited.
bool ByteView::event(QEvent* event) {
  if (controller() && (event->type() == QEvent::KeyPress || event->type() == QEvent::ShortcutOverride)) {
    auto* key = static_cast<QKeyEvent*>(event);
    // Ctrl+Tab and Ctrl+Shift+Tab are the window's chords, not the column switch.
    const bool tab = (key->key() == Qt::Key_Tab || key->key() == Qt::Key_Backtab) && !QtKeyChord::isChord(*key);
    if (event->type() == QEvent::ShortcutOverride && (tab || undoChord(*key).has_value())) {
      // The view's own keys while it has the focus, before any application shortcut.
      event->accept();
      return true;
    }
    if (event->type() == QEvent::KeyPress && tab) {
      // Tab switches columns instead of moving the focus.
      keyPressEvent(key);
      return true;
    }
  }
  return QWidget::event(event);
}

void ByteView::keyPressEvent(QKeyEvent* event) {
  if (!controller()) {
    switch (event->key()) {
      case Qt::Key_Up:
      case Qt::Key_Down:
      case Qt::Key_PageUp:
      case Qt::Key_PageDown:
      case Qt::Key_Home:
      case Qt::Key_End: scrollViewer(event->key()); return;
      default: QWidget::keyPressEvent(event); return;
    }
  }
  if (!handleEditingKey(event)) QWidget::keyPressEvent(event);
}

// Returns true when the key was used; false hands it to QWidget. The order matters: undo and the
// moves are looked at before the chord test, so Ctrl+Z, Ctrl+Home and Ctrl+End work, while other
// chords fall through without typing anything.
bool ByteView::handleEditingKey(QKeyEvent* event) {
  const bool control = event->modifiers() & Qt::ControlModifier;
  const int64_t n = byteCount(), b = std::max<int64_t>(bytesPerRow_, 1);
  if (std::optional<bool> redoing = undoChord(*event)) {
    if (*redoing) {
      redo();
    } else {
      undo();
    }
    return true;
  }
  switch (event->key()) {
    case Qt::Key_Left: moveLeft(); return true;
    case Qt::Key_Right: moveRight(); return true;
    case Qt::Key_Up: moveUp(); return true;
    case Qt::Key_Down: moveDown(); return true;
    case Qt::Key_PageUp:
    case Qt::Key_PageDown: {
      const double page = scroll_->model.pageRows();
      commitPending(false);
      // Whole rows only, so the caret keeps its column: a page of 24.5 rows with 16 bytes each
      // moves it by 24 * 16 = 384 bytes.
      moveCaret(int64_t(page) * b * (event->key() == Qt::Key_PageUp ? -1 : 1));
      return true;
    }
    case Qt::Key_Home:
    case Qt::Key_End: {
      commitPending(false);
      const int64_t row = grid().row(caretByte_, n);
      const int64_t step = caretInAscii_ ? 1 : rawValue(unit_);
      int64_t target;
      if (event->key() == Qt::Key_Home) {
        target = control ? 0 : row * b;
      } else {
        // End goes to the last unit of the row, not past it: with 16 bytes per row and four-byte
        // units, row 2 gives 32 + 16 - 4 = 44. A shorter last row stops at the document's end.
        target = control ? n : std::min(row * b + b - step, n);
      }
      moveCaretTo(target);
      return true;
    }
    case Qt::Key_Delete: deleteForward(); return true;
    default: break;
  }
  // Past the moves, a chord is the window's: it neither types nor stands for its plain key.
  if (QtKeyChord::isChord(*event)) return false;
  switch (event->key()) {
    case Qt::Key_Tab:
    case Qt::Key_Backtab: insertTab(); return true;
    case Qt::Key_Return:
    case Qt::Key_Enter: insertNewline(); return true;
    case Qt::Key_Backspace: deleteBackward(); return true;
    default: break;
  }
  const QString typed = QtKeyChord::typedText(*event);
  if (typed.isEmpty()) return false;
  insertText(typed);
  return true;
}

void ByteView::mousePressEvent(QMouseEvent* event) {
  setFocus(Qt::MouseFocusReason);
  if (!controller()) return;
  // Written before the click is worked out, while the caret is still on the unit the digits belong
  // to.
  commitPending(false);
  const QPointF p = event->position();
  const double lh = Theme::lineHeight(), cw = Theme::charWidth(), t = scroll_->model.topPosition;
  const int64_t f = firstVisibleRow(), b = std::max<int64_t>(bytesPerRow_, 1);
  // The inverse of rowY. With a header and line height of 20 and a top position of 10.25, a click
  // at y = 50 gives (30 + 5) / 20 = 1.75, so row 11, which spans 35 to 55. A click on the header
  // counts as the first visible row.
  const int64_t row = f + int64_t(std::floor((std::max(p.y() - headerRowHeight_, 0.0) + (t - double(f)) * lh) / lh));
  int64_t column;
  if (p.x() >= asciiOriginX()) {
    column = std::clamp<int64_t>(int64_t(std::floor((p.x() - asciiOriginX()) / cw)), 0, b - 1);
    caretInAscii_ = true;
  } else {
    const int64_t d = unitDigits();
    // The blank after a unit belongs to the unit on its left, and a click on the offsets is
    // clamped to the first unit. With 4 digits and cells 8 wide a slot is 40 wide, so 90 into the
    // columns is slot 2, or byte column 4 for two-byte units.
    const int64_t slot =
        std::clamp<int64_t>(int64_t(std::floor((p.x() - unitColumnsX()) / (cw * double(d + 1)))), 0, unitsPerRow() - 1);
    column = slot * rawValue(unit_);
    caretInAscii_ = false;
  }
  // A click past the last byte puts the caret at the end of the document.
  setCaret(std::min(std::max<int64_t>(row * b + column, 0), byteCount()));
  update();
}

// MARK: Editing

void ByteView::refused() {
  pending_.clear();
  if (beep) beep();
  update();
}

// Splits by grapheme, so a letter with a combining accent is judged as one character and turned
// down whole; its plain letter is not typed on its own.
void ByteView::insertText(const QString& text) {
  if (!controller()) return;
  QTextBoundaryFinder characters(QTextBoundaryFinder::Grapheme, text);
  qsizetype start = 0;
  for (qsizetype end = characters.toNextBoundary(); end != -1; end = characters.toNextBoundary()) {
    typeCharacter(text.mid(start, end - start));
    start = end;
  }
}

void ByteView::typeCharacter(const QString& character) {
  if (caretInAscii_) {
    // Printable ASCII is written at once, one byte per character. Anything else is ignored here
    // without a beep, unlike a bad digit in the unit columns.
    if (character.size() == 1 && character[0].unicode() >= 0x20 && character[0].unicode() <= 0x7E) {
      commitUnit({uint8_t(character[0].unicode())}, true);
    }
    return;
  }
  // The digits are tested together with the new one before it is accepted, so pending_ holds only
  // text that parses. With two digits per unit, "F" waits as "f" and a following "0" makes "f0",
  // which is committed and moves the caret on.
  const std::string candidate = pending_ + character.toLower().toStdString();
  if (!parseUnit(radix_, candidate, rawValue(unit_))) {
    if (beep) beep();
    return;
  }
  pending_ = candidate;
  if (int64_t(pending_.size()) >= unitDigits()) {
    commitPending(true);
  } else {
    update();
  }
}

// Writes the digits typed so far, even if the unit isn't full. The moves pass false since they
// place the caret themselves. With nothing to write it returns without repainting, so the caller
// must do that.
void ByteView::commitPending(bool advance) {
  std::optional<uint64_t> value;
  if (!caretInAscii_ && !pending_.empty()) value = parseUnit(radix_, pending_, rawValue(unit_));
  if (!value) {
    pending_.clear();
    return;
  }
  commitUnit(decompose(endianness_, *value, rawValue(unit_)), advance);
}

bool ByteView::replace(ByteRange range, const std::vector<uint8_t>& bytes, const char* actionName) {
  std::shared_ptr<EditController> editor = controller();
  if (!editor || !editor->buffer->isEditable()) return false;
  const Bytes wanted(bytes);
  // Worked out before the edit, as the buffer's size changes with it. The result is judged by
  // reading back: deleting 4 of 100 bytes must leave 96, and inserted or overwritten bytes must be
  // found at range.lower. A false return means the edit did not take effect as asked.
  const int64_t expected = editor->buffer->byteCount() - range.count() + int64_t(wanted.size());
  editor->replaceBytes(range, ByteContent(wanted), actionName);
  // Writing the bytes that are already there records nothing and is no refusal either.
  return editor->buffer->byteCount() == expected &&
         editor->buffer->bytes({range.lower, range.lower + int64_t(wanted.size())}) == wanted;
}

void ByteView::commitUnit(const std::vector<uint8_t>& bytes, bool advance) {
  if (!controller() || bytes.empty()) {
    pending_.clear();
    update();
    return;
  }
  const int64_t n = byteCount(), c = caretByte_, k = int64_t(bytes.size());
  int64_t caret = c;
  // At the end of the document there is nothing to overwrite, so overwrite mode appends there as
  // well. Inserting moves the caret behind the new bytes whatever advance says.
  if (!insertMode && c < n) {
    const int64_t end = std::min(c + k, n);
    // A unit reaching past the end is cut there: overwriting never grows the document.
    if (!replace({c, end}, std::vector<uint8_t>(bytes.begin(), bytes.begin() + (end - c)), kEditBytes)) {
      refused();
      return;
    }
    if (advance) caret = c + k;
  } else {
    if (!replace({c, c}, bytes, kInsertBytes)) {
      refused();
      return;
    }
    caret = c + k;
  }
  // Limits an advance past a cut unit: four bytes typed at byte 8 of a 10-byte document write two,
  // and the caret goes to 10, not 12.
  setCaret(std::min(caret, byteCount()));
  pending_.clear();
  updateModel();
  revealCaret();
  scroll_->sync();
  update();
}

void ByteView::deleteBackward() {
  if (!controller()) return;
  // While digits are pending, Backspace takes back the last one and leaves the document alone.
  if (!pending_.empty()) {
    pending_.pop_back();
    update();
    return;
  }
  const int64_t c = caretByte_, step = caretInAscii_ ? 1 : rawValue(unit_);
  if (c <= 0) return;
  // Near the start less than a full unit is removed: with four-byte units and the caret at 2,
  // bytes 0 and 1 go.
  const int64_t start = std::max<int64_t>(c - step, 0);
  if (!replace({start, c}, {}, kDeleteBytes)) {
    refused();
    return;
  }
  setCaret(start);
  updateModel();
  revealCaret();
  scroll_->sync();
  update();
}

// The caret keeps its offset and the bytes after the gap move up to it. At the end of the document
// nothing happens, with no beep.
void ByteView::deleteForward() {
  if (!controller()) return;
  const int64_t c = caretByte_, n = byteCount(), step = caretInAscii_ ? 1 : rawValue(unit_);
  if (c >= n) return;
  if (!replace({c, std::min(c + step, n)}, {}, kDeleteBytes)) {
    refused();
    return;
  }
  updateModel();
  revealCaret();
  scroll_->sync();
  update();
}

void ByteView::insertTab() {
  if (!controller()) return;
  // Has to come before the switch: commitPending ignores digits once the caret is in the ASCII
  // column, and they would be lost.
  commitPending(false);
  caretInAscii_ = !caretInAscii_;
  update();
}

// Finishes a half-typed unit. In overwrite mode the caret stays on that unit, unless it was
// appended at the end.
void ByteView::insertNewline() {
  if (!controller()) return;
  commitPending(false);
  update();
}

void ByteView::moveCaret(int64_t delta) {
  const int64_t n = byteCount();
  int64_t c = reader_.expired() ? 0 : std::clamp<int64_t>(caretByte_ + delta, 0, n);
  // In the unit columns the caret lands on the start of a unit, after the clamp: from byte 7, a
  // step of 4 gives 11 and then 8. The ASCII column can reach every byte.
  if (!caretInAscii_) c = c / rawValue(unit_) * rawValue(unit_);
  setCaret(c);
  revealCaret();
  scroll_->sync();
  update();
}

// Goes through a difference so that an absolute target gets the same clamping and rounding as a
// step.
void ByteView::moveCaretTo(int64_t offset) { moveCaret(offset - caretByte_); }

void ByteView::moveLeft() {
  commitPending(false);
  moveCaret(caretInAscii_ ? -1 : -rawValue(unit_));
}

void ByteView::moveRight() {
  commitPending(false);
  moveCaret(caretInAscii_ ? 1 : rawValue(unit_));
}

void ByteView::moveUp() {
  commitPending(false);
  moveCaret(-std::max<int64_t>(bytesPerRow_, 1));
}

void ByteView::moveDown() {
  commitPending(false);
  moveCaret(std::max<int64_t>(bytesPerRow_, 1));
}

void ByteView::undo() {
  std::shared_ptr<EditController> editor = controller();
  if (!editor) return;
  // Half-typed digits are written first, so they are part of the document before the undo manager
  // acts. The caret is clamped afterwards because undoing an insertion can leave it past the new
  // end.
  commitPending(false);
  editor->undo->undoManager->undo();
  setCaret(std::min(caretByte_, byteCount()));
  updateModel();
  revealCaret();
  scroll_->sync();
  update();
}

void ByteView::redo() {
  std::shared_ptr<EditController> editor = controller();
  if (!editor) return;
  commitPending(false);
  editor->undo->undoManager->redo();
  setCaret(std::min(caretByte_, byteCount()));
  updateModel();
  revealCaret();
  scroll_->sync();
  update();
}

// Undo and redo follow the undo manager's state, and the action's name is added to the title when
// there is one: "Typing" gives "Undo Typing", an empty name just "Undo". The other roles stay
// enabled with an empty title.
ByteView::MenuItemState ByteView::validateMenuItem(MenuItemRole role) const {
  std::shared_ptr<EditController> editor = controller();
  if (!editor) return {};
  const UndoManager& undoManager = *editor->undo->undoManager;
  auto titled = [](const char* verb, const std::string& name) {
    return name.empty() ? std::string(verb) : std::string(verb) + " " + name;
  };
  switch (role) {
    case MenuItemRole::undo: return {undoManager.canUndo(), titled("Undo", undoManager.undoActionName())};
    case MenuItemRole::redo: return {undoManager.canRedo(), titled("Redo", undoManager.redoActionName())};
    case MenuItemRole::other:
    case MenuItemRole::withoutAction: return {true, {}};
  }
  return {true, {}};
}

}  // namespace quarn
