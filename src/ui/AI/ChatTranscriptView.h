#pragma once
// The assistant's transcript: its rows (a label per user turn; per reply a row of no height that
// stands for the turn, then the views of its pieces) one under another, scrolled by a scroller of
// its own. Only the rows near the view are placed, shown and given the view's width, a viewport
// above and below; the others stay hidden at the height they had, so a transcript of any length
// costs what is near the view, and no widget is ever taller than a row. Where each row lies and
// where the view stands is kept by TranscriptLayout in 64-bit content coordinates: the scroller's
// range stands for that, scaled down when the transcript is taller than a scroller can count. The
// view follows the end until the user scrolls away from it, and keeps its row when rows above it
// change height (a new width lays rows out again only as they come near).
#include <QWidget>
#include <cstddef>
#include <optional>
#include <vector>

#include "AI/TranscriptLayout.h"

class QScrollBar;

namespace quarn {

class ChatTranscriptView final : public QWidget {
  Q_OBJECT

 public:
  static constexpr int kTurnSpacing = 12;
  static constexpr int kSideMargin = 12;
  static constexpr int kEndMargin = 10;
  // Pixels a line step or a notch of the wheel (per line it scrolls) moves.
  static constexpr int kLineStep = 20;

  explicit ChatTranscriptView(QWidget* parent = nullptr);
  ~ChatTranscriptView() override;

  // Rows are children of this widget; the transcript shows and hides them.
  QWidget* rowHost() const { return rowHost_; }
  // The width every row is laid out at: the room the scroller takes is kept free without it, so
  // that it coming or going lays nothing out again.
  int rowWidth() const;

  size_t rowCount() const { return rows_.size(); }
  std::optional<size_t> indexOf(const QWidget* row) const;
  // Puts the row at `at` (at most rowCount()), spaced from the row above when it starts a turn.
  // A row leaves the transcript when it is destroyed or removed.
  void insertRow(size_t at, QWidget* row, bool startsTurn);
  void removeRow(QWidget* row);
  // The row's height may have changed.
  void rowChanged(QWidget* row);
  // Gives the row the width rows are laid out at; a hidden row's text is laid out for it when
  // laid out next.
  void fitRow(QWidget* row) const;

  // Goes to the end and follows it.
  void scrollToEnd();
  // Moves the view by the pixels given (down when positive).
  void scrollBy(int64_t dy);
  bool followsEnd() const { return layout_.followsEnd(); }
  QScrollBar* verticalScrollBar() const { return scroller_; }
  // The rows placed now, top to bottom.
  std::vector<QWidget*> placedRows() const;
  const TranscriptLayout& layout() const { return layout_; }

 Q_SIGNALS:
  // Copy was pressed while the transcript, not a row, had the keyboard (the row that had it was
  // scrolled away).
  void copyRequested();

 protected:
  void resizeEvent(QResizeEvent* event) override;
  void wheelEvent(QWheelEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  struct Row {
    QWidget* widget;
    bool startsTurn;
  };

  int measure(QWidget* row) const;
  // Drops a row that is being destroyed or removed.
  void forget(QObject* row);
  // Places the rows near the view now, or soon (once for any number of changes).
  void place();
  void placeSoon();
  void syncScroller();
  void scrollerMoved(int action);
  int scrollerExtent() const;

  QWidget* rowHost_ = nullptr;
  QScrollBar* scroller_ = nullptr;
  std::vector<Row> rows_;
  TranscriptLayout layout_;
  // The rows placed, as they were placed last.
  std::vector<QWidget*> placed_;
  // The content coordinate a scroller step stands for.
  int64_t scrollerScale_ = 1;
  bool placing_ = false;
  bool placeQueued_ = false;
};

}  // namespace quarn
