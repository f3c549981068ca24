#include "ui/Toolkit/QtWindowPrompter.h"

#include <QApplication>
#include <QComboBox>
#include <QDialog>
#include <QDialogButtonBox>
#include <QFile>
#include <QFileDialog>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QVBoxLayout>

#include "UI/DisplayText.h"

namespace quarn {

namespace {

// Message boxes order buttons by role; each button keeps its place in the alert.
constexpr const char* kIndexProperty = "quarnAlertButton";

std::vector<std::string> buttonTitles(const AlertRequest& alert) {
  return alert.buttons.empty() ? std::vector<std::string>{"OK"} : alert.buttons;
}

QDialogButtonBox::ButtonRole roleOf(size_t index, bool cancel) {
  if (index == 0) return QDialogButtonBox::AcceptRole;
  return cancel ? QDialogButtonBox::RejectRole : QDialogButtonBox::ActionRole;
}

QLabel* plainLabel(const std::string& text, QWidget* parent) {
  auto* label = new QLabel(QString::fromStdString(text), parent);
  // Texts may quote file names and document text: never read them as markup.
  label->setTextFormat(Qt::PlainText);
  label->setWordWrap(true);
  return label;
}

// Shows the dialog as a sheet on its window and reports its result once it has closed.
void openSheet(QDialog* dialog, std::function<void(int result)> finished) {
  dialog->setWindowModality(Qt::WindowModal);
  dialog->setAttribute(Qt::WA_DeleteOnClose);
  QObject::connect(dialog, &QDialog::finished, dialog, std::move(finished));
  dialog->open();
}

std::optional<std::filesystem::path> chosenPath(const QFileDialog& dialog) {
  const QStringList files = dialog.selectedFiles();
  if (files.isEmpty() || files.front().isEmpty()) return std::nullopt;
  // File names are bytes on Linux: back to them the way Qt decoded them.
  return std::filesystem::path(QFile::encodeName(files.front()).toStdString());
}

}  // namespace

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
  const std::vector<std::string> titles = buttonTitles(alert);
  for (size_t index = 0; index < titles.size(); ++index) {
    const QString title = QString::fromStdString(titles[index]);
    const bool cancel = title == QStringLiteral("Cancel");
    QPushButton* button = box->addButton(title, QMessageBox::ButtonRole(roleOf(index, cancel)));
    button->setProperty(kIndexProperty, qulonglong(index));
    if (index == 0) box->setDefaultButton(button);
    if (cancel) box->setEscapeButton(button);
  }
  return box;
}

QDialog* QtWindowPrompter::makePromptDialog(const AlertRequest& alert, QWidget* accessory, QWidget* parent) {
  auto* dialog = new QDialog(parent);
  dialog->setObjectName(QStringLiteral("quarnPrompt"));
  dialog->setWindowTitle(QString::fromStdString(alert.messageText));
  auto* layout = new QVBoxLayout(dialog);
  QLabel* message = plainLabel(alert.messageText, dialog);
  QFont bold = message->font();
  bold.setBold(true);
  message->setFont(bold);
  layout->addWidget(message);
  if (!alert.informativeText.empty()) layout->addWidget(plainLabel(alert.informativeText, dialog));
  if (accessory) layout->addWidget(accessory, 0, Qt::AlignLeft);
  auto* buttons = new QDialogButtonBox(dialog);
  const std::vector<std::string> titles = buttonTitles(alert);
  for (size_t index = 0; index < titles.size(); ++index) {
    const QString title = QString::fromStdString(titles[index]);
    QPushButton* button = buttons->addButton(title, roleOf(index, title == QStringLiteral("Cancel")));
    button->setProperty(kIndexProperty, qulonglong(index));
    button->setDefault(index == 0);
    button->setAutoDefault(index == 0);
    QObject::connect(button, &QPushButton::clicked, dialog, [dialog, index] {
      if (index == 0) {
        dialog->accept();
      } else {
        dialog->reject();
      }
    });
  }
  layout->addWidget(buttons);
  if (accessory) accessory->setFocus();
  return dialog;
}

QFileDialog* QtWindowPrompter::makeFileDialog(const FilePanelRequest& panel, bool save, QWidget* parent) {
  auto* dialog = new QFileDialog(parent);
  dialog->setOption(QFileDialog::DontUseNativeDialog);
  dialog->setWindowTitle(save ? QStringLiteral("Save") : QStringLiteral("Open"));
  dialog->setAcceptMode(save ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen);
  if (save) {
    dialog->setFileMode(QFileDialog::AnyFile);
  } else if (panel.chooseDirectories) {
    dialog->setFileMode(QFileDialog::Directory);
    dialog->setOption(QFileDialog::ShowDirsOnly);
  } else {
    dialog->setFileMode(QFileDialog::ExistingFile);
  }
  if (panel.directory) dialog->setDirectory(QFile::decodeName(panel.directory->c_str()));
  if (save && !panel.proposedName.empty()) dialog->selectFile(QString::fromStdString(panel.proposedName));
  if (!panel.message.empty()) {
    if (auto* grid = qobject_cast<QGridLayout*>(dialog->layout())) {
      QLabel* message = plainLabel(panel.message, dialog);
      message->setObjectName(QStringLiteral("panelMessage"));
      grid->addWidget(message, grid->rowCount(), 0, 1, grid->columnCount());
    }
  }
  return dialog;
}

void QtWindowPrompter::presentAlert(const AlertRequest& alert, std::function<void(size_t)> completion) {
  if (!window_) return;
  QMessageBox* box = makeMessageBox(alert, window_);
  box->setWindowModality(Qt::WindowModal);
  box->setAttribute(Qt::WA_DeleteOnClose);
  QObject::connect(box, &QMessageBox::finished, box, [box, completion = std::move(completion)] {
    if (completion && box->clickedButton()) completion(buttonIndex(box->clickedButton()));
  });
  box->open();
}

size_t QtWindowPrompter::runAlert(const AlertRequest& alert) {
  const size_t cautious = buttonTitles(alert).size() - 1;
  if (!window_) return cautious;
  // The window may close while the box runs its own loop, and take the box with it.
  QPointer<QMessageBox> box = makeMessageBox(alert, window_);
  box->exec();
  if (!box) return cautious;
  const size_t chosen = box->clickedButton() ? buttonIndex(box->clickedButton()) : cautious;
  delete box;
  return chosen;
}

bool QtWindowPrompter::confirmWholeDocumentRead(int64_t byteCount, const std::string& action) {
  if (byteCount <= kWholeReadQuestionBytes) return true;
  const std::string size = DisplayText::fileSize(byteCount);
  return runAlert({AlertRequest::Style::warning,
                   action + " this large document?",
                   "This document is " + size + ". " + action +
                       " reads the whole document into memory at once and may take a while or use a lot of memory. "
                       "Proceed?",
                   {"Proceed", "Cancel"}}) == 0;
}

void QtWindowPrompter::presentTextPrompt(const TextPromptRequest& prompt,
                                         std::function<void(std::optional<std::string>)> completion) {
  if (!window_) return;
  auto* field = new QLineEdit(QString::fromStdString(prompt.text));
  field->setObjectName(QStringLiteral("promptField"));
  field->setPlaceholderText(QString::fromStdString(prompt.placeholder));
  field->setFixedSize(prompt.fieldWidth, prompt.fieldHeight);
  if (prompt.secure) {
    field->setEchoMode(QLineEdit::Password);
    field->setInputMethodHints(Qt::ImhHiddenText | Qt::ImhSensitiveData | Qt::ImhNoPredictiveText);
  }
  QDialog* dialog = makePromptDialog(prompt.alert, field, window_);
  openSheet(dialog, [field, completion = std::move(completion)](int result) {
    if (!completion) return;
    completion(result == QDialog::Accepted ? std::optional(field->text().toStdString()) : std::nullopt);
  });
}

void QtWindowPrompter::presentChoicePrompt(const ChoicePromptRequest& prompt,
                                           std::function<void(std::optional<size_t>)> completion) {
  if (!window_) return;
  auto* choices = new QComboBox;
  choices->setObjectName(QStringLiteral("promptChoices"));
  for (const std::string& choice : prompt.choices) choices->addItem(QString::fromStdString(choice));
  if (prompt.selected < prompt.choices.size()) choices->setCurrentIndex(int(prompt.selected));
  choices->setToolTip(QString::fromStdString(prompt.tooltip));
  choices->setFixedSize(prompt.width, prompt.height);
  QDialog* dialog = makePromptDialog(prompt.alert, choices, window_);
  openSheet(dialog, [choices, completion = std::move(completion)](int result) {
    if (!completion) return;
    const int index = choices->currentIndex();
    completion(result == QDialog::Accepted && index >= 0 ? std::optional(size_t(index)) : std::nullopt);
  });
}

void QtWindowPrompter::presentPairPrompt(
    const PairPromptRequest& prompt, std::function<void(std::optional<std::pair<std::string, std::string>>)> completion) {
  if (!window_) return;
  auto* entries = new QWidget;
  entries->setFixedWidth(prompt.width);
  auto* layout = new QVBoxLayout(entries);
  layout->setContentsMargins(0, 0, 0, 0);
  auto* first = new QComboBox;
  first->setObjectName(QStringLiteral("promptChoices"));
  first->setEditable(true);
  first->setInsertPolicy(QComboBox::NoInsert);
  for (const std::string& suggestion : prompt.suggestions) first->addItem(QString::fromStdString(suggestion));
  first->setCurrentIndex(-1);
  first->lineEdit()->setPlaceholderText(QString::fromStdString(prompt.firstPlaceholder));
  first->setFixedHeight(prompt.firstHeight);
  auto* second = new QLineEdit;
  second->setObjectName(QStringLiteral("promptField"));
  second->setPlaceholderText(QString::fromStdString(prompt.secondPlaceholder));
  second->setFixedHeight(prompt.secondHeight);
  layout->addWidget(first);
  layout->addWidget(second);
  // The combo box takes the focus first; Tab moves on to the field.
  entries->setFocusProxy(first);
  QDialog* dialog = makePromptDialog(prompt.alert, entries, window_);
  openSheet(dialog, [first, second, completion = std::move(completion)](int result) {
    if (!completion) return;
    if (result != QDialog::Accepted) return completion(std::nullopt);
    completion(std::pair(first->currentText().toStdString(), second->text().toStdString()));
  });
}

void QtWindowPrompter::presentOpenPanel(const FilePanelRequest& panel, PathCompletion completion) {
  if (!window_) return;
  QFileDialog* dialog = makeFileDialog(panel, false, window_);
  openSheet(dialog, [dialog, completion = std::move(completion)](int result) {
    if (completion) completion(result == QDialog::Accepted ? chosenPath(*dialog) : std::nullopt);
  });
}

void QtWindowPrompter::presentSavePanel(const FilePanelRequest& panel, PathCompletion completion) {
  if (!window_) return;
  QFileDialog* dialog = makeFileDialog(panel, true, window_);
  openSheet(dialog, [dialog, completion = std::move(completion)](int result) {
    if (completion) completion(result == QDialog::Accepted ? chosenPath(*dialog) : std::nullopt);
  });
}

std::optional<std::filesystem::path> QtWindowPrompter::runSavePanel(const FilePanelRequest& panel) {
  if (!window_) return std::nullopt;
  QPointer<QFileDialog> dialog = makeFileDialog(panel, true, window_);
  const bool accepted = dialog->exec() == QDialog::Accepted;
  if (!dialog) return std::nullopt;
  std::optional<std::filesystem::path> chosen = accepted ? chosenPath(*dialog) : std::nullopt;
  delete dialog;
  return chosen;
}

void QtWindowPrompter::beep() { QApplication::beep(); }

}  // namespace quarn
