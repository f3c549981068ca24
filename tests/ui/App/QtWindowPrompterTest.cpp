/*
 * Puts real message boxes on a real window and answers them with synthetic clicks and keys. Sheets
 * from presentAlert return at once and report later through a callback, so their tests find the
 * box among the window's children and press a button. confirmWholeDocumentRead blocks in a loop of
 * its own, so its answer has to be queued before the call. A box that has been answered must also
 * disappear, which is checked through the same child lookup.
 */
#include "ui/App/QtWindowPrompter.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QMainWindow>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <optional>

using namespace quarn;

namespace {

// Null stands for no box as well as for several, so a non-null result proves that exactly one
// exists.
QMessageBox* onlyAlert(const QWidget& window) {
  const QList<QMessageBox*> boxes = window.findChildren<QMessageBox*>();
  return boxes.size() == 1 ? boxes[0] : nullptr;
}

QAbstractButton* titled(const QMessageBox& box, const QString& title) {
  for (QAbstractButton* button : box.buttons()) {
    if (button->text() == title) return button;
  }
  return nullptr;
}

// Clicks the button of the modal box as soon as the box runs its own loop.
void answerModal(const QString& title, std::optional<QString>* text, std::optional<QString>* informative) {
  // The timer fires only once an event loop runs, so this must be armed before the blocking call.
  // The pointers are captured by value, and what they point to must outlive the box.
  QTimer::singleShot(0, [=] {
    auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
    ASSERT_NE(box, nullptr);
    *text = box->text();
    *informative = box->informativeText();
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
  // The call has returned with the box still open, so nothing may be reported yet.
  EXPECT_TRUE(chosen.empty());
  QTest::mouseClick(titled(*box, "Discard"), Qt::LeftButton);
  // The callback gets the position in the request's button list: Restore is 0, Discard is 1.
  EXPECT_EQ(chosen, std::vector<size_t>{1});
  // No event loop runs in the test body, so the deferred deletion of the box is delivered by hand
  // before looking for it again.
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_EQ(onlyAlert(window), nullptr);

  // Escape picks Cancel.
  prompter.presentAlert({AlertRequest::Style::warning, "Question", "", {"Go", "Cancel"}},
                        [&](size_t button) { chosen.push_back(button); });
  QTest::keyClick(onlyAlert(window), Qt::Key_Escape);
  // The first 1 is Discard from the earlier alert, the second is Cancel in the list Go, Cancel.
  EXPECT_EQ(chosen, (std::vector<size_t>{1, 1}));
}

TEST(QtWindowPrompterTest, NothingIsShownOnceTheWindowIsGone) {
  auto window = std::make_unique<QMainWindow>();
  QtWindowPrompter prompter(window.get());
  window.reset();
  bool called = false;
  prompter.presentAlert({AlertRequest::Style::warning, "Gone", "", {}}, [&](size_t) { called = true; });
  // The prompter outlives its window and must notice the deletion; the callback is dropped, not
  // called with some default button.
  EXPECT_EQ(prompter.window(), nullptr);
  EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
  EXPECT_FALSE(called);
}

TEST(QtWindowPrompterTest, OnlyLargeWholeDocumentReadsAreAsked) {
  QMainWindow window;
  window.show();
  QtWindowPrompter prompter(&window);
  // Exactly 256 × 1024 × 1024 bytes still passes without a question. No answer is queued here, so
  // a box would block the test. One byte more, below, asks.
  EXPECT_TRUE(prompter.confirmWholeDocumentRead(268'435'456, "Restore"));

  std::optional<QString> text;
  std::optional<QString> informative;
  answerModal("Proceed", &text, &informative);
  EXPECT_TRUE(prompter.confirmWholeDocumentRead(268'435'457, "Restore"));
  EXPECT_EQ(text, "Restore this large document?");
  // The size is shown in decimal megabytes: 268,435,457 / 1,000,000 gives 268.4.
  EXPECT_EQ(informative,
            "This document is 268.4 MB. Restore reads the whole document into memory at once and may take a while or "
            "use a lot of memory. Proceed?");

  answerModal("Cancel", &text, &informative);
  EXPECT_FALSE(prompter.confirmWholeDocumentRead(1'000'000'000, "Validate"));
  EXPECT_EQ(text, "Validate this large document?");
  EXPECT_EQ(onlyAlert(window), nullptr);
}
