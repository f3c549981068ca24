#pragma once
// Every frame a top-level window puts on the screen, as the offscreen platform's backing store
// holds it once a paint has finished: what the user would have seen, frame by frame, however
// quickly the frames followed each other. A window paints only when its top-level widget is sent
// an update request or its platform window an expose event; the recorder delivers each of them
// itself and takes the picture right after.
#include <QApplication>
#include <QEvent>
#include <QImage>
#include <QPixmap>
#include <QPointer>
#include <QScreen>
#include <QWidget>
#include <QWindow>
#include <vector>

namespace quarn::test {

class FrameRecorder final : public QObject {
 public:
  explicit FrameRecorder(QWidget& window) : window_(&window) { qApp->installEventFilter(this); }
  ~FrameRecorder() override { qApp->removeEventFilter(this); }
  FrameRecorder(const FrameRecorder&) = delete;
  FrameRecorder& operator=(const FrameRecorder&) = delete;

  // In the order they were shown; a paint before the window had a backing store shows nothing.
  const std::vector<QImage>& frames() const { return frames_; }
  // The window as it is on the screen now.
  QImage now() const { return window_ ? window_->screen()->grabWindow(window_->winId()).toImage() : QImage(); }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (delivering_ || !window_) return false;
    const bool paints = (event->type() == QEvent::UpdateRequest && watched == window_.data()) ||
                        ((event->type() == QEvent::Expose || event->type() == QEvent::UpdateRequest) &&
                         watched == window_->windowHandle());
    if (!paints) return false;
    delivering_ = true;
    QCoreApplication::sendEvent(watched, event);
    delivering_ = false;
    QImage frame = now();
    if (!frame.isNull()) frames_.push_back(std::move(frame));
    return true;
  }

 private:
  QPointer<QWidget> window_;
  std::vector<QImage> frames_;
  bool delivering_ = false;
};

}  // namespace quarn::test
