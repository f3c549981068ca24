/*
 * Turns alert requests into Qt message boxes and their closing back into the index of the chosen
 * button. Both ways of asking build the box with makeMessageBox, which stamps each button with its
 * place in the request, and read the answer with buttonIndex. presentAlert returns at once and
 * answers through its completion, while confirmWholeDocumentRead blocks until the user has chosen.
 */
#include "ui/App/QtWindowPrompter.h"

#include <QMessageBox>
#include <QPushButton>

#include "UI/DisplayText.h"

namespace quarn {

namespace {

// Message boxes order buttons by role; each button keeps its place in the alert.
constexpr const char* kIndexProperty = "quarnAlertButton";

}  // namespace

// A null button also gives 0, the same as the first button, so callers test clickedButton() before
// they trust the index.
size_t QtWindowPrompter::buttonIndex(const QAbstractButton* button) {
  return button ? size_t(button->property(kIndexProperty).toULongLong()) : 0;
}

QMessageBox* QtWindowPrompter::makeMessageBox(const AlertRequest& alert, QWidget* parent) {
  auto* box = new QMessageBox(parent);
  box->setIcon(alert.style == AlertRequest::Style::warning ? QMessageBox::Warning : QMessageBox::Information);
  box->setText(QString::fromStdString(alert.messageText));
  box->setInformativeText(QString::fromStdString(alert.informativeText));
  // Messages may quote file names and document text: never read them as markup.
  box->setTextFormat(Qt::PlainText);
  const std::vector<std::string> titles = alert.buttons.empty() ? std::vector<std::string>{"OK"} : alert.buttons;
  for (size_t index = 0; index < titles.size(); ++index) {
    const QString title = QString::fromStdString(titles[index]);
    const bool cancel = title == QStringLiteral("Cancel");
    // The first button accepts whatever its title. For {"Proceed", "Cancel"}, Proceed gets index
    // 0, the accept role and the default; Cancel gets index 1, the reject role and the Escape key.
    QPushButton* button = box->addButton(
        title, index == 0 ? QMessageBox::AcceptRole : (cancel ? QMessageBox::RejectRole : QMessageBox::ActionRole));
    button->setProperty(kIndexProperty, qulonglong(index));
    if (index == 0) box->setDefaultButton(button);
    if (cancel) box->setEscapeButton(button);
  }
  return box;
}

void QtWindowPrompter::presentAlert(const AlertRequest& alert, std::function<void(size_t)> completion) {
  // With the window gone the completion is dropped without being called.
  if (!window_) return;
  QMessageBox* box = makeMessageBox(alert, window_);
  box->setWindowModality(Qt::WindowModal);
  box->setAttribute(Qt::WA_DeleteOnClose);
  // The box is the connection's context, so the handler goes with it. A box closed with no button
  // clicked reports nothing.
  QObject::connect(box, &QMessageBox::finished, box, [box, completion = std::move(completion)] {
    if (completion && box->clickedButton()) completion(buttonIndex(box->clickedButton()));
  });
  box->open();
}

bool QtWindowPrompter::confirmWholeDocumentRead(int64_t byteCount, const std::string& action) {
  // The limit itself passes: 268,435,456 bytes give true unasked, one byte more asks.
  if (byteCount <= kWholeReadQuestionBytes) return true;
  const std::string size = DisplayText::fileSize(byteCount);
  AlertRequest question{AlertRequest::Style::warning,
                        action + " this large document?",
                        "This document is " + size + ". " + action +
                            " reads the whole document into memory at once and may take a while or use a lot of "
                            "memory. Proceed?",
                        {"Proceed", "Cancel"}};
  QMessageBox* box = makeMessageBox(question, window_);
  box->exec();
  // Only the first button, Proceed, allows the read; Cancel, or no button at all, refuses it.
  const bool proceed = box->clickedButton() && buttonIndex(box->clickedButton()) == 0;
  delete box;
  return proceed;
}

}  // namespace quarn
