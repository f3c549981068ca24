#include "ui/AI/ChatReplyView.h"

#include <QTextDocument>
#include <QVBoxLayout>

#include "Markdown/MarkdownParser.h"
#include "ui/Markdown/MarkdownTextView.h"
#include "ui/Markdown/MarkdownView.h"

namespace quarn {

ChatReplyView::ChatReplyView(QWidget* parent, size_t pieceBytes) : QWidget(parent), pieces_(pieceBytes) {
  stack_ = new QVBoxLayout(this);
  stack_->setContentsMargins(0, 0, 0, 0);
  stack_->setSpacing(0);
  tailView_ = makePieceView();
  tailView_->hide();
  stack_->addWidget(tailView_);
}

MarkdownView* ChatReplyView::makePieceView() {
  auto* view = new MarkdownView(this);
  // As tall as its text: the transcript scrolls, not each piece.
  view->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
  return view;
}

void ChatReplyView::draw(MarkdownView& view, const std::string& markdown) {
  view.render(MarkdownParser::parseBlocks(MarkdownParser::splitLines(markdown)));
}

void ChatReplyView::append(std::string_view text) {
  if (text.empty()) return;
  pieces_.append(text);
  for (std::string& piece : pieces_.takeSealed()) waiting_.push_back(std::move(piece));
  tailChanged_ = true;
}

bool ChatReplyView::drawStep(int64_t budgetBytes) {
  int64_t spent = 0;
  while (!waiting_.empty() && (spent == 0 || spent < budgetBytes)) {
    const std::string piece = std::move(waiting_.front());
    waiting_.pop_front();
    MarkdownView* view = makePieceView();
    draw(*view, piece);
    stack_->insertWidget(int(sealedViews_.size()), view);
    sealedViews_.push_back(view);
    spent += int64_t(piece.size());
  }
  const std::string& tail = pieces_.tail();
  if (waiting_.empty() && tailChanged_ && (spent == 0 || spent + int64_t(tail.size()) <= budgetBytes)) {
    tailChanged_ = false;
    if (tail.empty()) {
      tailView_->hide();
    } else {
      draw(*tailView_, tail);
      tailView_->show();
      spent += int64_t(tail.size());
    }
  } else if (spent > 0) {
    // The tail drawn before began with what the new pieces show.
    tailView_->hide();
  }
  drawnBytes_ += spent;
  return hasWaitingWork();
}

QString ChatReplyView::plainText() const {
  // Each piece's text ends with its last block's line feed, as the whole reply's blocks do.
  QString text;
  for (MarkdownView* view : pieceViews()) text += view->textView()->document()->toPlainText();
  return text;
}

std::vector<MarkdownView*> ChatReplyView::pieceViews() const {
  std::vector<MarkdownView*> views = sealedViews_;
  if (!tailView_->isHidden()) views.push_back(tailView_);
  return views;
}

}  // namespace quarn
