#pragma once
// One reply of the assistant in the chat panel. Its Markdown is cut into pieces that later text
// cannot change (MarkdownPieces), each drawn once in a MarkdownView of its own, and only the open
// tail is drawn again as the reply grows. Text is handed over as it arrives, which costs what it
// adds; drawing happens in steps of a bounded size that the panel runs once a frame, so a reply of
// any length never keeps the interface thread from its events for longer than one step.
#include <QWidget>
#include <cstdint>
#include <deque>
#include <string>
#include <string_view>
#include <vector>

#include "Markdown/MarkdownPieces.h"

class QVBoxLayout;

namespace quarn {

class MarkdownView;

class ChatReplyView final : public QWidget {
  Q_OBJECT

 public:
  explicit ChatReplyView(QWidget* parent = nullptr, size_t pieceBytes = MarkdownPieces::kPieceBytes);

  // Text added at the end of the reply, drawn by later steps.
  void append(std::string_view text);
  // Draws sealed pieces in order, then the tail, until `budgetBytes` of Markdown were parsed and
  // laid out (always at least one piece). True while something still waits to be drawn.
  bool drawStep(int64_t budgetBytes);
  bool hasWaitingWork() const { return !waiting_.empty() || tailChanged_; }
  // Bytes of Markdown parsed and laid out so far; the tail counts again each time it is drawn.
  int64_t drawnBytes() const { return drawnBytes_; }

  // What the pieces show, one after another.
  QString plainText() const;
  // The views of the pieces drawn so far, the tail's last while it has text.
  std::vector<MarkdownView*> pieceViews() const;

 private:
  MarkdownView* makePieceView();
  static void draw(MarkdownView& view, const std::string& markdown);

  MarkdownPieces pieces_;
  std::deque<std::string> waiting_;
  QVBoxLayout* stack_ = nullptr;
  std::vector<MarkdownView*> sealedViews_;
  MarkdownView* tailView_ = nullptr;
  bool tailChanged_ = false;
  int64_t drawnBytes_ = 0;
};

}  // namespace quarn
