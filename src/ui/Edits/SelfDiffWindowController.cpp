/*
 * Runs a changes window from the request that opens it to the deletion of window and controller.
 * present() raises the window already listed for that parent, or decides the content, builds a
 * dialog around a review or a notice, and shows it. Apply goes from the view through apply() and
 * the document's queue to revert(), whose outcome decides whether the window closes. The finished
 * and destroyed signals and close() all end in leave(), which does its work once.
 */
#include "ui/Edits/SelfDiffWindowController.h"

#include <QDialog>
#include <QLabel>
#include <QPushButton>
#include <QResizeEvent>
#include <QVBoxLayout>
#include <algorithm>

#include "Editing/EditController.h"
#include "Model/PieceTableBuffer.h"
#include "ui/Edits/SelfDiffReviewView.h"
#include "ui/Toolkit/QtWindowPrompter.h"
#include "ui/Toolkit/WindowTheme.h"

namespace quarn {

namespace {

// The pointers own nothing. leave() has to take a controller out before it is deleted, or the next
// present() would read a dead pointer.
std::vector<SelfDiffWindowController*>& openControllers() {
  static std::vector<SelfDiffWindowController*> controllers;
  return controllers;
}

// A centred, wrapping message with a Close button under it, the message's middle 16 points above
// the middle of the view.
class NoticeView final : public QWidget {
 public:
  NoticeView(const QString& text, std::function<void()> onClose) {
    label_ = new QLabel(text, this);
    label_->setTextFormat(Qt::PlainText);
    label_->setWordWrap(true);
    label_->setAlignment(Qt::AlignCenter);
    button_ = new QPushButton(QStringLiteral("Close"), this);
    connect(button_, &QPushButton::clicked, this, [onClose = std::move(onClose)] { onClose(); });
  }

  QPushButton* button() const { return button_; }

 protected:
  void resizeEvent(QResizeEvent* event) override {
    QWidget::resizeEvent(event);
    // The floor of 1 keeps the width positive in a view 48 wide or narrower. The width comes first
    // because the height of wrapped text depends on it.
    const int labelWidth = std::max(width() - 48, 1);
    const int labelHeight = label_->heightForWidth(labelWidth);
    // In a view 680 by 520 with a label 20 high, the label is 632 wide, its top is 260 - 16 - 10 =
    // 234 and its middle 244; the button starts at 234 + 20 + 16 = 270.
    const int labelTop = height() / 2 - 16 - labelHeight / 2;
    label_->setGeometry(24, labelTop, labelWidth, labelHeight);
    const QSize buttonSize = button_->sizeHint();
    button_->setGeometry((width() - buttonSize.width()) / 2, labelTop + labelHeight + 16, buttonSize.width(),
                         buttonSize.height());
  }

 private:
  QLabel* label_ = nullptr;
  QPushButton* button_ = nullptr;
};

}  // namespace

const std::vector<SelfDiffWindowController*>& SelfDiffWindowController::retained() { return openControllers(); }

SelfDiffWindowController::SelfDiffWindowController(std::function<void()> onApplied, QDialog* window,
                                                   QWidget* parentWindow, std::weak_ptr<EditController> editController,
                                                   SelfDiffReview::Content content)
    : onApplied_(std::move(onApplied)),
      window_(window),
      parentWindow_(parentWindow),
      editController_(std::move(editController)),
      content_(std::move(content)) {}

void SelfDiffWindowController::present(const PieceTableBuffer& buffer, std::shared_ptr<EditController> controller,
                                       QWidget* parent, const SelfDiffReview::SpanLookup& spans,
                                       std::function<void()> onApplied) {
  QWidget* parentWindow = parent ? parent->window() : nullptr;
  for (SelfDiffWindowController* open : openControllers()) {
    // Without a parent both sides are null and so equal, which holds free windows to one at a time
    // too.
    if (open->parentWindow_ != parentWindow) continue;
    if (open->window_) {
      if (parentWindow) {
        parentWindow->raise();
        parentWindow->activateWindow();
      }
      open->window_->raise();
      open->window_->activateWindow();
    }
    return;
  }

  SelfDiffReview::Content content = SelfDiffReview::contentOf(buffer, spans);
  auto* window = new QDialog(parentWindow);
  window->setWindowTitle(QString::fromUtf8(kTitle));
  window->resize(kWidth, kHeight);
  WindowTheme::adopt(window, false);
  auto* self = new SelfDiffWindowController(std::move(onApplied), window, parentWindow, controller, std::move(content));
  // finished comes from a live dialog, destroyed from one being torn down, and the flag tells
  // leave() which. With self as the context object, neither lambda runs once the controller is
  // gone.
  connect(window, &QDialog::finished, self, [self] { self->leave(false); });
  connect(window, &QObject::destroyed, self, [self] { self->leave(true); });

  auto* layout = new QVBoxLayout(window);
  layout->setContentsMargins(0, 0, 0, 0);
  if (self->content_.kind == SelfDiffReview::Content::Kind::review) {
    SelfDiffReviewView* review = self->makeReviewView();
    layout->addWidget(review);
    review->setFocus();
    // Once the sheet is up, in case showing it moved the focus.
    QMetaObject::invokeMethod(
        review, [review] { review->setFocus(Qt::OtherFocusReason); }, Qt::QueuedConnection);
  } else {
    layout->addWidget(self->notice(QString::fromStdString(self->content_.notice)));
  }
  self->show();
}

QWidget* SelfDiffWindowController::notice(const QString& text) {
  QPointer<SelfDiffWindowController> weak(this);
  return new NoticeView(text, [weak] {
    if (weak) weak->close();
  });
}

SelfDiffReviewView* SelfDiffWindowController::makeReviewView() {
  reviewView_ = new SelfDiffReviewView(std::move(content_.hunks));
  QPointer<SelfDiffWindowController> weak(this);
  reviewView_->onApply = [weak](const std::set<int64_t>& accepting) {
    if (weak) weak->apply(accepting);
  };
  reviewView_->onCancel = [weak] {
    if (weak) weak->close();
  };
  reviewView_->rejectAll();
  return reviewView_;
}

void SelfDiffWindowController::apply(const std::set<int64_t>& accepting) {
  std::shared_ptr<EditController> controller = editController_.lock();
  if (!controller) {
    close();
    return;
  }
  // In its turn after what the user did before that waits for the document.
  QPointer<SelfDiffWindowController> weak(this);
  // The step may run after this call has returned, so it carries its own copy of the ticked
  // indices and a weak pointer to the controller of a window that may have closed. It does not
  // hold the EditController, so revert() locks it again.
  controller->inTurn([weak, accepting] {
    if (weak) weak->revert(accepting);
  });
}

void SelfDiffWindowController::revert(const std::set<int64_t>& accepting) {
  std::shared_ptr<EditController> controller = editController_.lock();
  if (!controller) {
    close();
    return;
  }
  switch (SelfDiffReview::revert(content_.reverts, accepting, *controller)) {
    case SelfDiffReview::RevertOutcome::nothingTicked: close(); return;
    case SelfDiffReview::RevertOutcome::reverted:
      if (onApplied_) onApplied_();
      close();
      return;
    // Without a close() here the ticks stay as they are and Apply can be pressed again once the
    // alert is dismissed.
    case SelfDiffReview::RevertOutcome::notReverted: {
      if (onApplied_) onApplied_();
      QtWindowPrompter(window_).presentAlert(AlertRequest{AlertRequest::Style::warning,
                                                          SelfDiffReview::kNotRevertedMessage,
                                                          SelfDiffReview::kNotRevertedInformative,
                                                          {}},
                                             nullptr);
      return;
    }
  }
}

void SelfDiffWindowController::show() {
  // Listed before the window opens, so a further request for the same parent finds it. open()
  // returns at once, and the end of the sheet arrives through finished.
  openControllers().push_back(this);
  if (parentWindow_) {
    window_->setWindowModality(Qt::WindowModal);
    window_->open();
  } else {
    window_->show();
    window_->raise();
    window_->activateWindow();
  }
}

void SelfDiffWindowController::close() {
  // Closing a visible dialog emits finished, so leave() may have run before the next line calls
  // it; that second call then does nothing.
  if (window_) window_->close();
  leave(false);
}

void SelfDiffWindowController::leave(bool windowGone) {
  if (left_) return;
  left_ = true;
  std::erase(openControllers(), this);
  // A window being destroyed is no QDialog any more: its pointer is not read then.
  if (!windowGone && window_) {
    window_->hide();
    window_->deleteLater();
  }
  // Deletion waits for the event loop because leave() can run inside a signal of the dialog or of
  // a button in it, with those objects still on the call stack.
  deleteLater();
}

}  // namespace quarn
