#pragma once
// Shows a window's document read-only in the unwrapped canvas with a vertical scroller, until the
// editor view takes its place in the window (one line in MainWindowController). Rows come from the
// buffer as they are drawn, so a document of any size shows at once while its index grows.
#include <QWidget>
#include <memory>

#include "Model/PieceTableBuffer.h"

namespace quarn {

class CanvasTextView;
class ScrollHost;

class InterimDocumentView : public QWidget {
 public:
  explicit InterimDocumentView(QWidget* parent = nullptr);
  ~InterimDocumentView() override;

  void setBuffer(const std::shared_ptr<PieceTableBuffer>& buffer);
  // The line count grew (index progress); the scroller follows.
  void refreshLineCount();
  CanvasTextView* canvas() const { return canvas_; }

 protected:
  void resizeEvent(QResizeEvent* event) override;
  void wheelEvent(QWheelEvent* event) override;

 private:
  void layoutContent();
  void scrolled();

  std::weak_ptr<PieceTableBuffer> buffer_;
  CanvasTextView* canvas_;
  std::unique_ptr<ScrollHost> scroll_;
};

}  // namespace quarn
