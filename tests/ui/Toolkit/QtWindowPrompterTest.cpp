/*
 * Drives alerts, text and choice prompts and file panels through real widgets. The present calls
 * return at once and answer through a callback, so a test finds the dialog among the window's
 * children, acts on it and then reads the collected answers. The run calls and
 * confirmWholeDocumentRead block until the dialog closes, so the click or key that answers them is
 * queued on a zero timer beforehand. Sheets are deleted some time after they close, which is why
 * tests flush deferred deletes before looking for the next one.
 */
#include "ui/Toolkit/QtWindowPrompter.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QDialog>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMainWindow>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <optional>

#include "support/TestFiles.h"

using namespace quarn;

namespace {

// Gives null for two boxes as well as for none, so a box left over from an earlier alert fails the
// caller's check instead of being taken for the new one.
QMessageBox* onlyAlert(const QWidget& window) {
  const QList<QMessageBox*> boxes = window.findChildren<QMessageBox*>();
  return boxes.size() == 1 ? boxes[0] : nullptr;
}

// Compares the exact text, mnemonic ampersand included, and gives null when no button matches.
QAbstractButton* titled(const QMessageBox& box, const QString& title) {
  for (QAbstractButton* button : box.buttons()) {
    if (button->text() == title) return button;
  }
  return nullptr;
}

// Clicks the button of the modal box as soon as the box runs its own loop.
void answerModal(const QString& title, std::optional<QString>* text, std::optional<QString>* informative) {
  // The lambda runs after answerModal has returned, so it copies the title and the two pointers.
  // The optionals they point to belong to the caller and must live until the modal call is over.
  QTimer::singleShot(0, [=] {
    auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
    // A failed ASSERT leaves just this lambda; the test around it carries on.
    ASSERT_NE(box, nullptr);
    *text = box->text();
    *informative = box->informativeText();
    // The texts are copied out before the click, because the click ends the box's loop and the box
    // may not outlive it.
    QTest::mouseClick(titled(*box, title), Qt::LeftButton);
  });
}

}  // namespace

TEST(QtWindowPrompterTest, AnAlertIsASheetThatReportsTheButtonChosen) {
  QMainWindow window;
  window.show();
  QtWindowPrompter prompter(&window);
  std::vector<size_t> chosen;
  prompter.presentAlert({AlertRequest::Style::informational,
                         "Restore unsaved changes?",
                         "<b>not markup</b>",
                         {"Restore", "Discard", "Cancel"}},
                        [&](size_t button) { chosen.push_back(button); });
  QMessageBox* box = onlyAlert(window);
  ASSERT_NE(box, nullptr);
  EXPECT_TRUE(box->isVisible());
  EXPECT_EQ(box->windowModality(), Qt::WindowModal);
  EXPECT_EQ(box->icon(), QMessageBox::Information);
  EXPECT_EQ(box->textFormat(), Qt::PlainText);
  EXPECT_EQ(box->informativeText(), "<b>not markup</b>");
  EXPECT_EQ(box->defaultButton(), titled(*box, "Restore"));
  EXPECT_EQ(box->escapeButton(), titled(*box, "Cancel"));
  EXPECT_TRUE(chosen.empty());
  QTest::mouseClick(titled(*box, "Discard"), Qt::LeftButton);
  // The answer is an index into the request's button list: Restore is 0, Discard 1 and Cancel 2.
  EXPECT_EQ(chosen, std::vector<size_t>{1});
  // No event loop is running here to carry out deferred deletes, so they are sent by hand. Until
  // then the closed box is still a child of the window and onlyAlert would find it.
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_EQ(onlyAlert(window), nullptr);

  // Escape picks Cancel.
  prompter.presentAlert({AlertRequest::Style::warning, "Question", "", {"Go", "Cancel"}},
                        [&](size_t button) { chosen.push_back(button); });
  QTest::keyClick(onlyAlert(window), Qt::Key_Escape);
  // The first 1 is Discard from the earlier alert; the second is Cancel, which has index 1 in this
  // list of two.
  EXPECT_EQ(chosen, (std::vector<size_t>{1, 1}));
}

TEST(QtWindowPrompterTest, NothingIsShownOnceTheWindowIsGone) {
  auto window = std::make_unique<QMainWindow>();
  QtWindowPrompter prompter(window.get());
  // The prompter outlives its window here and must notice that the window is gone instead of using
  // the old pointer.
  window.reset();
  bool called = false;
  prompter.presentAlert({AlertRequest::Style::warning, "Gone", "", {}}, [&](size_t) { called = true; });
  EXPECT_EQ(prompter.window(), nullptr);
  EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
  // The callback is dropped, not called with some fallback index, so a caller cannot count on
  // getting an answer. The blocking runAlert differs: it has to return something.
  EXPECT_FALSE(called);
}

TEST(QtWindowPrompterTest, OnlyLargeWholeDocumentReadsAreAsked) {
  QMainWindow window;
  window.show();
  QtWindowPrompter prompter(&window);
  // 268435456 is 256 × 1024 × 1024, the largest size that passes without a question. No answer is
  // queued, so a dialog shown here would leave the test waiting.
  EXPECT_TRUE(prompter.confirmWholeDocumentRead(268'435'456, "Restore"));

  std::optional<QString> text;
  std::optional<QString> informative;
  answerModal("Proceed", &text, &informative);
  EXPECT_TRUE(prompter.confirmWholeDocumentRead(268'435'457, "Restore"));
  EXPECT_EQ(text, "Restore this large document?");
  // The limit is a binary size but the message counts in decimal megabytes: 268435457 / 1000000 is
  // shown as 268.4.
  EXPECT_EQ(informative,
            "This document is 268.4 MB. Restore reads the whole document into memory at once and may take a while or "
            "use a lot of memory. Proceed?");

  answerModal("Cancel", &text, &informative);
  EXPECT_FALSE(prompter.confirmWholeDocumentRead(1'000'000'000, "Validate"));
  EXPECT_EQ(text, "Validate this large document?");
  // Nothing is flushed before this check, so the modal box has to be gone by the time the call
  // returns.
  EXPECT_EQ(onlyAlert(window), nullptr);
}

namespace {

// Looks for the object name as well as the type, since message boxes and file dialogs are QDialogs
// too.
QDialog* onlyPrompt(const QWidget& window) {
  const QList<QDialog*> prompts = window.findChildren<QDialog*>(QStringLiteral("quarnPrompt"));
  return prompts.size() == 1 ? prompts[0] : nullptr;
}

QPushButton* promptButton(const QDialog& prompt, const QString& title) {
  for (QPushButton* button : prompt.findChildren<QPushButton*>()) {
    if (button->text() == title) return button;
  }
  return nullptr;
}

QFileDialog* onlyPanel(const QWidget& window) {
  const QList<QFileDialog*> panels = window.findChildren<QFileDialog*>();
  return panels.size() == 1 ? panels[0] : nullptr;
}

}  // namespace

TEST(QtWindowPrompterTest, ModalAlertAnswersTheButtonAtOnce) {
  QMainWindow window;
  window.show();
  QtWindowPrompter prompter(&window);
  const AlertRequest close{AlertRequest::Style::warning,
                           "Save changes to “a.txt” before closing?",
                           "Your changes will be lost if you don't save them.",
                           {"Save", "Don't Save", "Cancel"}};
  std::optional<QString> text;
  std::optional<QString> informative;
  answerModal("Don't Save", &text, &informative);
  EXPECT_EQ(prompter.runAlert(close), 1u);
  EXPECT_EQ(text, "Save changes to “a.txt” before closing?");

  // Queued before runAlert, which does not return until the box has closed.
  QTimer::singleShot(0, [] { QTest::keyClick(QApplication::activeModalWidget(), Qt::Key_Escape); });
  EXPECT_EQ(prompter.runAlert(close), 2u) << "Escape is Cancel";

  // Without a window nothing can be asked: the cautious answer.
  auto gone = std::make_unique<QMainWindow>();
  QtWindowPrompter orphan(gone.get());
  gone.reset();
  // The fallback is Cancel's index, 2 in this list, so a caller neither saves nor discards. An
  // empty button list gives 0.
  EXPECT_EQ(orphan.runAlert(close), 2u);
  EXPECT_EQ(orphan.runAlert({AlertRequest::Style::warning, "Done", "", {}}), 0u);
}

TEST(QtWindowPrompterTest, TextPromptIsASheetConfirmedOnlyByItsFirstButton) {
  QMainWindow window;
  window.show();
  QtWindowPrompter prompter(&window);
  // After the alert come the initial text, the placeholder, and the field's width and height, each
  // read back from the widget below.
  const TextPromptRequest filter{{AlertRequest::Style::informational,
                                  "Filter Document Through Command",
                                  "The text is piped to the command's stdin and replaced with its stdout.",
                                  {"Run", "Cancel"}},
                                 "sort",
                                 "e.g. sort, sort -u, jq ., tr a-z A-Z",
                                 320,
                                 24};
  std::vector<std::optional<std::string>> answers;
  prompter.presentTextPrompt(filter, [&](std::optional<std::string> text) { answers.push_back(text); });
  QDialog* prompt = onlyPrompt(window);
  ASSERT_NE(prompt, nullptr);
  EXPECT_EQ(prompt->windowModality(), Qt::WindowModal);
  EXPECT_TRUE(prompt->isVisible());
  // The object names promptField, promptChoices and quarnPrompt are what these lookups rely on;
  // renaming one in the prompter breaks them.
  auto* field = prompt->findChild<QLineEdit*>(QStringLiteral("promptField"));
  ASSERT_NE(field, nullptr);
  EXPECT_EQ(field->text(), "sort");
  EXPECT_EQ(field->placeholderText(), "e.g. sort, sort -u, jq ., tr a-z A-Z");
  EXPECT_EQ(field->size(), QSize(320, 24));
  std::vector<QString> labels;
  for (QLabel* label : prompt->findChildren<QLabel*>()) labels.push_back(label->text());
  EXPECT_EQ(labels, (std::vector<QString>{"Filter Document Through Command",
                                          "The text is piped to the command's stdin and replaced with its stdout."}));
  // Typing replaces the selection, so the answer is the new text with nothing left of the initial
  // one.
  field->selectAll();
  QTest::keyClicks(field, "sort -u");
  EXPECT_TRUE(answers.empty());
  QTest::keyClick(field, Qt::Key_Return);  // the first button is the default
  EXPECT_EQ(answers, (std::vector<std::optional<std::string>>{"sort -u"}));
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_EQ(onlyPrompt(window), nullptr);

  // Both ways of cancelling must answer nullopt, even though the field still holds its initial
  // text.
  for (const auto& cancel : {std::function<void(QDialog*)>(
                                 [](QDialog* p) { QTest::mouseClick(promptButton(*p, "Cancel"), Qt::LeftButton); }),
                             std::function<void(QDialog*)>([](QDialog* p) { QTest::keyClick(p, Qt::Key_Escape); })}) {
    prompter.presentTextPrompt(filter, [&](std::optional<std::string> text) { answers.push_back(text); });
    cancel(onlyPrompt(window));
    // Flushed in each round, because onlyPrompt gives null while the previous prompt is still a
    // child beside the new one.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  }
  EXPECT_EQ(answers, (std::vector<std::optional<std::string>>{"sort -u", std::nullopt, std::nullopt}));
}

TEST(QtWindowPrompterTest, ChoicePromptReportsTheSelectedIndex) {
  QMainWindow window;
  window.show();
  QtWindowPrompter prompter(&window);
  const ChoicePromptRequest reopen{{AlertRequest::Style::informational,
                                    "Reopen with Encoding",
                                    "Re-decode the file as a chosen text encoding.",
                                    {"Reopen", "Cancel"}},
                                   {"UTF-8", "UTF-16 LE", "UTF-16 BE"},
                                   1,
                                   "Re-decode the bytes as this encoding — the file on disk is unchanged"};
  std::vector<std::optional<size_t>> answers;
  prompter.presentChoicePrompt(reopen, [&](std::optional<size_t> choice) { answers.push_back(choice); });
  QDialog* prompt = onlyPrompt(window);
  ASSERT_NE(prompt, nullptr);
  auto* choices = prompt->findChild<QComboBox*>(QStringLiteral("promptChoices"));
  ASSERT_NE(choices, nullptr);
  EXPECT_EQ(choices->count(), 3);
  EXPECT_EQ(choices->currentIndex(), 1);
  EXPECT_EQ(choices->toolTip(), "Re-decode the bytes as this encoding — the file on disk is unchanged");
  // The request above names no size for the list, so 200 by 26 is the default.
  EXPECT_EQ(choices->size(), QSize(200, 26));
  // Moves away from the preselected index 1, so an answer of 2 shows that the selection is read on
  // confirming.
  choices->setCurrentIndex(2);
  QTest::mouseClick(promptButton(*prompt, "Reopen"), Qt::LeftButton);
  EXPECT_EQ(answers, (std::vector<std::optional<size_t>>{2}));
}

TEST(QtWindowPrompterTest, FilePanelsAreSheetsOrModalAndReportThePath) {
  test::TempDir dir;
  // Must exist on disk: the open panel accepts existing files only, and accepting a missing one
  // would not close it.
  test::writeFile(dir / "existing.log", "x");
  QMainWindow window;
  window.show();
  QtWindowPrompter prompter(&window);

  std::vector<std::optional<std::filesystem::path>> answers;
  prompter.presentSavePanel(
      {"Save a decompressed copy. The original archive will remain unchanged.", "big.log", dir.path(), false},
      [&](std::optional<std::filesystem::path> path) { answers.push_back(path); });
  QFileDialog* panel = onlyPanel(window);
  ASSERT_NE(panel, nullptr);
  EXPECT_EQ(panel->windowModality(), Qt::WindowModal);
  // Qt's own dialog is built from widgets, so its label and name field can be found as children; a
  // native panel would offer neither.
  EXPECT_TRUE(panel->testOption(QFileDialog::DontUseNativeDialog));
  EXPECT_EQ(panel->acceptMode(), QFileDialog::AcceptSave);
  EXPECT_EQ(panel->directory().absolutePath(), QString::fromStdString(dir.path().string()));
  auto* message = panel->findChild<QLabel*>(QStringLiteral("panelMessage"));
  ASSERT_NE(message, nullptr);
  EXPECT_TRUE(message->isVisible());
  EXPECT_EQ(message->text(), "Save a decompressed copy. The original archive will remain unchanged.");
  // This object name is given by Qt's file dialog, not by the prompter.
  auto* name = panel->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
  ASSERT_NE(name, nullptr);
  EXPECT_EQ(name->text(), "big.log");
  // QFileDialog makes accept() protected while QDialog has it public. The call is virtual, so the
  // file dialog's own handling still runs through the cast.
  static_cast<QDialog*>(panel)->accept();
  // The answer joins the panel's directory and the suggested name.
  EXPECT_EQ(answers, (std::vector<std::optional<std::filesystem::path>>{dir / "big.log"}));
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);

  // An open panel takes existing files only; rejecting it answers nothing.
  prompter.presentOpenPanel({"Choose a JSON Schema to validate this document against.", "", dir.path(), false},
                            [&](std::optional<std::filesystem::path> path) { answers.push_back(path); });
  panel = onlyPanel(window);
  ASSERT_NE(panel, nullptr);
  EXPECT_EQ(panel->acceptMode(), QFileDialog::AcceptOpen);
  EXPECT_EQ(panel->fileMode(), QFileDialog::ExistingFile);
  panel->selectFile(QString::fromStdString((dir / "existing.log").string()));
  static_cast<QDialog*>(panel)->accept();
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  prompter.presentOpenPanel({}, [&](std::optional<std::filesystem::path> path) { answers.push_back(path); });
  onlyPanel(window)->reject();
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_EQ(answers,
            (std::vector<std::optional<std::filesystem::path>>{dir / "big.log", dir / "existing.log", std::nullopt}));

  // The modal save panel answers at once.
  QTimer::singleShot(0, [&] {
    auto* modal = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
    ASSERT_NE(modal, nullptr);
    // No such file exists in the directory, so accepting raises no overwrite question that would
    // keep the modal loop waiting.
    modal->selectFile(QString::fromStdString((dir / "Untitled.txt").string()));
    static_cast<QDialog*>(modal)->accept();
  });
  EXPECT_EQ(prompter.runSavePanel({"", "Untitled.txt", dir.path(), false}), dir / "Untitled.txt");
  QTimer::singleShot(0, [] { qobject_cast<QFileDialog*>(QApplication::activeModalWidget())->reject(); });
  EXPECT_EQ(prompter.runSavePanel({"", "Untitled.txt", dir.path(), false}), std::nullopt);
}
