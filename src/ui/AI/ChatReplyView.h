#pragma once
// One reply of the assistant in the chat panel. Its Markdown is cut into pieces that later text
// cannot change (MarkdownPieces), each parsed and laid out once, on a worker, into a MarkdownView of
// its own; only the open tail is drawn again as the reply grows. The reply is a row of no height in
// the transcript, standing for the turn, and its pieces are the rows after it: the transcript shows
// only those near its view, so a reply may be longer than any widget may be tall. Text is handed
// over as it arrives, which costs what it adds. A step (the panel runs one a frame) hands out what
// waits: a few pieces at a time, each shown once it and the pieces before it are back, then the
// tail once every piece is out. A short tail is drawn at once on the interface thread, a long one on a
// worker. So what the interface thread does for a reply of any length is bounded per step and per
// piece that comes back, and the text is laid out once plus the tail once per step.
//
// The pieces do not show: every block is shown whole (a piece is small enough to be laid out as a
// whole), the pieces stand edge to edge spaced as the blocks of one text, a paragraph or code block
// cut in two reads as one (MarkdownView::setJoins), and the reply has one selection across its
// pieces: a drag runs from one into the next (scrolling the transcript at its edges), Select All
// takes the whole reply and a copy holds its text as one rendering of the whole reply shows it.
#include <QPointer>
#include <QWidget>
#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "Markdown/MarkdownPieces.h"
#include "Markdown/MarkdownRenderPolicy.h"
#include "ui/Markdown/MarkdownAttributedBuilder.h"
#include "ui/Markdown/MarkdownTextView.h"

class QTimer;

namespace quarn {

class ChatTranscriptView;
class MarkdownView;

class ChatReplyView final : public QWidget, private MarkdownTextView::Group {
  Q_OBJECT

 public:
  // Pieces handed out and not shown yet, at most; they wait on the Markdown workers.
  static constexpr size_t kPiecesOut = 4;
  // A tail up to this long is drawn on the interface thread, at once.
  static constexpr size_t kTailDrawnHereBytes = 4 * 1024;
  // A selection up to this many characters is copied at once; a longer one is put together on a
  // worker and reaches the clipboard when it is ready.
  static constexpr int64_t kCopiedHereCharacters = int64_t(1) << 20;
  // What a piece may show: all of it. Pieces are bounded in size, so no block needs cutting.
  static MarkdownRenderPolicy wholePiecePolicy();

  // A child of the transcript's rows, as its pieces are; it goes into the transcript before text
  // comes.
  explicit ChatReplyView(ChatTranscriptView* transcript, size_t pieceBytes = MarkdownPieces::kPieceBytes);
  ~ChatReplyView() override;

  QSize sizeHint() const override { return {0, 0}; }

  // Text added at the end of the reply, drawn by later steps.
  void append(std::string_view text);
  // Hands out sealed pieces while fewer than kPiecesOut are out, then the tail once every piece is
  // out and the tail drawn before is back. True while a later step will have something to do.
  bool drawStep();
  // Whether a step now would hand something out.
  bool needsStep() const;
  // Whether some text is not shown yet (waiting, out on a worker, or a changed tail).
  bool hasWaitingWork() const;
  // Bytes of Markdown handed out to be parsed and laid out so far; the tail counts each time.
  int64_t drawnBytes() const { return drawnBytes_; }
  // Steps run so far.
  int64_t steps() const { return steps_; }

  // What the shown pieces show, as one text (a line cut between two pieces is one line here).
  QString plainText() const;
  // The views of the pieces shown (rows of the transcript), the tail's last while it shows.
  std::vector<MarkdownView*> pieceViews() const;

  // The reply's selection: the part of it each piece shows, and what a copy of it holds.
  bool hasSelection() const { return canCopy(); }
  QString selectedText() const;
  void selectAll() override;
  void copy() const override;
  void clearSelection();

 Q_SIGNALS:
  // A piece or the tail came back and a step now has something to hand out.
  void stepWanted();
  // The user began a selection in this reply (other replies drop theirs).
  void selectionStarted();

 private:
  struct SelectionEnd {
    QPointer<MarkdownView> view;
    int position = 0;
  };
  // A piece's part of the selection: the piece's text, raw (QTextDocument::toRawText, with the
  // builder's marks of what it put in and what the text holds) unless already `plain`, and where
  // the part lies in it. A line cut between this piece and the next, which the selection goes on
  // into, is one line, and so is a table's row end there.
  struct CopiedPart {
    QString text;
    MarkdownAttributedBuilder::CopyMarks marks;
    int from = 0;
    int to = 0;
    bool plain = false;
    bool joinsNext = false;
  };
  std::vector<CopiedPart> copiedParts() const;
  // What a copy of the parts holds; any thread.
  static QString joined(const std::vector<CopiedPart>& parts);

  MarkdownView* makePieceView(bool startsText);
  void handOutPieces();
  void drawTail();
  // Shows the pieces that are back and follow the shown ones, and the tail when it follows them.
  void showReady();
  void tailShown();
  // Puts the tail into the transcript after the shown pieces, or takes it out.
  void showTail(bool shown);
  // The transcript's index of the first row after this one.
  std::optional<size_t> firstPieceRow() const;

  // The shown views in order: the shown pieces, then the tail while it shows.
  size_t shownCount() const { return shown_ + (tailInTranscript_ ? 1 : 0); }
  MarkdownView* shownAt(size_t k) const;
  std::optional<size_t> shownIndexOf(const MarkdownView* view) const;
  // How the text goes on from the shown view k to the next.
  MarkdownPieces::Seam seamAfter(size_t k) const;
  bool joinsAfter(size_t k) const;
  // The text of the shown view k and the next have one line end between them where each has one:
  // a line cut inside itself, or the end of a table's row and the beginning of the next.
  bool oneLineEndAfter(size_t k) const;
  // Tells the shown views around k which of their blocks go on into their neighbours.
  void refreshJoins(size_t k);

  // MarkdownTextView::Group
  void selected(MarkdownTextView& view, const QTextCursor& cursor, bool extends) override;
  void dragged(const QPoint& globalPoint) override;
  void released() override;
  bool canCopy() const override;
  // Gives every shown view its part of the selection.
  void applySelection();
  // Where the selection ends for a point on the screen: in the piece under it, or at the end of
  // the reply nearest to it.
  std::optional<SelectionEnd> endAt(const QPoint& globalPoint) const;
  // While a drag is beyond the transcript's top or bottom, the transcript scrolls towards it.
  void scrollTowardsDrag();

  ChatTranscriptView* transcript_;
  MarkdownPieces pieces_;
  std::deque<MarkdownPieces::Piece> waiting_;
  // Every piece handed out, in order, and how the text goes on after it; the first shown_ are rows
  // of the transcript. The views are the transcript's children and this reply's to delete.
  std::vector<QPointer<MarkdownView>> pieceViews_;
  std::vector<MarkdownPieces::Seam> seams_;
  size_t shown_ = 0;
  QPointer<MarkdownView> tailView_;
  bool tailInTranscript_ = false;
  // The tail changed since it was last handed out.
  bool tailChanged_ = false;
  // The tail is out on a worker.
  bool tailOut_ = false;
  // How many pieces the text of the tail handed out last follows, and the one in the tail view;
  // none for an empty tail.
  std::optional<size_t> tailAsked_;
  std::optional<size_t> tailFollows_;
  int64_t drawnBytes_ = 0;
  int64_t steps_ = 0;

  std::optional<SelectionEnd> anchor_;
  std::optional<SelectionEnd> focus_;
  // Some view shows a part of a selection.
  bool selectionShown_ = false;
  bool dragging_ = false;
  QPoint dragPoint_;
  QTimer* dragScroll_ = nullptr;
  // Counts copies: a copy put together on a worker reaches the clipboard only while it is the last.
  mutable uint64_t copies_ = 0;
};

}  // namespace quarn
