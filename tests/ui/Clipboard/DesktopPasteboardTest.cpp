/*
 * Copies editor selections to the clipboard of the Qt application and reads them back. The edit
 * controller supplies the selected text, the pasteboard takes it to the clipboard, and the
 * prompter puts an alert on the window when a selection is over the limit. One test covers a large
 * selection and a pair of them, the other the limit itself, one byte over it and exactly at it.
 */
#include "ui/Clipboard/DesktopPasteboard.h"

#include <gtest/gtest.h>

#include <QClipboard>
#include <QGuiApplication>
#include <QMainWindow>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>

#include "Clipboard/SelectionClipboard.h"
#include "Editing/EditController.h"
#include "support/EditingFixtures.h"
#include "ui/Toolkit/QtWindowPrompter.h"

using namespace quarn;
using quarn::test::ControllerHarness;

namespace {

// A document window with its prompter, as the editor view copies from it.
struct Window {
  Window() { window.show(); }
  std::vector<QMessageBox*> alerts() const {
    std::vector<QMessageBox*> out;
    for (QMessageBox* box : window.findChildren<QMessageBox*>()) out.push_back(box);
    return out;
  }
  // Declared before the prompter, whose initialiser takes its address; members are destroyed in
  // reverse order, so the prompter pointer is released while the window still exists.
  QMainWindow window;
  std::shared_ptr<QtWindowPrompter> prompter = std::make_shared<QtWindowPrompter>(&window);
  DesktopPasteboard pasteboard;
};

}  // namespace

TEST(DesktopPasteboardTest, CopiesReachTheDesktopClipboard) {
  // Several megabytes with text past the ASCII range.
  std::string text;
  while (text.size() < 6'000'000) text += "line \u00e9\u4e2d " + std::to_string(text.size()) + "\n";
  ControllerHarness h(text);
  Window w;
  h.controller->select({0, int64_t(text.size())});
  ASSERT_TRUE(h.controller->copy(w.pasteboard, w.prompter));
  EXPECT_EQ(QGuiApplication::clipboard()->text().toStdString(), text);

  // Two selections are joined by a line feed.
  h.controller->setSelections(
      {Selection{0, 4}, Selection{int64_t(text.find("line", 5)), int64_t(text.find("line", 5)) + 4}});
  // The search from offset 5 skips the word at 0, so the second selection is the word that opens
  // the next line.
  ASSERT_TRUE(h.controller->copy(w.pasteboard, w.prompter));
  EXPECT_EQ(QGuiApplication::clipboard()->text(), "line\nline");
  EXPECT_TRUE(w.alerts().empty());
}

TEST(DesktopPasteboardTest, ASelectionOverTheLimitIsRefusedWithAnAlertOnTheWindow) {
  ControllerHarness h("0123456789AB\n");
  Window w;
  QGuiApplication::clipboard()->setText("before");
  // Selects from 0 up to the given offset and copies with a limit of 10 bytes, small enough to
  // test with a short text.
  auto copy = [&](int64_t upper) {
    h.controller->select({0, upper});
    return SelectionClipboard{*h.controller, w.pasteboard, w.prompter, 10}.copySelection();
  };

  EXPECT_FALSE(copy(11));
  EXPECT_EQ(QGuiApplication::clipboard()->text(), "before");
  const std::vector<QMessageBox*> alerts = w.alerts();
  ASSERT_EQ(alerts.size(), 1u);
  EXPECT_EQ(alerts[0]->text(), "Selection too large to copy");
  EXPECT_EQ(alerts[0]->informativeText(), "The selection is 11 bytes. Quarn limits clipboard copies to 10 bytes.");
  EXPECT_EQ(alerts[0]->icon(), QMessageBox::Warning);
  EXPECT_EQ(alerts[0]->windowModality(), Qt::WindowModal);
  EXPECT_TRUE(alerts[0]->isVisible());
  ASSERT_EQ(alerts[0]->buttons().size(), 1);
  EXPECT_EQ(alerts[0]->buttons()[0]->text(), "OK");
  QTest::mouseClick(alerts[0]->buttons()[0], Qt::LeftButton);
  // A box waiting for its deferred delete is still a child of the window and would be found by
  // alerts(), so the delete is delivered now.
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_TRUE(w.alerts().empty());

  // Exactly the limit is copied.
  EXPECT_TRUE(copy(10));
  EXPECT_EQ(QGuiApplication::clipboard()->text(), "0123456789");
}
