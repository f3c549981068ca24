/*
 * Shows a laid-out QTextDocument in a scroll area, with selection, copying and clickable links.
 * The view does not lay the document out: it reports the width it wants through
 * layoutWidthChanged, and a new document stays unpainted until its width matches. Mouse and key
 * events change the cursor, whose selection is painted over the text. When the view belongs to a
 * group, selecting, dragging and copying are handed to the group instead.
 */
#include "ui/Markdown/MarkdownTextView.h"

#include <QAbstractTextDocumentLayout>
#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QDesktopServices>
#include <QKeyEvent>
#include <QMenu>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QScrollBar>
#include <QSignalBlocker>
#include <QStyle>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextDocumentFragment>
#include <QTextLayout>
#include <cmath>

#include "UI/Theme.h"
#include "ui/Markdown/MarkdownAttributedBuilder.h"
#include "ui/Markdown/MarkdownDecorations.h"
#include "ui/Toolkit/ThemeColors.h"

namespace quarn {

// An empty document is set at once, because the other methods use document_ without checking it.
// Mouse tracking delivers moves with no button held, which the pointing hand over links needs.
MarkdownTextView::MarkdownTextView(QWidget* parent) : QAbstractScrollArea(parent) {
  setFrameShape(QFrame::NoFrame);
  setFocusPolicy(Qt::StrongFocus);
  viewport()->setBackgroundRole(QPalette::Base);
  viewport()->setAutoFillBackground(true);
  viewport()->setCursor(Qt::IBeamCursor);
  viewport()->setMouseTracking(true);
  auto* empty = new QTextDocument(this);
  empty->setUndoRedoEnabled(false);
  setDocument(empty);
  connect(this, &MarkdownTextView::anchorClicked, this, [](const QUrl& url) { openLink(url); });
}

// The width text should be laid out at, with room for the vertical bar taken off whether or not it
// shows. With a bar 15 wide, a viewport of 600 without the bar gives 585, and so does the viewport
// of 585 left beside it. The bar's coming and going thus asks for no new layout.
double MarkdownTextView::layoutWidth() const {
  // A view resized while hidden places its viewport when it is shown: until then the viewport
  // keeps its old width, and the view's own tells the width the text will be shown at.
  const bool resizedHidden = testAttribute(Qt::WA_PendingResizeEvent);
  double width = resizedHidden ? contentsRect().width() : viewport()->width();
  // Whether the bar takes room does not depend on whether the view itself is shown yet.
  if (verticalScrollBarPolicy() != Qt::ScrollBarAlwaysOff &&
      (resizedHidden || !verticalScrollBar()->isVisibleTo(this))) {
    width -= style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, verticalScrollBar());
  }
  return std::max(0.0, width);
}

// Allows for rounding: at a layout width of 585, a document 585.4 wide passes and one 584 wide
// does not.
bool MarkdownTextView::isLaidOutAtLayoutWidth() const {
  return std::abs(document_->textWidth() - layoutWidth()) <= 0.5;
}

// The document must not be null, and the former one is not deleted here. Selection and pressed
// link are dropped because they belong to the former text, and clearing shownDocument_ makes
// paintEvent() check the new document's width first.
void MarkdownTextView::setDocument(QTextDocument* document) {
  document_ = document;
  shownDocument_ = false;
  cursor_ = QTextCursor(document);
  pressedAnchor_.clear();
  selecting_ = false;
  updateScrollBars();
  viewport()->update();
}

// To be called when the current document has a new layout: the scroll ranges come from its size.
// Unlike setDocument(), this keeps the selection.
void MarkdownTextView::documentLaidOut() {
  updateScrollBars();
  viewport()->update();
}

void MarkdownTextView::setScale(double scale) {
  if (scale_ == scale) return;
  scale_ = scale;
  viewport()->update();
}

void MarkdownTextView::setTextCursor(const QTextCursor& cursor) {
  cursor_ = cursor;
  viewport()->update();
}

// The cursor ends at `position`, which may lie before `anchor`: 10 and 4 select the text from 4 to
// 10. The group is not told, unlike with select().
void MarkdownTextView::setSelection(int anchor, int position) {
  QTextCursor cursor(document_);
  // Within an edit block Qt leaves the measuring for when it is asked for, which painting a
  // selection never does; the block changes nothing, and nobody hears of it.
  const QSignalBlocker quiet(document_);
  cursor.beginEditBlock();
  cursor.setPosition(anchor);
  cursor.setPosition(position, QTextCursor::KeepAnchor);
  cursor.endEditBlock();
  setTextCursor(cursor);
}

void MarkdownTextView::selectAll() {
  if (group_) return group_->selectAll();
  cursor_.select(QTextCursor::Document);
  viewport()->update();
}

void MarkdownTextView::copy() const {
  if (group_) return group_->copy();
  // Without a selection the clipboard keeps what it holds.
  if (canCopy()) {
    QApplication::clipboard()->setText(MarkdownAttributedBuilder::copiedText(*document_, cursor_));
  }
}

bool MarkdownTextView::canCopy() const { return group_ ? group_->canCopy() : cursor_.hasSelection(); }

// Selections made by pressing or double-clicking come through here. In a group, cursor_ is left
// alone at this point and the group gets the cursor to act on.
void MarkdownTextView::select(const QTextCursor& cursor, bool extends) {
  if (group_) return group_->selected(*this, cursor, extends);
  cursor_ = cursor;
  viewport()->update();
}

// The place of the cursor in viewport coordinates, one pixel wide and as high as its line. An
// invalid block, or one without lines, gives a null rectangle.
QRect MarkdownTextView::cursorRect(const QTextCursor& cursor) const {
  QTextBlock block = cursor.block();
  QTextLayout* layout = block.layout();
  if (!block.isValid() || !layout || layout->lineCount() == 0) return {};
  const int inBlock = cursor.position() - block.position();
  QTextLine line = layout->lineForTextPosition(inBlock);
  if (!line.isValid()) line = layout->lineAt(0);
  const QRectF blockRect = document_->documentLayout()->blockBoundingRect(block);
  // Lines are placed relative to their layout, so the layout's own offset is taken off the block's
  // place in the document.
  const QPointF origin = blockRect.topLeft() - layout->boundingRect().topLeft();
  const QPointF at(origin.x() + line.cursorToX(inBlock), origin.y() + line.y());
  const QPointF scrolled = at - QPointF(horizontalScrollBar()->value(), verticalScrollBar()->value());
  return QRect(QPoint(int(scrolled.x()), int(scrolled.y())), QSize(1, int(std::ceil(line.height()))));
}

QMenu* MarkdownTextView::createStandardContextMenu() {
  auto* menu = new QMenu(this);
  QAction* copyAction = menu->addAction(tr("Copy"), QKeySequence::Copy, this, [this] { copy(); });
  copyAction->setObjectName("edit-copy");
  copyAction->setEnabled(canCopy());
  QAction* all = menu->addAction(tr("Select All"), QKeySequence::SelectAll, this, [this] { selectAll(); });
  all->setObjectName("select-all");
  // In a group this stays enabled even if this view's own document is empty, as the command covers
  // the group.
  all->setEnabled(group_ || !document_->isEmpty());
  return menu;
}

// Opens web and mail links with the desktop's handler. Other schemes, such as file, and relative
// links, which have no scheme, return false and open nothing.
bool MarkdownTextView::openLink(const QUrl& url) {
  const QString scheme = url.scheme().toLower();
  if (scheme != QLatin1String("http") && scheme != QLatin1String("https") && scheme != QLatin1String("mailto")) {
    return false;
  }
  return QDesktopServices::openUrl(url);
}

// Whatever the type and URL, the answer is an empty variant, so nothing is fetched from here.
QVariant MarkdownTextView::loadResource(int, const QUrl&) { return {}; }

void MarkdownTextView::updateScrollBars() {
  // Documents arrive laid out, so their size costs nothing here.
  const QSizeF size = document_->documentLayout()->documentSize();
  const QSize area = viewport()->size();
  // A document 1000 high in an area 400 high scrolls from 0 to 600. One that fits gets a maximum
  // of 0, which keyPressEvent() relies on. Rounding up keeps a last fraction of a pixel within
  // reach.
  verticalScrollBar()->setRange(0, std::max(0, int(std::ceil(size.height())) - area.height()));
  verticalScrollBar()->setPageStep(area.height());
  verticalScrollBar()->setSingleStep(20);
  horizontalScrollBar()->setRange(0, std::max(0, int(std::ceil(size.width())) - area.width()));
  horizontalScrollBar()->setPageStep(area.width());
  horizontalScrollBar()->setSingleStep(20);
}

void MarkdownTextView::resizeEvent(QResizeEvent* event) {
  QAbstractScrollArea::resizeEvent(event);
  updateScrollBars();
  const double width = layoutWidth();
  // A change of height alone emits nothing, so it causes no needless layout.
  if (width != lastLayoutWidth_) {
    lastLayoutWidth_ = width;
    Q_EMIT layoutWidthChanged(width);
  }
}

void MarkdownTextView::scrollContentsBy(int, int) { viewport()->update(); }

// With the vertical bar at 300, a point at y 20 in the viewport is at y 320 in the document.
QPointF MarkdownTextView::documentPoint(const QPointF& viewportPoint) const {
  return viewportPoint + QPointF(horizontalScrollBar()->value(), verticalScrollBar()->value());
}

// hitTest() gives -1 when it finds nothing, which becomes the start of the text.
int MarkdownTextView::positionAt(const QPointF& viewportPoint) const {
  return std::max(0, document_->documentLayout()->hitTest(documentPoint(viewportPoint), Qt::FuzzyHit));
}

QString MarkdownTextView::anchorAt(const QPointF& viewportPoint) const {
  return document_->documentLayout()->anchorAt(documentPoint(viewportPoint));
}

void MarkdownTextView::paintEvent(QPaintEvent* event) {
  if (!shownDocument_) {
    // Leaves just the background rather than show lines broken for another width. Once a document
    // was shown, this check is skipped, so a later resize keeps the old layout on screen until the
    // new one comes.
    if (!isLaidOutAtLayoutWidth()) return;
    shownDocument_ = true;
  }
  QPainter painter(viewport());
  const QPointF offset(horizontalScrollBar()->value(), verticalScrollBar()->value());
  painter.translate(-offset);
  const QRectF visible = QRectF(event->rect()).translated(offset);
  QColor bar = ThemeColors::resolve(Theme::palette().gutterTextColor, parentWidget() ? parentWidget() : this);
  // Painted before the text, or the panels would cover it.
  MarkdownDecorations::paint(painter, *document_, visible, scale_, bar);
  QAbstractTextDocumentLayout::PaintContext context;
  context.clip = visible;
  context.palette = palette();
  // Draws no caret.
  context.cursorPosition = -1;
  if (cursor_.hasSelection()) {
    QAbstractTextDocumentLayout::Selection selection;
    selection.cursor = cursor_;
    const QPalette::ColorGroup group = hasFocus() ? QPalette::Active : QPalette::Inactive;
    selection.format.setBackground(palette().brush(group, QPalette::Highlight));
    selection.format.setForeground(palette().brush(group, QPalette::HighlightedText));
    context.selections.append(selection);
  }
  document_->documentLayout()->draw(&painter, context);
}

void MarkdownTextView::mousePressEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton) return QAbstractScrollArea::mousePressEvent(event);
  const bool extends = event->modifiers() & Qt::ShiftModifier;
  QTextCursor cursor = cursor_;
  // With Shift the old anchor stays: an anchor at 10 and a press at 25 select 10 to 25. Without it
  // the selection collapses to the pressed position, where a drag then starts.
  cursor.setPosition(positionAt(event->position()), extends ? QTextCursor::KeepAnchor : QTextCursor::MoveAnchor);
  select(cursor, extends);
  pressedAnchor_ = anchorAt(event->position());
  selecting_ = true;
}

void MarkdownTextView::mouseMoveEvent(QMouseEvent* event) {
  const QString anchor = anchorAt(event->position());
  viewport()->setCursor(anchor.isEmpty() ? Qt::IBeamCursor : Qt::PointingHandCursor);
  // The press may have been in another view of the group, which was hidden meanwhile.
  if (group_ && (event->buttons() & Qt::LeftButton)) {
    // Once the drag reaches another position it is a selection, so the release must not open the
    // link. This is compared before the group handles the drag, which may move the cursor.
    if (positionAt(event->position()) != cursor_.position()) pressedAnchor_.clear();
    return group_->dragged(event->globalPosition().toPoint());
  }
  if (!selecting_ || !(event->buttons() & Qt::LeftButton)) return;
  const int position = positionAt(event->position());
  // Small movements within one position change nothing, so a slightly unsteady click still opens
  // its link.
  if (position != cursor_.position()) {
    cursor_.setPosition(position, QTextCursor::KeepAnchor);
    pressedAnchor_.clear();
    viewport()->update();
  }
}

void MarkdownTextView::mouseReleaseEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton) return QAbstractScrollArea::mouseReleaseEvent(event);
  selecting_ = false;
  if (group_) group_->released();
  const QString anchor = anchorAt(event->position());
  // A click counts when press and release are on the same link target and nothing is selected, so
  // Shift-clicking to extend a selection opens nothing.
  if (!pressedAnchor_.isEmpty() && anchor == pressedAnchor_ && !cursor_.hasSelection()) {
    Q_EMIT anchorClicked(QUrl(anchor));
  }
  pressedAnchor_.clear();
}

// Selects the word under the pointer. It leaves pressedAnchor_ empty, as the first click's release
// did, so the second release does not open a link again.
void MarkdownTextView::mouseDoubleClickEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton) return QAbstractScrollArea::mouseDoubleClickEvent(event);
  QTextCursor word = cursor_;
  word.setPosition(positionAt(event->position()));
  word.select(QTextCursor::WordUnderCursor);
  select(word, false);
}

namespace {

// Keys that only scroll the text.
bool scrolls(QKeyEvent* event) {
  return event == QKeySequence::MoveToStartOfDocument || event == QKeySequence::MoveToEndOfDocument ||
         event == QKeySequence::MoveToPreviousPage || event == QKeySequence::MoveToNextPage ||
         ((event->key() == Qt::Key_Up || event->key() == Qt::Key_Down) && event->modifiers() == Qt::NoModifier);
}

}  // namespace

// The test for a text without scrolling comes before the scrolling keys: ignoring the event passes
// it on to the parent. Page and arrow keys that do scroll here are left to the base class.
void MarkdownTextView::keyPressEvent(QKeyEvent* event) {
  if (event == QKeySequence::Copy) {
    copy();
  } else if (event == QKeySequence::SelectAll) {
    selectAll();
  } else if (scrolls(event) && verticalScrollBar()->maximum() == 0) {
    // A text as tall as it is shown (a piece of a reply in the chat) has nothing to scroll: the
    // view it sits in scrolls instead.
    event->ignore();
  } else if (event == QKeySequence::MoveToStartOfDocument) {
    verticalScrollBar()->setValue(0);
  } else if (event == QKeySequence::MoveToEndOfDocument) {
    verticalScrollBar()->setValue(verticalScrollBar()->maximum());
  } else {
    QAbstractScrollArea::keyPressEvent(event);
  }
}

void MarkdownTextView::contextMenuEvent(QContextMenuEvent* event) {
  QMenu* menu = createStandardContextMenu();
  // popup() returns at once, so the menu has to outlive this call. Without this attribute each
  // closed menu would stay around as long as the view.
  menu->setAttribute(Qt::WA_DeleteOnClose);
  menu->popup(event->globalPos());
}

}  // namespace quarn
