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
#include <QPointer>
#include <QWidget>
#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "Markdown/MarkdownPieces.h"

namespace quarn {

class ChatTranscriptView;
class MarkdownView;

class ChatReplyView final : public QWidget {
  Q_OBJECT

 public:
  // Pieces handed out and not shown yet, at most; they wait on the Markdown workers.
  static constexpr size_t kPiecesOut = 4;
  // A tail up to this long is drawn on the interface thread, at once.
  static constexpr size_t kTailDrawnHereBytes = 4 * 1024;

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

  // What the shown pieces show, one after another.
  QString plainText() const;
  // The views of the pieces shown (rows of the transcript), the tail's last while it shows.
  std::vector<MarkdownView*> pieceViews() const;

 Q_SIGNALS:
  // A piece or the tail came back and a step now has something to hand out.
  void stepWanted();

 private:
  MarkdownView* makePieceView();
  void handOutPieces();
  void drawTail();
  // Shows the pieces that are back and follow the shown ones, and the tail when it follows them.
  void showReady();
  void tailShown();
  // Puts the tail into the transcript after the shown pieces, or takes it out.
  void showTail(bool shown);
  // The transcript's index of the first row after this one.
  std::optional<size_t> firstPieceRow() const;

  ChatTranscriptView* transcript_;
  MarkdownPieces pieces_;
  std::deque<std::string> waiting_;
  // Every piece handed out, in order; the first shown_ are rows of the transcript. The views are
  // the transcript's children and this reply's to delete.
  std::vector<QPointer<MarkdownView>> pieceViews_;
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
};

}  // namespace quarn
