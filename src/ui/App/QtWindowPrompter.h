#pragma once
// A window's alerts and questions as Qt dialogs: an alert is a window-modal message box on the
// window that reports the button chosen when it closes; the whole-document read question is asked
// modally, and only for documents over kWholeReadQuestionBytes. Nothing is shown once the window
// is gone. Main thread.
#include <QPointer>
#include <QWidget>

#include "platform/WindowPrompter.h"

class QAbstractButton;
class QMessageBox;

namespace quarn {

class QtWindowPrompter : public WindowPrompter {
 public:
  static constexpr int64_t kWholeReadQuestionBytes = 268'435'456;

  explicit QtWindowPrompter(QWidget* window) : window_(window) {}

  QWidget* window() const { return window_; }

  void presentAlert(const AlertRequest& alert, std::function<void(size_t button)> completion) override;
  bool confirmWholeDocumentRead(int64_t byteCount, const std::string& action) override;

  // The message box of an alert, not yet shown; its buttons in the alert's order ("OK" when it
  // names none), the first the default.
  static QMessageBox* makeMessageBox(const AlertRequest& alert, QWidget* parent);
  // The place in the alert of one of that box's buttons.
  static size_t buttonIndex(const QAbstractButton* button);

 private:
  QPointer<QWidget> window_;
};

}  // namespace quarn
