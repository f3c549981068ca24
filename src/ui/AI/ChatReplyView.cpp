#include "ui/AI/ChatReplyView.h"

#include <QApplication>
#include <QClipboard>
#include <QTextDocument>
#include <QTimer>
#include <algorithm>

#include "Markdown/MarkdownParser.h"
#include "platform/Dispatch.h"
#include "ui/AI/ChatTranscriptView.h"
#include "ui/Markdown/MarkdownAttributedBuilder.h"
#include "ui/Markdown/MarkdownView.h"

namespace quarn {

namespace {

// Far past any piece, and far from overflowing where the builder adds to it.
constexpr int64_t kUnbounded = int64_t(1) << 40;

// A piece's blocks; after a cut inside a table, without the header it repeats.
MarkdownReading parsed(const std::string& markdown, MarkdownPieces::Seam before) {
  MarkdownReading reading =
      MarkdownParser::parseBlocks(MarkdownParser::splitLines(markdown), ChatReplyView::wholePiecePolicy());
  MarkdownPieces::continuesTable(reading.blocks, before);
  return reading;
}

// The last position of a document's text (before the end of its last block).
int endOf(const QTextDocument& document) { return std::max(document.characterCount() - 1, 0); }

// A drag past the transcript's edge scrolls it this often, by as many pixels as the pointer is past it.
constexpr int kDragScrollTickMs = 40;

}  // namespace

MarkdownRenderPolicy ChatReplyView::wholePiecePolicy() {
  MarkdownRenderPolicy policy;
  policy.maxReadingBytes = kUnbounded;
  policy.maxRenderedBlocks = kUnbounded;
  policy.maxBlockChars = kUnbounded;
  return policy;
}

ChatReplyView::ChatReplyView(ChatTranscriptView* transcript, size_t pieceBytes)
    : QWidget(transcript->rowHost()), transcript_(transcript), pieces_(pieceBytes) {
  tailView_ = makePieceView(true);
  connect(tailView_, &MarkdownView::documentShown, this, &ChatReplyView::tailShown);
  dragScroll_ = new QTimer(this);
  dragScroll_->setInterval(kDragScrollTickMs);
  connect(dragScroll_, &QTimer::timeout, this, &ChatReplyView::scrollTowardsDrag);
}

ChatReplyView::~ChatReplyView() {
  // The views leave the transcript as they go.
  for (const QPointer<MarkdownView>& view : pieceViews_) delete view.data();
  delete tailView_.data();
}

MarkdownView* ChatReplyView::makePieceView(bool startsText) {
  auto* view = new MarkdownView(transcript_->rowHost());
  view->hide();
  // As tall as its text: the transcript scrolls, not each piece. Without scroll bars the text is
  // laid out at the view's width, so measuring its height needs no layout of its own.
  view->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
  view->setPiece(startsText);
  view->policy = wholePiecePolicy();
  view->textView()->setGroup(this);
  // Laid out on a worker at the width it will be shown at.
  transcript_->fitRow(view);
  return view;
}

std::optional<size_t> ChatReplyView::firstPieceRow() const {
  std::optional<size_t> row = transcript_->indexOf(this);
  return row ? std::optional(*row + 1) : std::nullopt;
}

void ChatReplyView::append(std::string_view text) {
  if (text.empty()) return;
  pieces_.append(text);
  for (MarkdownPieces::Piece& piece : pieces_.takeSealed()) waiting_.push_back(std::move(piece));
  tailChanged_ = true;
}

bool ChatReplyView::needsStep() const {
  return (!waiting_.empty() && pieceViews_.size() - shown_ < kPiecesOut) ||
         (waiting_.empty() && tailChanged_ && !tailOut_);
}

bool ChatReplyView::hasWaitingWork() const {
  return !waiting_.empty() || shown_ < pieceViews_.size() || tailChanged_ || tailOut_;
}

bool ChatReplyView::drawStep() {
  ++steps_;
  handOutPieces();
  if (waiting_.empty() && tailChanged_ && !tailOut_) drawTail();
  return needsStep();
}

void ChatReplyView::handOutPieces() {
  while (!waiting_.empty() && pieceViews_.size() - shown_ < kPiecesOut) {
    MarkdownView* view = makePieceView(pieceViews_.empty());
    connect(view, &MarkdownView::documentShown, this, [this] {
      showReady();
      handOutPieces();
      if (needsStep()) Q_EMIT stepWanted();
    });
    MarkdownPieces::Piece& piece = waiting_.front();
    drawnBytes_ += int64_t(piece.markdown.size());
    const MarkdownPieces::Seam before = seams_.empty() ? MarkdownPieces::Seam{} : seams_.back();
    view->renderInBackground([markdown = std::move(piece.markdown), before] { return parsed(markdown, before); });
    seams_.push_back(piece.seam);
    waiting_.pop_front();
    pieceViews_.push_back(view);
  }
}

void ChatReplyView::drawTail() {
  tailChanged_ = false;
  const std::string& tail = pieces_.tail();
  tailAsked_ = tail.empty() ? std::nullopt : std::optional(pieceViews_.size());
  if (tail.empty()) {
    tailFollows_.reset();
    showTail(false);
    return;
  }
  drawnBytes_ += int64_t(tail.size());
  tailOut_ = true;
  transcript_->fitRow(tailView_);
  // The tail starts the reply until a piece is sealed before it.
  tailView_->setPiece(pieceViews_.empty());
  const MarkdownPieces::Seam before = seams_.empty() ? MarkdownPieces::Seam{} : seams_.back();
  if (tail.size() <= kTailDrawnHereBytes && shown_ == pieceViews_.size()) {
    // Shown at once (tailShown runs before render returns).
    tailView_->render(parsed(tail, before));
  } else {
    tailView_->renderInBackground([tail, before] { return parsed(tail, before); });
  }
}

void ChatReplyView::tailShown() {
  // The tail view only ever shows the text asked for last (or, drawn again in a new theme, text
  // that was since left empty: then it stays hidden).
  tailOut_ = false;
  tailFollows_ = tailAsked_;
  showReady();
  // Its text changed, and with it whether it goes on from the last piece.
  if (tailInTranscript_) refreshJoins(shown_);
  // A new document shows no selection: the reply's is given to it again.
  applySelection();
  if (needsStep()) Q_EMIT stepWanted();
}

void ChatReplyView::showReady() {
  const std::optional<size_t> first = firstPieceRow();
  while (first && shown_ < pieceViews_.size() && !pieceViews_[shown_]->isRendering()) {
    transcript_->insertRow(*first + shown_, pieceViews_[shown_], false);
    ++shown_;
    refreshJoins(shown_ - 1);
  }
  // The tail shows only right after the pieces its text follows: earlier it would leave a gap,
  // later it would repeat what they show.
  showTail(tailFollows_ == shown_);
  // A piece laid out again (a new width or theme) shows no selection until given it again.
  applySelection();
}

void ChatReplyView::showTail(bool shown) {
  if (shown == tailInTranscript_) {
    // Its text may have changed, and its height with it.
    if (shown) transcript_->rowChanged(tailView_);
    return;
  }
  const std::optional<size_t> first = firstPieceRow();
  if (shown && !first) return;
  tailInTranscript_ = shown;
  if (shown) {
    transcript_->insertRow(*first + shown_, tailView_, false);
    refreshJoins(shown_);
  } else {
    transcript_->removeRow(tailView_);
    tailView_->setJoins(false, false);
    if (shown_ > 0) refreshJoins(shown_ - 1);
  }
}

MarkdownView* ChatReplyView::shownAt(size_t k) const { return k < shown_ ? pieceViews_[k].data() : tailView_.data(); }

std::optional<size_t> ChatReplyView::shownIndexOf(const MarkdownView* view) const {
  for (size_t k = 0; k < shownCount(); ++k) {
    if (shownAt(k) == view) return k;
  }
  return std::nullopt;
}

MarkdownPieces::Seam ChatReplyView::seamAfter(size_t k) const {
  // The tail follows the last piece shown, and nothing follows the tail.
  return k < shown_ ? seams_[k] : MarkdownPieces::Seam{};
}

bool ChatReplyView::joinsAfter(size_t k) const {
  if (k + 1 >= shownCount()) return false;
  const std::shared_ptr<const MarkdownReading> before = shownAt(k)->blocks();
  const std::shared_ptr<const MarkdownReading> after = shownAt(k + 1)->blocks();
  return before && after && MarkdownPieces::joins(before->blocks, after->blocks, seamAfter(k));
}

void ChatReplyView::refreshJoins(size_t k) {
  const size_t from = k > 0 ? k - 1 : 0;
  for (size_t j = from; j <= k + 1 && j < shownCount(); ++j) {
    MarkdownView* view = shownAt(j);
    const bool above = j > 0 && joinsAfter(j - 1);
    const bool below = joinsAfter(j);
    if (above == view->joinsAbove() && below == view->joinsBelow()) continue;
    view->setJoins(above, below);
    transcript_->rowChanged(view);
  }
}

bool ChatReplyView::oneLineEndAfter(size_t k) const {
  const MarkdownPieces::Seam seam = seamAfter(k);
  return k + 1 < shownCount() && (seam.kind == MarkdownPieces::Seam::Kind::inLine || seam.inTable);
}

QString ChatReplyView::plainText() const {
  // Each piece's text ends with its last block's line feed, as the whole reply's blocks do; a line
  // cut between two pieces has none there, and a table cut between its rows ends its row once.
  QString text;
  for (size_t k = 0; k < shownCount(); ++k) {
    text += shownAt(k)->textView()->document()->toPlainText();
    if (oneLineEndAfter(k) && text.endsWith('\n')) text.chop(1);
  }
  return text;
}

std::vector<MarkdownView*> ChatReplyView::pieceViews() const {
  std::vector<MarkdownView*> views;
  views.reserve(shownCount());
  for (size_t k = 0; k < shownCount(); ++k) views.push_back(shownAt(k));
  return views;
}

void ChatReplyView::selected(MarkdownTextView& view, const QTextCursor& cursor, bool extends) {
  std::optional<size_t> at;
  for (size_t k = 0; k < shownCount() && !at; ++k) {
    if (shownAt(k)->textView() == &view) at = k;
  }
  if (!at) return;
  MarkdownView* piece = shownAt(*at);
  if (extends && anchor_ && anchor_->view && shownIndexOf(anchor_->view)) {
    focus_ = SelectionEnd{piece, cursor.position()};
  } else {
    anchor_ = SelectionEnd{piece, cursor.anchor()};
    focus_ = SelectionEnd{piece, cursor.position()};
    Q_EMIT selectionStarted();
  }
  dragging_ = true;
  applySelection();
}

void ChatReplyView::dragged(const QPoint& globalPoint) {
  if (!dragging_) return;
  dragPoint_ = globalPoint;
  if (std::optional<SelectionEnd> end = endAt(globalPoint)) {
    focus_ = std::move(end);
    applySelection();
  }
  const int y = transcript_->mapFromGlobal(globalPoint).y();
  if (y < 0 || y >= transcript_->height()) {
    if (!dragScroll_->isActive()) dragScroll_->start();
  } else {
    dragScroll_->stop();
  }
}

void ChatReplyView::released() {
  dragging_ = false;
  dragScroll_->stop();
}

void ChatReplyView::scrollTowardsDrag() {
  // A release the pieces never heard of (over something else) ends the drag too.
  if (!dragging_ || !(QGuiApplication::mouseButtons() & Qt::LeftButton)) return released();
  const int y = transcript_->mapFromGlobal(dragPoint_).y();
  const int beyond = y < 0 ? y : std::max(0, y - transcript_->height() + 1);
  if (beyond == 0) return dragScroll_->stop();
  transcript_->scrollBy(beyond);
  if (std::optional<SelectionEnd> end = endAt(dragPoint_)) {
    focus_ = std::move(end);
    applySelection();
  }
}

std::optional<ChatReplyView::SelectionEnd> ChatReplyView::endAt(const QPoint& globalPoint) const {
  if (shownCount() == 0) return std::nullopt;
  const QPoint inTranscript = transcript_->mapFromGlobal(globalPoint);
  const int y = std::clamp(inTranscript.y(), 0, std::max(0, transcript_->height() - 1));
  // The last placed piece whose top is at or above the point; the point is in it or below it.
  MarkdownView* under = nullptr;
  MarkdownView* firstPlaced = nullptr;
  for (size_t k = 0; k < shownCount(); ++k) {
    MarkdownView* view = shownAt(k);
    if (!view->isVisible()) continue;
    if (!firstPlaced) firstPlaced = view;
    if (view->mapTo(transcript_, QPoint(0, 0)).y() <= y) under = view;
  }
  if (!firstPlaced) {
    // None of the reply is in view: the point is past its end when its rows are above the view.
    const std::vector<QWidget*> placed = transcript_->placedRows();
    const std::optional<size_t> first = firstPieceRow();
    const std::optional<size_t> row = placed.empty() ? std::nullopt : transcript_->indexOf(placed.front());
    if (!first || !row || *row < *first) return SelectionEnd{shownAt(0), 0};
    MarkdownView* last = shownAt(shownCount() - 1);
    return SelectionEnd{last, endOf(*last->textView()->document())};
  }
  if (!under) return SelectionEnd{firstPlaced, 0};
  const QPoint inView = under->textView()->viewport()->mapFrom(transcript_, QPoint(inTranscript.x(), y));
  if (inView.y() >= under->textView()->viewport()->height()) {
    return SelectionEnd{under, endOf(*under->textView()->document())};
  }
  return SelectionEnd{under, under->textView()->positionAt(inView)};
}

void ChatReplyView::applySelection() {
  // The views from `first` to `last` show a part, the first from `firstPosition`, the last up to
  // `lastPosition`.
  bool any = false;
  size_t first = 0, last = 0;
  int firstPosition = 0, lastPosition = 0;
  if (anchor_ && focus_ && anchor_->view && focus_->view) {
    const std::optional<size_t> from = shownIndexOf(anchor_->view), to = shownIndexOf(focus_->view);
    if (from && to) {
      any = true;
      first = *from;
      last = *to;
      firstPosition = anchor_->position;
      lastPosition = focus_->position;
      if (last < first || (last == first && lastPosition < firstPosition)) {
        std::swap(first, last);
        std::swap(firstPosition, lastPosition);
      }
    }
  }
  if (!any) {
    // An end left the reply (the tail became pieces, say): nothing stays selected.
    anchor_.reset();
    focus_.reset();
    if (!selectionShown_) return;
  }
  selectionShown_ = any;
  for (size_t k = 0; k < shownCount(); ++k) {
    MarkdownTextView& view = *shownAt(k)->textView();
    const int end = endOf(*view.document());
    int start = 0, stop = 0;
    if (any && k >= first && k <= last) {
      start = k == first ? std::clamp(firstPosition, 0, end) : 0;
      stop = k == last ? std::clamp(lastPosition, 0, end) : end;
    }
    const QTextCursor current = view.textCursor();
    if (current.selectionStart() == start && current.selectionEnd() == stop &&
        (start != stop || !current.hasSelection())) {
      continue;
    }
    view.setSelection(start, stop);
  }
}

bool ChatReplyView::canCopy() const {
  for (size_t k = 0; k < shownCount(); ++k) {
    if (shownAt(k)->textView()->textCursor().hasSelection()) return true;
  }
  return false;
}

std::vector<ChatReplyView::CopiedPart> ChatReplyView::copiedParts() const {
  std::vector<CopiedPart> parts;
  for (size_t k = 0; k < shownCount(); ++k) {
    const MarkdownTextView& view = *shownAt(k)->textView();
    const QTextCursor cursor = view.textCursor();
    if (!cursor.hasSelection()) continue;
    const QTextDocument& document = *view.document();
    CopiedPart part;
    if (cursor.hasComplexSelection()) {
      // Cells of a table: few, read here.
      part.text = MarkdownAttributedBuilder::copiedText(document, cursor);
      part.to = int(part.text.size());
      part.plain = true;
    } else {
      const QVariant raw = document.property(MarkdownView::kPieceRawText);
      part.text = raw.isValid() ? raw.toString() : document.toRawText();
      part.marks = MarkdownAttributedBuilder::copyMarks(document);
      part.from = cursor.selectionStart();
      part.to = cursor.selectionEnd();
    }
    part.joinsNext = oneLineEndAfter(k) && shownAt(k + 1)->textView()->textCursor().hasSelection();
    parts.push_back(std::move(part));
  }
  return parts;
}

QString ChatReplyView::joined(const std::vector<CopiedPart>& parts) {
  int64_t size = 0;
  for (const CopiedPart& part : parts) size += part.to - part.from;
  QString text;
  text.reserve(qsizetype(size));
  for (const CopiedPart& part : parts) {
    if (part.plain) {
      text += part.text;
    } else {
      MarkdownAttributedBuilder::appendPlainText(text, part.text, part.marks, part.from, part.to);
    }
    // A line cut between two pieces is one line in the copy, a table's row ends once.
    if (part.joinsNext && text.endsWith('\n')) text.chop(1);
  }
  return text;
}

QString ChatReplyView::selectedText() const { return joined(copiedParts()); }

void ChatReplyView::selectAll() {
  if (shownCount() == 0) return;
  MarkdownView* last = shownAt(shownCount() - 1);
  anchor_ = SelectionEnd{shownAt(0), 0};
  focus_ = SelectionEnd{last, endOf(*last->textView()->document())};
  Q_EMIT selectionStarted();
  applySelection();
}

void ChatReplyView::copy() const {
  if (!canCopy()) return;
  std::vector<CopiedPart> parts = copiedParts();
  int64_t size = 0;
  for (const CopiedPart& part : parts) size += part.to - part.from;
  const uint64_t copy = ++copies_;
  if (size <= kCopiedHereCharacters) {
    QApplication::clipboard()->setText(joined(parts));
    return;
  }
  GlobalQueue::async([parts = std::move(parts), copy, self = QPointer<ChatReplyView>(const_cast<ChatReplyView*>(this))]() mutable {
    QString text = joined(parts);
    parts.clear();
    MainQueue::async([text = std::move(text), copy, self] {
      if (self && self->copies_ == copy) QApplication::clipboard()->setText(text);
    });
  });
}

void ChatReplyView::clearSelection() {
  anchor_.reset();
  focus_.reset();
  released();
  applySelection();
}

}  // namespace quarn
