#include "ui/AI/ChatReplyView.h"

#include <QTextDocument>
#include <QVBoxLayout>

#include "Markdown/MarkdownParser.h"
#include "ui/Markdown/MarkdownTextView.h"
#include "ui/Markdown/MarkdownView.h"

namespace quarn {

namespace {

// Only what a view of the default policy shows is parsed into runs.
MarkdownReading parsed(const std::string& markdown) {
  return MarkdownParser::parseBlocks(MarkdownParser::splitLines(markdown), MarkdownRenderPolicy());
}

}  // namespace

ChatReplyView::ChatReplyView(QWidget* parent, size_t pieceBytes) : QWidget(parent), pieces_(pieceBytes) {
  stack_ = new QVBoxLayout(this);
  stack_->setContentsMargins(0, 0, 0, 0);
  stack_->setSpacing(0);
  // The view grows before its pieces are placed, so a piece added never squeezes the others.
  stack_->setSizeConstraint(QLayout::SetMinimumSize);
  tailView_ = makePieceView();
  tailView_->hide();
  stack_->addWidget(tailView_);
  connect(tailView_, &MarkdownView::documentShown, this, &ChatReplyView::tailShown);
}

MarkdownView* ChatReplyView::makePieceView() {
  auto* view = new MarkdownView(this);
  // As tall as its text: the transcript scrolls, not each piece. Without scroll bars the text is
  // laid out at the view's width, so measuring its height needs no layout of its own.
  view->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
  view->textView()->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  view->textView()->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  fitWidth(*view);
  return view;
}

void ChatReplyView::fitWidth(MarkdownView& view) const {
  // A hidden view is not laid out by the stack: it is given the width it will be shown at, so
  // that its text is laid out for that width, once.
  if (view.width() == width()) return;
  view.resize(width(), view.height());
  view.layout()->activate();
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
    tailView_->hide();
    return;
  }
  drawnBytes_ += int64_t(tail.size());
  tailOut_ = true;
  fitWidth(*tailView_);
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
  if (!tailView_->isHidden()) Q_EMIT shownChanged();
  if (needsStep()) Q_EMIT stepWanted();
}

void ChatReplyView::showReady() {
  const size_t before = shown_;
  while (shown_ < pieceViews_.size() && !pieceViews_[shown_]->isRendering()) {
    MarkdownView* view = pieceViews_[shown_];
    stack_->insertWidget(int(shown_), view);
    view->show();
    ++shown_;
  }
  // The tail shows only right after the pieces its text follows: earlier it would leave a gap,
  // later it would repeat what they show.
  tailView_->setVisible(tailFollows_ == shown_);
  if (shown_ != before) Q_EMIT shownChanged();
}

QString ChatReplyView::plainText() const {
  // Each piece's text ends with its last block's line feed, as the whole reply's blocks do.
  QString text;
  for (MarkdownView* view : pieceViews()) text += view->textView()->document()->toPlainText();
  return text;
}

std::vector<MarkdownView*> ChatReplyView::pieceViews() const {
  std::vector<MarkdownView*> views(pieceViews_.begin(), pieceViews_.begin() + ptrdiff_t(shown_));
  if (!tailView_->isHidden()) views.push_back(tailView_);
  return views;
}

}  // namespace quarn
