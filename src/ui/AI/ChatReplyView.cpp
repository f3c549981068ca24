#include "ui/AI/ChatReplyView.h"

#include <QTextDocument>

#include "Markdown/MarkdownParser.h"
#include "ui/AI/ChatTranscriptView.h"
#include "ui/Markdown/MarkdownTextView.h"
#include "ui/Markdown/MarkdownView.h"

namespace quarn {

namespace {

// Only what a view of the default policy shows is parsed into runs.
MarkdownReading parsed(const std::string& markdown) {
  return MarkdownParser::parseBlocks(MarkdownParser::splitLines(markdown), MarkdownRenderPolicy());
}

}  // namespace

ChatReplyView::ChatReplyView(ChatTranscriptView* transcript, size_t pieceBytes)
    : QWidget(transcript->rowHost()), transcript_(transcript), pieces_(pieceBytes) {
  tailView_ = makePieceView();
  connect(tailView_, &MarkdownView::documentShown, this, &ChatReplyView::tailShown);
}

ChatReplyView::~ChatReplyView() {
  // The views leave the transcript as they go.
  for (const QPointer<MarkdownView>& view : pieceViews_) delete view.data();
  delete tailView_.data();
}

MarkdownView* ChatReplyView::makePieceView() {
  auto* view = new MarkdownView(transcript_->rowHost());
  view->hide();
  // As tall as its text: the transcript scrolls, not each piece. Without scroll bars the text is
  // laid out at the view's width, so measuring its height needs no layout of its own.
  view->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
  view->textView()->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  view->textView()->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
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
  for (std::string& piece : pieces_.takeSealed()) waiting_.push_back(std::move(piece));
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
    MarkdownView* view = makePieceView();
    connect(view, &MarkdownView::documentShown, this, [this] {
      showReady();
      handOutPieces();
      if (needsStep()) Q_EMIT stepWanted();
    });
    drawnBytes_ += int64_t(waiting_.front().size());
    view->renderInBackground([piece = std::move(waiting_.front())] { return parsed(piece); });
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
  if (tail.size() <= kTailDrawnHereBytes && shown_ == pieceViews_.size()) {
    // Shown at once (tailShown runs before render returns).
    tailView_->render(parsed(tail));
  } else {
    tailView_->renderInBackground([tail] { return parsed(tail); });
  }
}

void ChatReplyView::tailShown() {
  // The tail view only ever shows the text asked for last (or, drawn again in a new theme, text
  // that was since left empty: then it stays hidden).
  tailOut_ = false;
  tailFollows_ = tailAsked_;
  showReady();
  if (needsStep()) Q_EMIT stepWanted();
}

void ChatReplyView::showReady() {
  const std::optional<size_t> first = firstPieceRow();
  while (first && shown_ < pieceViews_.size() && !pieceViews_[shown_]->isRendering()) {
    transcript_->insertRow(*first + shown_, pieceViews_[shown_], false);
    ++shown_;
  }
  // The tail shows only right after the pieces its text follows: earlier it would leave a gap,
  // later it would repeat what they show.
  showTail(tailFollows_ == shown_);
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
  } else {
    transcript_->removeRow(tailView_);
  }
}

QString ChatReplyView::plainText() const {
  // Each piece's text ends with its last block's line feed, as the whole reply's blocks do.
  QString text;
  for (MarkdownView* view : pieceViews()) text += view->textView()->document()->toPlainText();
  return text;
}

std::vector<MarkdownView*> ChatReplyView::pieceViews() const {
  std::vector<MarkdownView*> views(pieceViews_.begin(), pieceViews_.begin() + ptrdiff_t(shown_));
  if (tailInTranscript_) views.push_back(tailView_);
  return views;
}

}  // namespace quarn
