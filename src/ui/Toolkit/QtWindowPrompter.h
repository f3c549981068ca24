#pragma once
// A window's alerts, questions and file panels as Qt dialogs. Sheets are window-modal dialogs
// opened on the window that report their answer when they close; questions a flow needs answered
// at once run modally. File panels are Qt's own (not the desktop's) dialogs, so their message shows
// and they behave the same everywhere. The whole-document read question is asked only for
// documents over kWholeReadQuestionBytes. Nothing is shown once the window is gone. Main thread.
#include <QPointer>
#include <QWidget>

#include "platform/WindowPrompter.h"

class QAbstractButton;
class QDialog;
class QFileDialog;
class QMessageBox;

namespace quarn {

class QtWindowPrompter : public WindowPrompter {
 public:
  static constexpr int64_t kWholeReadQuestionBytes = 268'435'456;

  explicit QtWindowPrompter(QWidget* window) : window_(window) {}

  QWidget* window() const { return window_; }

  void presentAlert(const AlertRequest& alert, std::function<void(size_t button)> completion) override;
  size_t runAlert(const AlertRequest& alert) override;
  bool confirmWholeDocumentRead(int64_t byteCount, const std::string& action) override;
  void presentTextPrompt(const TextPromptRequest& prompt,
                         std::function<void(std::optional<std::string>)> completion) override;
  void presentChoicePrompt(const ChoicePromptRequest& prompt,
                           std::function<void(std::optional<size_t>)> completion) override;
  void presentPairPrompt(const PairPromptRequest& prompt,
                         std::function<void(std::optional<std::pair<std::string, std::string>>)> completion) override;
  void presentOpenPanel(const FilePanelRequest& panel, PathCompletion completion) override;
  void presentSavePanel(const FilePanelRequest& panel, PathCompletion completion) override;
  std::optional<std::filesystem::path> runSavePanel(const FilePanelRequest& panel) override;
  void beep() override;

  // The message box of an alert, not yet shown; its buttons in the alert's order ("OK" when it
  // names none), the first the default.
  static QMessageBox* makeMessageBox(const AlertRequest& alert, QWidget* parent);
  // The place in the alert of one of that box's buttons.
  static size_t buttonIndex(const QAbstractButton* button);
  // A prompt's dialog, not yet shown: the alert's texts, the accessory under them, the alert's
  // buttons. It is accepted only by the first button.
  static QDialog* makePromptDialog(const AlertRequest& alert, QWidget* accessory, QWidget* parent);
  // A file panel, not yet shown.
  static QFileDialog* makeFileDialog(const FilePanelRequest& panel, bool save, QWidget* parent);

 private:
  QPointer<QWidget> window_;
};

}  // namespace quarn
